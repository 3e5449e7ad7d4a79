/*
 * Drives the end-of-round panel on a manual clock: shown, slid in, pressed, hidden and gone. The
 * first fixture puts a lone RestartWidget in a bare scene and records the phase carried by each
 * switch request; a press there only posts the request, and the test calls hide() itself. The
 * second fixture sets the widget among the phases of a play scene, where a press really changes
 * the phase. Both write their sheet and layout list before the widget is made, and the touch
 * positions follow from those sizes.
 */
#include "game/scenes/RestartWidget.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "engine-extras/menus/GXMenuItem.h"
#include "engine/scene/GXScene.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/testing/GameStage.h"
#include "game/play/GameplayLayer.h"
#include "game/play/phases/ReturnToHomeScene.h"
#include "game/play/phases/WaitingForRestart.h"
#include "game/play/testing/NamedPhase.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/support/DelayedBlocks.h"
#include "game/scenes/testing/ScreenResources.h"
#include "host/DeviceProfile.h"
#include "host/ManualClock.h"

namespace {

using Log = std::vector<std::string>;

// The panel's sheet, and its buttons at (50, 75) and (150, 75) of the panel.
void writePanel(gametesting::ResourceFolder& folder) {
    gametesting::writeSheet(folder, "Restart.plist",
                            {{"RestartMenuBackground.png", 200, 150},
                             {"RestartMenuHouse.png", 40, 40},
                             {"RestartMenuHouseDown.png", 40, 40},
                             {"RestartMenyReplayButton.png", 40, 40},
                             {"RestartMenyReplayButtonDown.png", 40, 40}});
    gametesting::writeLayout(folder, {{"Home Button Position", "{50, 75}"}, {"Replay Button Position", "{150, 75}"}});
    // Drops a manager that may have read an earlier layout, so that the next use reads the
    // positions just written.
    AssetManager::resetSharedInstanceForTesting();
}

// No play layer answers the requests here, so the panel stays after a press until the test hides
// it.
class RestartWidgetTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        writePanel(folder);
        // Keeps the names in order of arrival, so requested shows both which button counted and
        // how often.
        requests = base::NotificationCenter::defaultCenter()->addObserverForName(
            kSwitchToNewPhaseNotification, nullptr, nullptr, [this](base::Notification* n) {
                requested.push_back(NamedPhase::nameOf(dynamic_cast<VDGamePhase*>(n->object())));
            });
        widget = RestartWidget::object();
        auto scene = GXScene::node();
        scene->addChild(widget->node());
        director->runWithScene(scene.get());
    }
    void TearDown() override {
        // The observer's closure captures this, and the default centre outlives the fixture, so it
        // has to be taken off first.
        base::NotificationCenter::defaultCenter()->removeObserver(requests.get());
        widget = nullptr;
        GameStage::TearDown();
        AssetManager::resetSharedInstanceForTesting();
    }
    // Frames of 1/60 s for the given seconds.
    static void wait(double seconds) { host::ManualClock::advance(static_cast<int>(seconds * 60 + 0.5)); }
    GXNode* panel() const { return widget->node()->getChildByTag(RestartWidget::kPanelTag); }
    // Reads 0 both for a layer that is still clear and for one that is missing, since a
    // dynamic_cast of null gives null. To learn whether the layer has gone, count the children
    // instead.
    uint8_t dimming() const {
        auto* layer = dynamic_cast<GXRGBAProtocol*>(widget->node()->getChildByTag(RestartWidget::kDimmingTag));
        return layer ? layer->opacity() : 0;
    }

    gametesting::ResourceFolder folder;
    base::Ref<RestartWidget> widget;
    base::Ref<NamedPhase> home = NamedPhase::make("home", nullptr), again = NamedPhase::make("again", nullptr);
    base::Ref<base::NotificationObserver> requests;
    Log requested;
};

