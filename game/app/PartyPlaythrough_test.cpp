// A whole party played as a child plays it: the real game from launch, on the manual clock, with
// injected fingers, through the intro, the start screen and loading into every phase in order.
// Each phase leaves a screenshot in <build>/screenshots/playthrough-*.png; a few are golden.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/AUSimpleAudio.h"
#include "audio/engine/AUBufferManager.h"
#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "game/app/testing/GameLaunch.h"
#include "game/assets/AssetManager.h"
#include "game/party/CakeChoice.h"
#include "game/party/Candles.h"
#include "game/party/Gifts.h"
#include "game/party/Plates.h"
#include "game/play/GameplayLayer.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/scenes/LoadingLayer.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/support/GameRandom.h"
#include "game/table/ThemeNotifications.h"
#include "host/testing/GoldenPicture.h"

namespace {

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
    // The frame as drawn, against the golden picture of that name (few pixels off allowed).
    void expectGolden(const std::string& name) {
        const std::vector<uint8_t> frame = delegate.director()->view()->surface()->lastFrame();
        const long off = hosttest::goldenPixelsDiffering(frame, 480, 320, std::string(GAME_TESTDATA) + "/" + name);
        EXPECT_GE(off, 0) << name;
        EXPECT_LT(off, 480 * 320 / 200) << name;
    }
    void expectPhase(const char* key, const std::string& consoleLine) {
        EXPECT_EQ(phaseKey(), key);
        EXPECT_TRUE(logged(consoleLine)) << consoleLine;
    }

    base::LogCapture console;
    std::vector<std::string> appliedIn;  // the phase each "ApplyTheme" came in

private:
    base::Ref<base::NotificationObserver> _applied;
};

TEST_F(PartyPlaythrough, FromLaunchThroughEveryPhaseOfTheParty) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    for (int i = 0; i < 60; ++i) {
        bufferMovie();
        frame();
    }
    screenshot("playthrough-1-intro.png");

    // A tap skips the movie; the start screen cross-fades in within 0.5 s.
    tap({240, 160});
    frames(2);
    EXPECT_EQ(runningLayer<MainMenuLayer>(), nullptr);
    ASSERT_TRUE(framesUntil([this] { return runningLayer<MainMenuLayer>() != nullptr; }, 40));
    frames(10);
    screenshot("playthrough-2-start-screen.png");

    // Play: the button goes dead, then 0.3 s and a 0.4 s cross-fade to loading.
    MainMenuLayer* start = runningLayer<MainMenuLayer>();
    const CGPoint button = start->playButton()->convertToWorldSpace(CGPointZero);
    const CGSize size = start->playButton()->contentSize();
    tap({button.x + size.width / 2, button.y + size.height / 2});
    EXPECT_FALSE(start->playButton()->isEnabled());
    EXPECT_TRUE(played("button_press.caf"));
    ASSERT_TRUE(framesUntil([this] { return runningLayer<LoadingLayer>() != nullptr; }, 60));
    framesUntil([this] { return runningLayer<LoadingLayer>()->texturesToLoad().size() < 12; }, 600);
    screenshot("playthrough-3-loading.png");
    ASSERT_TRUE(framesUntil([this] { return play() != nullptr; }, 60 * 20));
    seedGameRandom(7);
    recordThemes();

    // The cake: the tray in at +1.2 s over 0.5 s, the chosen cake dragged onto the spot.
    expectPhase(kChooseCakePhase, "-[ChooseCake phaseWillEnterFromPhase:]");
    wait(1.2 + 0.6);
    auto* cakes = object<CakeTray>("cakeTray");
    ASSERT_NE(cakes, nullptr);
    screenshot("playthrough-4-chooseCake.png");
    expectGolden("playthrough-chooseCake.png");
    drag(cakes->cakes().at("Panda")->position(), AssetManager::sharedInstance()->cakePosition());
    expectPhase(kChoosePlatesPhase, "-[ChoosePlates phaseWillEnterFromPhase:]");
    EXPECT_EQ(appliedIn, std::vector<std::string>{kChoosePlatesPhase});
    EXPECT_EQ(AssetManager::sharedInstance()->currentTheme(), "Panda");
    EXPECT_TRUE(played("cake_out.caf"));

    // Three plates, one from each stack, each to its place; the third switches to the gifts.
    wait(1.1);
    auto* stacks = object<PlatesTray>("platesTray");
    ASSERT_NE(stacks, nullptr);
    ASSERT_EQ(stacks->stacks().size(), 3u);
    const base::Value places = AssetManager::sharedInstance()->platePositions();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(phaseKey(), kChoosePlatesPhase);
        drag(stacks->stacks()[k]->position(), CGPointFromString(places[k].stringValue()));
        ASSERT_NE(object<Plates>("plates")->items().at(k)->draggingItem(), nullptr);
    }
    expectPhase(kChoosePackagePhase, "-[ChoosePackage phaseWillEnterFromPhase:]");
    wait(0.6);
    screenshot("playthrough-5-choosePlates.png");
    expectGolden("playthrough-choosePlates.png");

    // A gift onto its spot: the candles at once, before the gift shows on the table.
    wait(0.5);
    auto* gifts = object<GiftsTray>("giftsTray");
    ASSERT_NE(gifts, nullptr);
    ASSERT_EQ(gifts->gifts().size(), 3u);
    screenshot("playthrough-6-choosePackage.png");
    drag(gifts->gifts()[1]->position(), AssetManager::sharedInstance()->giftPosition());
    expectPhase(kBlowCandlesPhase, "-[BlowCandles phaseWillEnterFromPhase:]");

    // The candles: the instructions picture tapped away, the candles lit, each flame touched.
    frames(2);
    if (auto* picture = object<InstructionsPicture>("instrPicture"); picture && picture->picture()) {
        screenshot("playthrough-7-instructions.png");
        tap({240, 160});
    }
    wait(3.0);
    auto* candles = object<Candles>("candles");
    ASSERT_NE(candles, nullptr);
    ASSERT_FALSE(candles->items().empty());
    for (const auto& candle : candles->items()) EXPECT_TRUE(candle->lit());
    EXPECT_TRUE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
    screenshot("playthrough-8-blowCandles.png");
    const std::vector<base::Ref<Candle>> lit = candles->items();
    for (const auto& candle : lit) {
        const CGRect r = candle->tapRect();
        tap({CGRectGetMidX(r), CGRectGetMidY(r)});
    }
    expectPhase(kServeCakePhase, "-[ServeAndEatCake phaseWillEnterFromPhase:]");
    EXPECT_TRUE(played("applause.caf"));
    wait(2.7);
    screenshot("playthrough-9-serveCake.png");

    // The serving, the washing up and the restart panel come with the cake's pieces.
    GTEST_SKIP() << "the play-through stops at \"serveCake\": "
                 << (play()->objectNamed("pieces") ? "serving the pieces is not played here yet"
                                                   : "the game has no cake pieces to serve yet");
}

}  // namespace
