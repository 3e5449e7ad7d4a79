// Two whole parties played as a child plays them: the real game from launch, on the manual clock, with
// injected fingers, through the intro, the start screen and loading into every phase in order, replay
// from the restart panel, a second round, and home; then one party on each other kind of device. Each
// phase leaves a screenshot in <build>/screenshots/playthrough-*.png; three of the phone's first round
// are golden.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/AUSimpleAudio.h"
#include "audio/engine/AUBufferManager.h"
#include "audio/engine/AUSoundSource.h"
#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/app/testing/GameLaunch.h"
#include "game/assets/AssetManager.h"
#include "game/assets/PositionHelper.h"
#include "game/party/CakeChoice.h"
#include "game/party/CakePieces.h"
#include "game/party/Candles.h"
#include "game/party/Drinks.h"
#include "game/party/Gifts.h"
#include "game/party/Plates.h"
#include "game/party/Washing.h"
#include "game/play/GameplayLayer.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/scenes/LoadingLayer.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/scenes/RestartWidget.h"
#include "game/support/GameRandom.h"
#include "game/table/ThemeNotifications.h"
#include "host/DeviceProfile.h"
#include "host/testing/GoldenPicture.h"

namespace {

// The loading scene waits for pictures decoded in real time: a slow or sanitized build takes many
// more frames than a quick one, and the wait ends as soon as play begins.
constexpr int kLoadingFrames = 60 * 120;

class PartyPlaythrough : public gametesting::GameLaunch {
protected:
    void TearDown() override {
        if (_applied) base::NotificationCenter::defaultCenter()->removeObserver(_applied.get());
        GameLaunch::TearDown();
    }

    GameplayLayer* play() { return runningLayer<GameplayLayer>(); }
    template <class T>
    T* object(const char* key) {
        return play() ? dynamic_cast<T*>(play()->objectNamed(key)) : nullptr;
    }
    std::string phaseKey() {
        GameplayLayer* layer = play();
        for (const char* key : {kChooseCakePhase, kChoosePlatesPhase, kChoosePackagePhase, kBlowCandlesPhase,
                                kServeCakePhase, kWashingPhase, kWaitingForRestartPhase, kReturnHomePhase}) {
            if (layer && layer->currentPhase() && layer->currentPhase() == layer->phaseNamed(key)) return key;
        }
        return "none";
    }
    void wait(double seconds) { frames(static_cast<int>(seconds * 60 + 0.5)); }
    // The effect was asked for since the audio engine started (its sound is loaded).
    static bool played(const std::string& effect) {
        return AUSimpleAudio::sharedEngine()->bufferManager()->bufferForFile(effect, false) >= 0;
    }
    bool logged(const std::string& line) const {
        for (const std::string& m : console.messages()) {
            if (m == line) return true;
        }
        return false;
    }
    void recordThemes() {
        _applied = base::NotificationCenter::defaultCenter()->addObserverForName(
            kApplyThemeNotification, nullptr, nullptr,
            [this](base::Notification*) { appliedIn.push_back(phaseKey()); });
    }
    // The frame a shot wrote, against the golden picture of that name (few pixels off allowed).
    void expectGolden(const base::Ref<host::Image>& frame, const std::string& name) {
        if (deviceKind() != host::DeviceKind::Phone) return;  // the golden frames are the phone's
        ASSERT_TRUE(frame) << name;
        const long off =
            hosttest::goldenPixelsDiffering(frame->pixels(), 480, 320, std::string(GAME_TESTDATA) + "/" + name);
        EXPECT_GE(off, 0) << name;
        EXPECT_LT(off, 480 * 320 / 200) << name;
    }
    void expectPhase(const char* key, const std::string& consoleLine) {
        EXPECT_EQ(phaseKey(), key);
        EXPECT_TRUE(logged(consoleLine)) << consoleLine;
    }