TEST_F(RestartWidgetTest, PanelSlidesInAfterASecondOverADimmedTable) {
    widget->showWithHomePhase(home.get(), again.get());
    ASSERT_NE(panel(), nullptr);
    // The panel is 200 wide and placed by its left edge, so its right edge stands at -10. The
    // inner parentheses keep the comma within one macro argument.
    EXPECT_EQ(panel()->position(), (CGPoint{-210, 210}));  // just off the left edge, 50 above the middle
    EXPECT_EQ(dimming(), 0);
    host::ManualClock::advance(1);  // actions take their first step, of no time, on the next frame
    wait(0.5);
    EXPECT_EQ(dimming(), 150);
    // The panel holds still for the first second, slides in until 1.5 s, and drops back from 0 to
    // -30 by 1.8 s.
    wait(0.5);
    EXPECT_NEAR(panel()->position().x, -210, 1);
    wait(0.5);
    EXPECT_NEAR(panel()->position().x, 0, 1);  // the overshoot
    wait(0.3);
    EXPECT_FLOAT_EQ(panel()->position().x, -30);
    EXPECT_FLOAT_EQ(panel()->position().y, 210);
}

// On a notched screen held landscape the sensor housing stands at the left edge: the panel comes in as
// if the safe area's edge were the screen's, so its buttons rest inside the safe area.
TEST_F(RestartWidgetTest, OnANotchedScreenThePanelRestsBesideTheSensorHousing) {
    AssetManager::sharedInstance();  // the fixture's layout list, read as the phone's
    // Comes after the layout is read, which would otherwise happen under the notched profile. As a
    // named object it lasts until the test ends.
    const gxtesting::DeviceScope notched(host::DeviceKind::NotchedPhone, 1);
    const float inset = host::DeviceProfile::current().safeAreaInsets.top;
    ASSERT_GT(inset, 0);
    widget->showWithHomePhase(home.get(), again.get());
    EXPECT_EQ(panel()->position(), (CGPoint{-210, 210}));  // off the edge as anywhere
    host::ManualClock::advance(1);
    wait(1.5);
    EXPECT_NEAR(panel()->position().x, inset, 1);  // the overshoot
    wait(0.3);
    EXPECT_FLOAT_EQ(panel()->position().x, inset - 30);
    auto* menu = static_cast<GXNode*>(panel()->children()->lastObject());
    for (base::Object* item : *menu->children()) {
        auto* button = static_cast<GXNode*>(item);
        // Home is the tight case: the panel rests at inset - 30, the button's centre is 50 further
        // in and half its width of 40 goes back, which gives exactly inset. A wider picture or a
        // smaller x in the layout would fail here.
        EXPECT_GE(button->convertToWorldSpace(CGPointZero).x, inset) << "a button reaches under the housing";
    }
}

TEST_F(RestartWidgetTest, OneRoundEndsWithOneRequestEvenWithTwoFingers) {
    widget->showWithHomePhase(home.get(), again.get());
    wait(2);
    // The panel's corner is at (-30, 135): home's centre at (20, 210), play again's at (120, 210).
    down(1, {20, 210});
    // The second finger lands while the first still holds home, and lifts before it, yet must not
    // press play again.
    down(2, {120, 210});
    up(2, {120, 210});
    up(1, {20, 210});
    EXPECT_EQ(requested, Log{"home"});
    down(3, {120, 210});
    up(3, {120, 210});
    EXPECT_EQ(requested, Log{"home"});
    auto* menu = static_cast<GXNode*>(panel()->children()->lastObject());
    for (base::Object* item : *menu->children()) {
        EXPECT_FALSE(static_cast<GXMenuItem*>(item)->isEnabled());
    }
}

