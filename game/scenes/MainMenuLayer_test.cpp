#include "game/scenes/MainMenuLayer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/AUSimpleAudio.h"
#include "base/core/NotificationCenter.h"
#include "base/core/testing/ScopedEnv.h"
#include "base/text/Log.h"
#include "base/value/UserDefaults.h"
#include "engine-extras/menus/GXMenu.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine-extras/transitions/GXTransitionScene.h"
#include "engine/director/GXGLView.h"
#include "engine/scene/GXScene.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/testing/GameStage.h"
#include "game/scenes/LoadingLayer.h"
#include "game/scenes/testing/ScreenResources.h"
#include "game/support/DelayedBlocks.h"
#include "host/Keyboard.h"
#include "host/ManualClock.h"
#include "xpromo/SproutKitService.h"
#include "xpromo/VDParentalLock.h"
#include "xpromo/VilkoSproutKit.h"

namespace {

class MainMenuLayerTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        gametesting::writeSheet(folder, "Start.plist",
                                {{"Play_button.png", 100, 50},
                                 {"Button_parents_normal.png", 60, 40},
                                 {"Button_parents_normal_pressed.png", 60, 40}});
        folder.writePNG("StartBackground.jpg", 480, 320, 40, 120, 200);  // PNG bytes; told by signature
        gametesting::writeLayout(folder, {{"Play Button Position", "{0, 100}"},
                                          {"For Parents Button Position", "{20, 280}"}});
        AssetManager::resetSharedInstanceForTesting();
        (void)SproutKitService::sharedInstance();  // its defaults
    }
    void TearDown() override {
        DelayedBlocks::shared().cancelAll();
        GameStage::TearDown();
        AssetManager::resetSharedInstanceForTesting();
    }
    MainMenuLayer* start() {
        GXScene* scene = director->runningScene();
        return scene ? dynamic_cast<MainMenuLayer*>(static_cast<GXNode*>(scene->children()->objectAtIndex(0)))
                     : nullptr;
    }
    GXMenu* menu() {
        for (base::Object* child : *start()->children()) {
            if (auto* m = dynamic_cast<GXMenu*>(child)) return m;
        }
        return nullptr;
    }

    // The service's server is a closed local port, whoever runs the test: the parents' page is
    // asked of it, and the shared service made here talks to it and its analytics for the process.
    base::testing::ScopedEnv sproutKitServer{"SproutKitBaseURL", "http://127.0.0.1:9/api/"};
    base::testing::ScopedEnv tallyServer{"TallyServerURL", "http://127.0.0.1:9"};
    gametesting::ResourceFolder folder;
};

TEST_F(MainMenuLayerTest, AppliesSoundAndParentsSettings) {
    struct Case {
        bool sound, parents;
    } cases[] = {{true, true}, {false, false}, {true, false}};
    const base::Ref<base::UserDefaults> defaults = base::UserDefaults::standardUserDefaults();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("sound ") + (c.sound ? "on" : "off") + ", parents " + (c.parents ? "on" : "off"));
        defaults->setBool(c.sound, "sound_enabled");
        defaults->setBool(c.parents, "for_parents_enabled");
        if (director->runningScene()) {
            director->replaceScene(MainMenuLayer::scene().get());
            host::ManualClock::advance(1);
        } else {
            director->runWithScene(MainMenuLayer::scene().get());
        }
        EXPECT_EQ(AUSimpleAudio::sharedEngine()->mute(), !c.sound);
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(menu()->childrenCount(), c.parents ? 2u : 1u);
        EXPECT_EQ(menu()->zOrder(), 10);
        EXPECT_TRUE(view->isExclusiveTouch());
        // Play at the middle of the screen, at the layout's height.
        EXPECT_EQ(start()->playButton()->position(), (CGPoint{240, 100}));
        if (c.parents) {
            // Moved right by half the normal picture's width.
            EXPECT_EQ(static_cast<GXNode*>(menu()->children()->objectAtIndex(1))->position(), (CGPoint{50, 280}));
        }
        director->replaceScene(GXScene::node().get());
        host::ManualClock::advance(1);
        EXPECT_FALSE(view->isExclusiveTouch());
    }
    AUSimpleAudio::sharedEngine()->setMute(false);
}

TEST_F(MainMenuLayerTest, PlayPulsesAndTwoQuickTapsStartOneTransition) {
    director->runWithScene(MainMenuLayer::scene().get());
    GXMenuItemSprite* play = start()->playButton();
    host::ManualClock::advance(2);
    EXPECT_EQ(play->numberOfRunningActions(), 1u);
    host::ManualClock::advance(120);
    EXPECT_NEAR(play->scale(), 1.1f, 0.01f);

    // The button covers x 190..290 and y 75..125 at scale 1, a little more while it pulses.
    base::LogCapture log;
    down(1, {240, 100});
    up(1, {240, 100});
    down(1, {240, 100});
    up(1, {240, 100});
    EXPECT_FALSE(play->isEnabled());
    EXPECT_EQ(DelayedBlocks::shared().pendingCount(), 1u);
    EXPECT_EQ(SproutKitService::sharedInstance()->state(), SproutKitState::Hidden);
    EXPECT_FALSE(SproutKitService::sharedInstance()->hasEngineObservers());

    host::ManualClock::advance(13);  // 0.2 s after the fade's first step: faded out
    EXPECT_EQ(play->opacity(), 0);
    EXPECT_FALSE(director->runningScene()->isTransitionScene());
    host::ManualClock::advance(10);  // past 0.3 s: the cross-fade to the loading scene
    ASSERT_TRUE(director->runningScene()->isTransitionScene());
    // The background is a picture: it is never handed to the sheet removal.
    EXPECT_FALSE(log.contains("not a sprite sheet"));
    host::ManualClock::advance(30);
    auto* loading = dynamic_cast<LoadingLayer*>(
        static_cast<GXNode*>(director->runningScene()->children()->objectAtIndex(0)));
    EXPECT_NE(loading, nullptr);
}