    static CGPoint centre(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }
    // Shows the frame to people as playthrough-[<device>-]<n>-<phase>[-again].png.
    base::Ref<host::Image> shot(const std::string& name) {
        const std::string device = deviceKind() == host::DeviceKind::Phone ? "" : host::DeviceProfile::current().name + "-";
        return screenshot("playthrough-" + device + name + (round == 1 ? ".png" : "-again.png"));
    }
    // As drag, with a screenshot while the finger rests half-way (the carried thing settled under it),
    // checked against a golden picture when one is named.
    void dragShowing(CGPoint a, CGPoint b, const std::string& name, const std::string& golden = "") {
        down(a);
        for (int i = 1; i <= 2; ++i) move({a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
        frames(15);
        const auto frame = shot(name);
        if (!golden.empty() && round == 1) expectGolden(frame, golden);
        for (int i = 3; i <= 4; ++i) move({a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
        up(b);
    }
    static CGPoint middle() {
        const CGSize window = GXDirector::sharedDirector()->winSize();
        return {window.width / 2, window.height / 2};
    }

    // The cake onto its spot once the tray is in: the plates come, then the theme is applied.
    void chooseCake(const char* theme) {
        wait(1.2 + 0.6);
        auto* cakes = object<CakeTray>("cakeTray");
        ASSERT_NE(cakes, nullptr);
        const auto frame = shot("4-chooseCake");
        if (round == 1) expectGolden(frame, "playthrough-chooseCake.png");
        appliedIn.clear();
        dragShowing(cakes->cakes().at(theme)->position(), AssetManager::sharedInstance()->cakePosition(),
                    "4b-chooseCake-dragged", "playthrough-chooseCake-dragged.png");
        expectPhase(kChoosePlatesPhase, "-[ChoosePlates phaseWillEnterFromPhase:]");
        EXPECT_EQ(appliedIn, std::vector<std::string>{kChoosePlatesPhase});
        EXPECT_EQ(AssetManager::sharedInstance()->currentTheme(), theme);
        EXPECT_TRUE(played("cake_out.caf"));
    }
    // One plate from each stack to each place; the third switches to the gifts.
    void layPlates() {
        wait(1.1);
        auto* stacks = object<PlatesTray>("platesTray");
        ASSERT_NE(stacks, nullptr);
        ASSERT_EQ(stacks->stacks().size(), 3u);
        shot("5a-choosePlates");
        const base::Value places = AssetManager::sharedInstance()->platePositions();
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(phaseKey(), kChoosePlatesPhase);
            const CGPoint place = CGPointFromString(places[k].stringValue());
            if (k == 1) {
                dragShowing(stacks->stacks()[k]->position(), place, "5b-choosePlates-dragged");
            } else {
                drag(stacks->stacks()[k]->position(), place);
            }
            ASSERT_NE(object<Plates>("plates")->items().at(k)->draggingItem(), nullptr);
        }
        expectPhase(kChoosePackagePhase, "-[ChoosePackage phaseWillEnterFromPhase:]");
        wait(0.6);
        const auto frame = shot("5-choosePlates");
        if (round == 1) expectGolden(frame, "playthrough-choosePlates.png");
    }
    // A gift onto its spot: the candles at once, before the gift shows on the table.
    void giveGift() {
        wait(0.5);
        auto* gifts = object<GiftsTray>("giftsTray");
        ASSERT_NE(gifts, nullptr);
        ASSERT_EQ(gifts->gifts().size(), 3u);
        shot("6-choosePackage");
        dragShowing(gifts->gifts()[1]->position(), AssetManager::sharedInstance()->giftPosition(),
                    "6b-choosePackage-dragged");
        expectPhase(kBlowCandlesPhase, "-[BlowCandles phaseWillEnterFromPhase:]");
    }
    // The instructions picture on the first round only, then every flame touched once lit.
    void blowOutTheCandles() {
        frames(2);
        auto* picture = object<InstructionsPicture>("instrPicture");
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->picture() != nullptr, round == 1);
        if (picture->picture()) {
            const auto frame = shot("7-instructions");
            expectGolden(frame, "playthrough-instructions.png");
            tap(middle());
        }
        wait(3.0);
        auto* candles = object<Candles>("candles");
        ASSERT_NE(candles, nullptr);
        ASSERT_FALSE(candles->items().empty());
        // The last of n candles lights 0.5 (n − 1) + 0.2 s after they began to drop.
        const double lastLit = 0.5 * static_cast<double>(candles->items().size() - 1) + 0.2;
        if (lastLit > 3.0) wait(lastLit - 3.0 + 0.1);
        for (const auto& candle : candles->items()) EXPECT_TRUE(candle->lit());
        EXPECT_TRUE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
        shot("8-blowCandles");
        const std::vector<base::Ref<Candle>> lit = candles->items();
        for (size_t i = 0; i < lit.size(); ++i) {
            if (i == lit.size() / 2) {
                wait(0.5);
                shot("8b-blowCandles-half");
            }
            tap(centre(lit[i]->tapRect()));
        }
        expectPhase(kServeCakePhase, "-[ServeAndEatCake phaseWillEnterFromPhase:]");
        EXPECT_TRUE(played("applause.caf"));
    }
    // Nine pieces, each onto a free place and eaten in five bites; the ninth starts the washing up.
    void serveAndEat() {
        wait(2.7 + 0.6);
        auto* cake = object<CakeInPieces>("cakeInPieces");
        auto* places = object<Pieces>("pieces");
        ASSERT_NE(cake, nullptr);
        ASSERT_NE(places, nullptr);
        shot("9-serveCake");
        const std::vector<base::Ref<CakePiece>> pieces = cake->items();
        ASSERT_EQ(pieces.size(), 9u);
        ASSERT_EQ(places->items().size(), 3u);
        int eaten = 0;
        const auto observer = base::NotificationCenter::defaultCenter()->addObserverForName(
            kCakePieceEatenNotification, nullptr, nullptr, [&eaten](base::Notification*) { ++eaten; });
        for (size_t i = 0; i < pieces.size(); ++i) {
            SCOPED_TRACE(i);
            PieceSpot* place = places->items()[i % 3].get();
            if (i == 0) {
                dragShowing(pieces[i]->position(), centre(place->dropTarget()->dropFrame()), "9b-serveCake-dragged");
            } else {
                drag(pieces[i]->position(), centre(place->dropTarget()->dropFrame()));
            }
            ASSERT_NE(place->draggingItem(), nullptr);
            for (int bite = 1; bite <= 5; ++bite) {
                EXPECT_EQ(eaten, static_cast<int>(i)) << "before bite " << bite;
                tap(centre(place->tapRect()));
                if (i == 0 && bite == 2) {
                    wait(0.3);
                    shot("9c-serveCake-bitten");
                }
            }
            if (i == 0) openTheGiftAndPour();
            EXPECT_EQ(eaten, static_cast<int>(i) + 1);
        }
        base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
        expectPhase(kWashingPhase, "-[WashingUp phaseWillEnterFromPhase:]");
    }
    // The gift unwrapped to its surprise, a jug held over a glass until it pours, a popper burst.
    void openTheGiftAndPour() {
        auto* gift = object<GiftOnTable>("giftOnTable");
        ASSERT_NE(gift, nullptr);
        for (int t = 0; t < 3; ++t) {
            tap(centre(gift->tapRect()));
            wait(0.2);
            if (t == 1) shot("9d-serveCake-gift-closed");  // the surprise stays hidden under the lid
        }
        wait(0.5);
        shot("9d-serveCake-gift-open");
        auto* drinks = object<TableItems>("tableItems");
        ASSERT_NE(drinks, nullptr);
        ASSERT_FALSE(drinks->jugs().empty());
        ASSERT_FALSE(drinks->glasses().empty());
        const CGPoint jug = drinks->jugs()[0]->position();
        const CGPoint over = centre(drinks->glasses()[0]->hoverTarget()->hoverFrame());
        down(jug);
        for (int i = 1; i <= 4; ++i) move({jug.x + (over.x - jug.x) * i / 4, jug.y + (over.y - jug.y) * i / 4});
        wait(1.0);
        const auto frame = shot("9e-serveCake-pouring");
        if (round == 1) expectGolden(frame, "playthrough-serveCake-pouring.png");
        up(over);
        wait(0.4);
        auto* plates = object<Plates>("plates");
        ASSERT_NE(plates, nullptr);
        ASSERT_FALSE(plates->darirPoppers().empty());
        tap(centre(plates->darirPoppers()[0]->tapRect()));
        wait(1.0);  // it bursts at 0.7 s
        shot("9f-serveCake-popper");
        wait(1.1);
    }
    // Every dish carried into the tub and let go at once; the last splash ends the round.
    void washUp() {
        wait(0.6);
        auto* tub = object<WashingTray>("washingTray");
        ASSERT_NE(tub, nullptr);
        const std::vector<base::Ref<DirtyDish>> dishes = tub->dirtyObjects();
        ASSERT_EQ(dishes.size(), 7u);  // the cake plate, three plates, three glasses
        shot("10-washing");
        const CGRect band = tub->dropTarget()->dropFrame();
        for (size_t d = 0; d < dishes.size(); ++d) {
            const auto& dish = dishes[d];
            const int32_t left = tub->drownedCount();
            const CGPoint inTub{CGRectGetMidX(band), CGRectGetMinY(band) + 10};
            if (d == dishes.size() / 2) {
                dragShowing(dish->position(), inTub, "10b-washing-dragged");
                wait(0.5);
                shot("10c-washing-half");
            } else {
                drag(dish->position(), inTub);
            }
            EXPECT_TRUE(dish->drowned());
            EXPECT_EQ(tub->drownedCount(), left - 1);
        }
        EXPECT_FALSE(tub->bubbling() && tub->bubbleSound() && tub->bubbleSound()->isPlaying());
        EXPECT_EQ(phaseKey(), kWashingPhase);
        wait(1.6);
        expectPhase(kWaitingForRestartPhase, "-[WaitingForRestart phaseWillEnterFromPhase:]");
    }
    // The panel in (1.75 s after the dimming), then the button at the layout point on the panel.
    void pressOnThePanel(const char* buttonPosition) {
        wait(2.0 + 0.5);
        auto* widget = object<RestartWidget>("restartWidget");
        ASSERT_NE(widget, nullptr);
        GXNode* panel = widget->node()->getChildByTag(RestartWidget::kPanelTag);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->position().x, PositionHelper::safeAreaInsets().top - 30);  // beside a notch's housing
        const auto frame = shot("11-waitingForRestart");
        if (round == 1) expectGolden(frame, "playthrough-waitingForRestart.png");
        tap(panel->convertToWorldSpace(AssetManager::sharedInstance()->pointForKey(buttonPosition, "Common")));
        EXPECT_TRUE(played("button_press.caf"));
    }
    void playARound(const char* theme) {
        for (const auto& step : std::vector<std::function<void()>>{
                 [&] { chooseCake(theme); }, [&] { layPlates(); }, [&] { giveGift(); }, [&] { blowOutTheCandles(); },
                 [&] { serveAndEat(); }, [&] { washUp(); }}) {
            step();
            if (HasFatalFailure()) return;
        }
    }

    // What the screens keep loaded: cached textures and sprite frames, and the textures alive in GL.
    struct Holdings {
        size_t textures = 0, frames = 0, glTextures = 0;
        bool operator==(const Holdings&) const = default;
    };
    static Holdings holdings() {
        Holdings h{GXTextureCache::sharedTextureCache()->count(), GXSpriteFrameCache::sharedSpriteFrameCache()->count(), 0};
        for (GLuint name = 1; name < 4096; ++name) h.glTextures += glIsTexture(name) ? 1 : 0;
        return h;
    }

    int round = 1;
    base::LogCapture console;
    std::vector<std::string> appliedIn;  // the phase each "ApplyTheme" came in

private:
    base::Ref<base::NotificationObserver> _applied;
};

TEST_F(PartyPlaythrough, FromLaunchThroughTwoPartiesAndHome) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    for (int i = 0; i < 60; ++i) {
        bufferMovie();
        frame();
    }
    shot("1-intro");