TEST_F(RestartWidgetTest, WithoutItsSheetTheButtonsAreStillPressedWhereTheyStand) {
    // The sheet cannot be read: panel and buttons are blank, and the round's end would be a dead end.
    std::filesystem::remove(folder.path() / "Restart.plist");
    // File lookups are remembered, so without this the removed sheet could still be found through
    // its cached entry.
    GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    widget->showWithHomePhase(home.get(), again.get());
    wait(2);
    // The blank panel's corner is its position, (-30, 210): home at (20, 285), play again at (120, 285).
    const CGPoint homeAt{20, 285}, againAt{120, 285};
    // At x = 60 the touch is 40 from home and misses; the later one at (140, 265) is 20 across and
    // 20 down from play again and counts. A blank button thus keeps a touch area although it has
    // no picture to take a size from.
    down(1, {homeAt.x + 40, homeAt.y});  // beside it: nothing
    up(1, {homeAt.x + 40, homeAt.y});
    EXPECT_TRUE(requested.empty());
    down(1, {againAt.x + 20, againAt.y - 20});  // within a fingertip's square around it
    up(1, {againAt.x + 20, againAt.y - 20});
    EXPECT_EQ(requested, Log{"again"});
}

TEST_F(RestartWidgetTest, HidingSlidesOutThenLetsGoOfPanelPhasesAndSheet) {
    widget->showWithHomePhase(home.get(), again.get());
    wait(2);
    widget->playAgain(nullptr);
    EXPECT_EQ(requested, Log{"again"});
    base::Ref<GXNode> slidingPanel(panel());
    widget->hide();
    wait(0.6);
    EXPECT_EQ(widget->node()->childrenCount(), 1u);  // the dimming layer has gone
    // At 0.6 s the panel is still sliding and showing these frames, so the sheet may leave the
    // cache only once the panel has gone, which it has by 1.1 s.
    EXPECT_NE(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("RestartMenuHouse.png"), nullptr);
    wait(0.5);
    EXPECT_EQ(widget->node()->childrenCount(), 0u);
    EXPECT_EQ(slidingPanel->childrenCount(), 0u);
    EXPECT_FLOAT_EQ(slidingPanel->position().x, -210);
    EXPECT_EQ(widget->homePhase(), nullptr);
    EXPECT_EQ(widget->restartPhase(), nullptr);
    EXPECT_EQ(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("RestartMenuHouse.png"), nullptr);
}

TEST_F(RestartWidgetTest, ShownAgainWhileTheOldPanelSlidesOutItKeepsItsButtonsWorking) {
    widget->showWithHomePhase(home.get(), again.get());
    wait(2);
    widget->playAgain(nullptr);
    widget->hide();
    // The second panel appears in the middle of the first one's slide out. The end of that slide
    // must not drop the phases and the sheet as it does after a plain hide, or the new buttons
    // would have nothing to ask for.
    wait(0.3);
    widget->showWithHomePhase(home.get(), again.get());
    wait(2);  // the old panel's slide out has ended
    EXPECT_NE(panel(), nullptr);
    EXPECT_EQ(widget->homePhase(), home.get());
    EXPECT_EQ(widget->restartPhase(), again.get());
    EXPECT_NE(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("RestartMenuHouse.png"), nullptr);
    widget->goToHomeScreen(nullptr);
    EXPECT_EQ(requested, (Log{"again", "home"}));
}

TEST_F(RestartWidgetTest, PressedWhileStillSlidingInThePanelGoesStraightOut) {
    widget->showWithHomePhase(home.get(), again.get());
    host::ManualClock::advance(1);
    // About 0.3 s into the slide, which starts after one second; the two asserts below make sure
    // the panel is neither still waiting nor already at rest.
    wait(1.3);  // on its way in
    const CGPoint at = panel()->position();
    ASSERT_GT(at.x, -200);
    ASSERT_LT(at.x, -10);
    down(1, {at.x + 150, at.y});
    up(1, {at.x + 150, at.y});
    ASSERT_EQ(requested, Log{"again"});
    base::Ref<GXNode> sliding(panel());
    widget->hide();
    // Out from where it was, never pulled back in by what was left of its slide in.
    float x = sliding->position().x;
    // Checked at each frame, since a leftover step of the slide in would show as x rising. The 58
    // frames end just short of a full second, and 6 more see the panel removed.
    for (int frame = 0; frame < 58; ++frame) {
        host::ManualClock::advance(1);
        EXPECT_LE(sliding->position().x, x) << frame;
        x = sliding->position().x;
    }
    EXPECT_LT(x, -190);  // nearly out
    wait(0.1);
    EXPECT_EQ(sliding->parent(), nullptr);
}

