#include "game/party/Candles.h"

#include <gtest/gtest.h>

#include "audio/engine/AUSoundSource.h"
#include "audio/session/AudioSession.h"
#include "base/fs/Bundle.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "game/party/testing/PartyStage.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

class LoudMicrophone : public MicrophoneLevel {
public:
    float peakPowerDecibels() override { return decibels; }
    float decibels = MicrophoneLevel::kSilenceDecibels;
};

class CandlesTest : public gametesting::PartyStage {
protected:
    void SetUp() override {
        PartyStage::SetUp();
        microphone = std::make_shared<LoudMicrophone>();
        setMicrophoneForTesting(microphone);
    }
    void TearDown() override {
        setMicrophoneForTesting(nullptr);
        PartyStage::TearDown();
    }
    Candles* candles() const { return object<Candles>("candles"); }
    Candle* candle(size_t i) const { return candles()->items().at(i).get(); }
    size_t litCount() const {
        size_t n = 0;
        for (const auto& c : candles()->items()) n += c->lit();
        return n;
    }
    // Enters the candles from the gift, with the instructions picture tapped away if it shows.
    void enterCandles() {
        enter(kChoosePackagePhase);
        enter(kBlowCandlesPhase);
        auto* picture = object<InstructionsPicture>("instrPicture");
        if (picture && picture->picture()) tapAt({240, 160});
    }
    static CGPoint centre(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }

    std::shared_ptr<LoudMicrophone> microphone;
};

TEST_F(CandlesTest, CandlesDropInOneByOneAndEachTouchOverAFlamePutsOnlyThatCandleOut) {
    enterCandles();
    ASSERT_EQ(candles()->items().size(), 6u);  // the Dragon layout
    EXPECT_EQ(layer->objectNamed("candleObject6"), candle(5));
    EXPECT_EQ(object<Lights>("lights")->node()->children()->count(), 1u);
    // Candle i is lit 0.5 × i + 0.2 s after the show; the song starts at 2 s.
    wait(2.6);
    EXPECT_EQ(litCount(), 5u);
    EXPECT_TRUE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
    wait(0.2);
    EXPECT_EQ(litCount(), 6u);
    screenshot("candles-lit.png");

    for (size_t i = 0; i < 6; ++i) {
        // The place to touch lies on the flame as drawn.
        const CGRect tap = candle(i)->tapRect();
        const CGRect flame = candle(i)->flame()->boundingBox();
        const CGPoint flameOrigin = candle(i)->node()->convertToWorldSpace(flame.origin);
        const CGRect flameOnScreen = CGRectMake(flameOrigin.x, flameOrigin.y, flame.size.width, flame.size.height);
        EXPECT_TRUE(CGRectContainsPoint(flameOnScreen, tap.origin) &&
                    CGRectContainsPoint(flameOnScreen, {CGRectGetMaxX(tap), CGRectGetMaxY(tap)}))
            << i;
        EXPECT_GT(tap.size.width, 0) << i;
    }
    // A candle that is out ignores further touches; the others keep burning.
    tapAt(centre(candle(2)->tapRect()));
    EXPECT_FALSE(candle(2)->lit());
    EXPECT_EQ(litCount(), 5u);
    tapAt(centre(candle(2)->tapRect()));
    EXPECT_EQ(litCount(), 5u);
    EXPECT_EQ(phaseKey(), "blowCandles");
    for (size_t i : {0, 1, 3, 4}) tapAt(centre(candle(i)->tapRect()));
    EXPECT_EQ(phaseKey(), "blowCandles");
    tapAt(centre(candle(5)->tapRect()));

    // The last one out: serving, applause, the song fading over 0.5 s, the lights up, the candles away.
    EXPECT_EQ(phaseKey(), "serveCake");
    EXPECT_TRUE(played("applause.caf"));
    EXPECT_EQ(layer->touchDelegate(), nullptr);
    wait(0.6);
    EXPECT_FALSE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
    wait(2.0 + 0.2 * 5 + 0.3);
    EXPECT_EQ(layer->objectNamed("candleObject1"), nullptr);
    EXPECT_TRUE(candles()->items().empty());
    EXPECT_EQ(candles()->node()->children()->count(), 0u);
    EXPECT_EQ(object<Lights>("lights")->node()->children()->count(), 0u);
}