    // A tap skips the movie; the start screen cross-fades in within 0.5 s.
    tap(middle());
    frames(2);
    EXPECT_EQ(runningLayer<MainMenuLayer>(), nullptr);
    ASSERT_TRUE(framesUntil([this] { return runningLayer<MainMenuLayer>() != nullptr; }, 40));
    frames(10);
    shot("2-start-screen");
    const Holdings atStart = holdings();

    // Play: the button goes dead, then 0.3 s and a 0.4 s cross-fade to loading.
    MainMenuLayer* start = runningLayer<MainMenuLayer>();
    const CGPoint button = start->playButton()->convertToWorldSpace(CGPointZero);
    const CGSize size = start->playButton()->contentSize();
    tap({button.x + size.width / 2, button.y + size.height / 2});
    EXPECT_FALSE(start->playButton()->isEnabled());
    EXPECT_TRUE(played("button_press.caf"));
    ASSERT_TRUE(framesUntil([this] { return runningLayer<LoadingLayer>() != nullptr; }, 60));
    framesUntil([this] { return runningLayer<LoadingLayer>()->texturesToLoad().size() < 12; }, 600);
    shot("3-loading");
    ASSERT_TRUE(framesUntil([this] { return play() != nullptr; }, kLoadingFrames));
    seedGameRandom(7);
    recordThemes();
    GameplayLayer* firstPlay = play();