// The round's end in a play scene of its own: the widget and the phases around it.
class EndOfRoundTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        writePanel(folder);
        GameplayCast cast;
        cast.objects = {{"restartWidget", [] { return base::Ref<VDGameObject>(RestartWidget::object()); }, 15}};
        // Only the cake choice is a recorder, writing its entry to phases; the waiting and return
        // phases are the game's own classes.
        cast.phases = {
            {kChooseCakePhase, [this](VDGameDataManager* game) {
                 return base::Ref<VDGamePhase>(NamedPhase::make("chooseCake", &phases, game));
             }},
            {kWaitingForRestartPhase,
             [](VDGameDataManager* game) {
                 return base::Ref<VDGamePhase>(VDGamePhase::phaseWithGameDataManager<WaitingForRestart>(game));
             }},
            {kReturnHomePhase,
             [](VDGameDataManager* game) {
                 return base::Ref<VDGamePhase>(VDGamePhase::phaseWithGameDataManager<ReturnToHomeScene>(game));
             }},
        };
        cast.firstPhase = kWaitingForRestartPhase;
        play = GameplayLayer::sceneWithCast(std::move(cast));
        director->runWithScene(play.get());
    }
    void TearDown() override {
        // Closures still waiting could reach into the play scene, so they are dropped before the
        // stage and the scene go.
        DelayedBlocks::shared().cancelAll();
        GameStage::TearDown();
        play = nullptr;
        AssetManager::resetSharedInstanceForTesting();
    }
    static void wait(double seconds) { host::ManualClock::advance(static_cast<int>(seconds * 60 + 0.5)); }
    GameplayLayer* layer() const { return static_cast<GameplayLayer*>(play->children()->objectAtIndex(0)); }
    RestartWidget* shownWidget() const { return static_cast<RestartWidget*>(layer()->objectNamed("restartWidget")); }

    gametesting::ResourceFolder folder;
    // A member, so that it is already listening when SetUp enters the first phase.
    base::LogCapture log;
    base::Ref<GXScene> play;
    Log phases;
};

TEST_F(EndOfRoundTest, PlayAgainStartsANewRoundOnTheSamePlayScene) {
    EXPECT_TRUE(log.contains("-[WaitingForRestart phaseWillEnterFromPhase:]"));
    wait(2);
    ASSERT_NE(shownWidget()->node()->getChildByTag(RestartWidget::kPanelTag), nullptr);
    down(1, {120, 210});
    up(1, {120, 210});
    EXPECT_TRUE(log.contains("-[WaitingForRestart phaseWillExitToPhase:]"));
    // No frame passes between lifting the finger and these checks: the phase changes within the
    // touch itself.
    EXPECT_EQ(phases, Log{"chooseCake.enter from WaitingForRestart"});
    EXPECT_EQ(layer()->currentPhase(), layer()->phaseNamed(kChooseCakePhase));
    wait(1.1);
    EXPECT_EQ(director->runningScene(), play.get());
    EXPECT_EQ(shownWidget()->node()->childrenCount(), 0u);
}

TEST_F(EndOfRoundTest, HomeFadesToTheStartScreen) {
    wait(2);
    down(1, {20, 210});
    up(1, {20, 210});
    EXPECT_TRUE(phases.empty());
    host::ManualClock::advance(2);
    ASSERT_TRUE(director->runningScene()->isTransitionScene());
    wait(0.5);
    GXScene* home = director->runningScene();
    ASSERT_FALSE(home->isTransitionScene());
    EXPECT_NE(dynamic_cast<MainMenuLayer*>(static_cast<GXNode*>(home->children()->objectAtIndex(0))), nullptr);
}

}  // namespace