TEST_F(CandlesTest, CandlesWhoseFlamesHaveNoPicturesStillGoOutAtATouchAndTheServingFollows) {
    // The generated set without the flames' sheet: the flames burn with blank sprites.
    gametesting::ResourceFolder resources;
    resources.linkFilesOf(base::Bundle::mainBundle()->bundlePath(),
                          [](const std::string& name) { return name.starts_with("Candlelight"); });
    enterCandles();
    EXPECT_TRUE(console.contains("no sprite sheet \"Candlelight.plist\" could be read; its frames are missing"));
    wait(0.5 * static_cast<double>(candles()->items().size()) + 0.3);
    ASSERT_EQ(litCount(), candles()->items().size());
    for (size_t i = 0; i < candles()->items().size(); ++i) {
        ASSERT_EQ(candle(i)->flame()->contentSize().width, 0) << i;
        // Touched where the flame stands, on top of the stick.
        const CGRect tap = candle(i)->tapRect();
        const CGPoint foot = candle(i)->node()->convertToWorldSpace(candle(i)->flame()->position());
        EXPECT_TRUE(CGRectContainsPoint(tap, {foot.x, foot.y + 1})) << i;
        tapAt(centre(tap));
        // Each square puts out its own candle alone.
        EXPECT_EQ(litCount(), candles()->items().size() - i - 1) << i;
    }
    EXPECT_EQ(phaseKey(), "serveCake");
}

// A theme that lists no places for candles has none to blow out: the serving follows at once, and the
// candles' sheets still leave the cache with the phase.
TEST_F(CandlesTest, AThemeWithoutCandlePositionsGoesOnToTheServing) {
    gametesting::ResourceFolder resources;
    resources.linkBundleWithSettings([](base::Value& settings) {
        base::Value dragon = settings["Dragon"];
        ASSERT_FALSE(dragon["Candle Positions"].empty());
        dragon.set("Candle Positions", base::Value(base::Value::Array{}));
        settings.set("Dragon", dragon);
    });
    AssetManager::resetSharedInstanceForTesting();

    enterCandles();
    EXPECT_TRUE(candles()->items().empty());
    EXPECT_EQ(phaseKey(), "serveCake");
    wait(1.5);
    EXPECT_EQ(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("candle.png"), nullptr);
}

TEST_F(CandlesTest, ASwipePutsOutWhatItCrossesOnlyWhileItsBreathSounds) {
    enterCandles();
    wait(3.0);
    ASSERT_EQ(litCount(), 6u);
    // One breath: down away from the candles, across the back row.
    down(1, {20, 20});
    ASSERT_NE(candles()->blowingSound(), nullptr);
    EXPECT_TRUE(candles()->allowSwipe());
    move(1, centre(candle(0)->tapRect()));
    move(1, centre(candle(1)->tapRect()));
    EXPECT_EQ(litCount(), 4u);
    // The breath is over (checked every 0.3 s): the swipe goes on without blowing.
    candles()->blowingSound()->stop();
    wait(0.35);
    EXPECT_FALSE(candles()->allowSwipe());
    move(1, centre(candle(2)->tapRect()));
    EXPECT_EQ(litCount(), 4u);
    up(1, centre(candle(2)->tapRect()));
    // A new touch blows again, on the same single source.
    AUSoundSource* breath = candles()->blowingSound();
    down(1, centre(candle(2)->tapRect()));
    move(1, centre(candle(3)->tapRect()));
    EXPECT_EQ(candles()->blowingSound(), breath);
    EXPECT_EQ(litCount(), 2u);
    up(1, centre(candle(3)->tapRect()));
    EXPECT_FALSE(candles()->allowSwipe());
}