TEST_F(MainMenuLayerTest, WithoutItsSheetPlayIsStillPressedWhereItStands) {
    // The sheet cannot be read: the button is blank, and the game could never be started.
    std::filesystem::remove(folder.path() / "Start.plist");
    GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    director->runWithScene(MainMenuLayer::scene().get());
    host::ManualClock::advance(2);
    down(1, {240, 140});  // above it: nothing
    up(1, {240, 140});
    EXPECT_TRUE(start()->playButton()->isEnabled());
    down(1, {255, 115});  // within a fingertip's square around (240, 100)
    up(1, {255, 115});
    EXPECT_FALSE(start()->playButton()->isEnabled());
    EXPECT_EQ(DelayedBlocks::shared().pendingCount(), 1u);  // on its way to the loading scene
}

TEST_F(MainMenuLayerTest, PlayDropsTheStartPicturesOnARetinaPhoneToo) {
    gametesting::writeSheet(folder, "Start-hd.plist",
                            {{"Play_button.png", 200, 100},
                             {"Button_parents_normal.png", 120, 80},
                             {"Button_parents_normal_pressed.png", 120, 80}});
    folder.writePNG("StartBackground-hd.jpg", 960, 640, 40, 120, 200);
    {
        gxtesting::DeviceScope retina(host::DeviceKind::PhoneRetina, 2);
        GXFileUtils::sharedFileUtils()->buildSearchResolutionsOrder();
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
        GXTextureCache* textures = GXTextureCache::sharedTextureCache();
        director->runWithScene(MainMenuLayer::scene().get());
        host::ManualClock::advance(2);
        // The cache keys pictures by their names without the device's suffix.
        ASSERT_NE(textures->textureForKey("StartBackground.jpg"), nullptr);
        ASSERT_NE(textures->textureForKey("Start.png"), nullptr);
        EXPECT_EQ(textures->textureForKey("StartBackground.jpg")->pixelsWide(), 960u);
        down(1, {240, 100});
        up(1, {240, 100});
        host::ManualClock::advance(25);
        EXPECT_EQ(textures->textureForKey("StartBackground.jpg"), nullptr);
        EXPECT_EQ(textures->textureForKey("Start.png"), nullptr);
    }
    GXFileUtils::sharedFileUtils()->buildSearchResolutionsOrder();
    GXFileUtils::sharedFileUtils()->purgeCachedEntries();
}

// The library's web view coming and going stops the game's frames and starts them again; once
// play is pressed the start screen no longer answers it.
TEST_F(MainMenuLayerTest, TheLibrarysWebViewStopsAndRestartsTheFramesUntilPlay) {
    director->runWithScene(MainMenuLayer::scene().get());
    host::ManualClock::advance(2);
    ASSERT_TRUE(director->isAnimating());
    base::NotificationCenter* center = base::NotificationCenter::defaultCenter();
    center->postNotificationName("InvokeOnWebViewWillAppear", nullptr);
    EXPECT_FALSE(director->isAnimating());
    center->postNotificationName("InvokeOnWebViewDidDisappear", nullptr);
    EXPECT_TRUE(director->isAnimating());

    down(1, {240, 100});
    up(1, {240, 100});
    EXPECT_FALSE(SproutKitService::sharedInstance()->hasEngineObservers());
    center->postNotificationName("InvokeOnWebViewWillAppear", nullptr);
    EXPECT_TRUE(director->isAnimating());
}

TEST_F(MainMenuLayerTest, TheParentsButtonOpensTheLockAndARightYearThePage) {
    VDParentalLock::setCurrentYearForTesting(2026);
    base::UserDefaults::standardUserDefaults()->setBool(true, "for_parents_enabled");
    director->runWithScene(MainMenuLayer::scene().get());
    host::ManualClock::advance(2);
    for (const char* year : {"2020", "1980"}) {
        SCOPED_TRACE(year);
        base::LogCapture log;
        down(1, {50, 280});
        up(1, {50, 280});
        ASSERT_FALSE(director->view()->subviews().empty());
        base::Ref<VDParentalLock> lock(dynamic_cast<VDParentalLock*>(director->view()->subviews().back().get()));
        ASSERT_NE(lock, nullptr);
        ASSERT_TRUE(lock->yearTextView()->becomeFirstResponder());
        host::Keyboard::typeText(year);
        lock->enterButton()->sendActionsForControlEvents(host::ControlEventTouchUpInside);
        host::ManualClock::advance(60);
        EXPECT_EQ(lock->superview(), nullptr);
        // A right year opens the parents' page on the service's server (without a display there is
        // no web view, and the library says so).
        VDWebViewController* page = VilkoSproutKit::sharedInstance()->webViewController();
        if (year == std::string("2020")) {
            EXPECT_EQ(page, nullptr);
        } else if (std::getenv("DISPLAY")) {
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(page->requestedAddress().starts_with("http://127.0.0.1:9/parents/birthday-party/?showHomeButton=true"))
                << page->requestedAddress();
        } else {
            EXPECT_TRUE(log.contains("No web view to open"));
        }
    }
    VilkoSproutKit::sharedInstance()->resetForTesting();
    VDParentalLock::setCurrentYearForTesting(std::nullopt);
}

}  // namespace