    expectPhase(kChooseCakePhase, "-[ChooseCake phaseWillEnterFromPhase:]");
    playARound("Panda");
    if (HasFatalFailure()) return;
    pressOnThePanel("Replay Button Position");

    // Replay: a new round in the same scene, the instructions skipped.
    round = 2;
    EXPECT_EQ(phaseKey(), kChooseCakePhase);
    EXPECT_EQ(play(), firstPlay);
    playARound("Dragon");
    if (HasFatalFailure()) return;
    pressOnThePanel("Home Button Position");

    // Home: a 0.4 s fade to the start screen.
    ASSERT_TRUE(framesUntil([this] { return runningLayer<MainMenuLayer>() != nullptr; }, 60));
    EXPECT_EQ(play(), nullptr);
    frames(30);
    shot("12-home");
    // Two parties leave nothing loaded behind them.
    const Holdings atHome = holdings();
    EXPECT_TRUE(atHome == atStart) << "textures " << atStart.textures << " -> " << atHome.textures << ", frames "
                                   << atStart.frames << " -> " << atHome.frames << ", GL textures "
                                   << atStart.glTextures << " -> " << atHome.glTextures;
}

// One party on the other devices, with their own layout lists and pictures: every drop spot, flame,
// piece and dish lies where a finger reaches it.
class PartyOnEveryDevice : public PartyPlaythrough, public ::testing::WithParamInterface<host::DeviceKind> {
protected:
    [[nodiscard]] host::DeviceKind deviceKind() const override { return GetParam(); }
};

TEST_P(PartyOnEveryDevice, OneRoundThenHome) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    EXPECT_EQ(host::DeviceProfile::current().kind, GetParam());
    frames(2);
    tap(middle());
    ASSERT_TRUE(framesUntil([this] { return runningLayer<MainMenuLayer>() != nullptr; }, 60));
    frames(40);  // the cross-fade over
    shot("2-start-screen");
    MainMenuLayer* start = runningLayer<MainMenuLayer>();
    const CGPoint button = start->playButton()->convertToWorldSpace(CGPointZero);
    const CGSize size = start->playButton()->contentSize();
    tap({button.x + size.width / 2, button.y + size.height / 2});
    ASSERT_TRUE(framesUntil([this] { return play() != nullptr; }, kLoadingFrames));
    seedGameRandom(7);
    recordThemes();
    playARound("Rainbow");
    if (HasFatalFailure()) return;
    pressOnThePanel("Home Button Position");
    ASSERT_TRUE(framesUntil([this] { return runningLayer<MainMenuLayer>() != nullptr; }, 60));
}

INSTANTIATE_TEST_SUITE_P(Devices, PartyOnEveryDevice,
                         // Each layout list (4-inch, notched, tablet) and each picture set (-hd, -ipadhd)
                         // once; the retina phone has the phone's list and the tablet's pictures.
                         ::testing::Values(host::DeviceKind::TallPhone, host::DeviceKind::NotchedPhone,
                                           host::DeviceKind::Tablet, host::DeviceKind::TabletRetina),
                         [](const ::testing::TestParamInfo<host::DeviceKind>& info) {
                             std::string name = host::DeviceProfile::forKind(info.param).name;
                             std::erase(name, '-');
                             return name;
                         });

}  // namespace