TEST_F(CandlesTest, TwoFingersBlowUntilTheLastOfThemIsLifted) {
    enterCandles();
    wait(3.0);
    ASSERT_EQ(litCount(), 6u);
    down(1, {20, 20});
    down(2, {460, 20});
    // The first finger lifted: the second still blows, and its swipe still puts candles out.
    up(1, {20, 20});
    EXPECT_TRUE(candles()->allowSwipe());
    EXPECT_TRUE(candles()->blowingSound()->isPlaying());
    move(2, centre(candle(0)->tapRect()));
    EXPECT_EQ(litCount(), 5u);
    up(2, centre(candle(0)->tapRect()));
    EXPECT_FALSE(candles()->allowSwipe());
    EXPECT_FALSE(candles()->blowingSound()->isPlaying());
}

TEST_F(CandlesTest, AFastSwipePutsOutEveryFlameItCrossesBetweenTwoReadings) {
    enterCandles();
    wait(3.0);
    ASSERT_EQ(litCount(), 6u);
    // The back row in one reading, from left of its first flame to right of its last.
    const CGPoint first = centre(candle(0)->tapRect()), last = centre(candle(3)->tapRect());
    ASSERT_EQ(first.y, last.y);
    down(1, {first.x - 40, first.y});
    move(1, {last.x + 40, last.y});
    for (size_t i = 0; i < 4; ++i) EXPECT_FALSE(candle(i)->lit()) << i;
    EXPECT_EQ(litCount(), 2u);
    up(1, {last.x + 40, last.y});
}

// The phase leaves the microphone closed: a loud room puts nothing out. Started, the
// microphone mode puts out candles until the serving starts.
TEST_F(CandlesTest, BlowingIntoTheMicrophonePutsOutCandlesOnlyOnceItsModeIsStarted) {
    enterCandles();
    wait(3.0);
    microphone->decibels = 0;
    EXPECT_EQ(candles()->blowDetector(), nullptr);
    wait(1.0);
    EXPECT_EQ(litCount(), 6u);

    candles()->startMicBlowingDetection();
    ASSERT_NE(candles()->blowDetector(), nullptr);
    ASSERT_TRUE(candles()->blowDetector()->isListening());
    // A steady full-scale blow puts out a candle chosen at random about every 0.42 s.
    wait(0.45);
    EXPECT_EQ(litCount(), 5u);
    for (int i = 0; i < 200 && phaseKey() == "blowCandles"; ++i) wait(0.1);
    EXPECT_EQ(phaseKey(), "serveCake");
    EXPECT_EQ(candles()->blowDetector(), nullptr);
}

TEST_F(CandlesTest, TheSongDoesNotStartWhenTheCandlesAreLeftBeforeItsTime) {
    enterCandles();
    wait(1.0);
    enter(kServeCakePhase);
    wait(2.0);
    EXPECT_FALSE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
}

TEST_F(CandlesTest, CandlesShownAgainBeforeTheOldOnesFlewOutStayInTheGame) {
    enterCandles();
    wait(3.0);
    enter(kServeCakePhase);  // the old candles fly out from 1 s on, then their clean-up
    wait(0.3);
    enterCandles();
    wait(4.0);
    ASSERT_EQ(candles()->items().size(), 6u);
    EXPECT_EQ(layer->objectNamed("candleObject1"), candle(0));
    EXPECT_EQ(candles()->node()->children()->count(), 6u);  // the old ones have gone
    EXPECT_EQ(litCount(), 6u);
    EXPECT_NE(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("candle.png"), nullptr);
}

TEST_F(CandlesTest, CandlesBlownOutDuringACallLeaveTheSongQuietWhenTheCallEnds) {
    enterCandles();
    wait(0.5 * static_cast<double>(candles()->items().size()) + 2.2);
    ASSERT_TRUE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
    audio::AudioSession::sharedInstance()->simulateInterruptionBegan();
    const auto items = candles()->items();
    for (const auto& c : items) tapAt(centre(c->tapRect()));
    ASSERT_EQ(phaseKey(), "serveCake");
    wait(1.0);  // the song's fade-out ends and stops it
    audio::AudioSession::sharedInstance()->simulateInterruptionEnded(true);
    wait(0.5);
    EXPECT_FALSE(AUSimpleAudio::sharedEngine()->isBackgroundMusicPlaying());
}

}  // namespace
