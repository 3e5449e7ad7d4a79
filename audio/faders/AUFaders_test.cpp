#include <gtest/gtest.h>

#include <vector>

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/faders/AUFloatInterpolator.h"
#include "audio/faders/AUPropertyModifier.h"
#include "audio/faders/AUXPropertyModifierAction.h"
#include "audio/manager/AUAudioManager.h"
#include "audio/testing/AUTestFixtures.h"
#include "engine/timing/GXActionManager.h"

namespace {

struct CurveCase {
    int type;
    float start, end, t, expected;
};

class AUFloatInterpolatorCurves : public testing::TestWithParam<CurveCase> {};

TEST_P(AUFloatInterpolatorCurves, GivesTheCurveValue) {
    const CurveCase& c = GetParam();
    auto curve = base::make<AUFloatInterpolator>();
    curve->init(c.type, c.start, c.end);
    EXPECT_NEAR(curve->interpolate(c.t), c.expected, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AUFloatInterpolatorCurves,
    testing::Values(
        // linear
        CurveCase{0, 0, 1, 0, 0}, CurveCase{0, 0, 1, 0.5f, 0.5f}, CurveCase{0, 0, 1, 1, 1},
        CurveCase{0, 1, 0.2f, 0.5f, 0.6f},
        // S-curve: the midpoint at one half, slow at the ends
        CurveCase{1, 0, 1, 0, 0}, CurveCase{1, 0, 1, 0.5f, 0.5f}, CurveCase{1, 0, 1, 1, 1},
        CurveCase{1, 0, 1, 0.25f, 0.15625f}, CurveCase{1, 1, 0, 0.5f, 0.5f},
        // exponential rising: exactly the start at 0, then 2^(10(t-1)) - 0.001
        CurveCase{2, 0, 1, 0, 0}, CurveCase{2, 0, 1, 0.5f, 0.030250f}, CurveCase{2, 0, 1, 1, 1},
        // exponential falling: 1 - 2^(-10t)
        CurveCase{2, 1, 0, 0, 1}, CurveCase{2, 1, 0, 0.5f, 0.03125f}, CurveCase{2, 1, 0, 1, 0},
        // past the end always gives the end; an unknown curve gives 0 before it
        CurveCase{2, 0, 1, 1.5f, 1}, CurveCase{7, 0.3f, 0.9f, 0.5f, 0}, CurveCase{7, 0.3f, 0.9f, 1, 0.9f}));

TEST(AUFloatInterpolator, EndIsExactAtOne) {
    auto curve = base::make<AUFloatInterpolator>();
    curve->init(AUFloatInterpolator::kIT_Exponential, 1.0f, 0.0f);
    EXPECT_EQ(curve->interpolate(1.0f), 0.0f);
}

class AUFadersTest : public testing::Test {
protected:
    void SetUp() override {
        audio::AudioSession::sharedInstance()->resetForTesting();
        manager = base::make<AUAudioManager>();
        manager->init(AUAudioManager::kModeEffectsAndMusic);
        engine = manager->soundEngine();
        const auto samples = autest::squareWave(44100 * 3, 1, 8000);
        ASSERT_TRUE(engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100));
        song = autest::writeWav16(dir.file("song.wav"), 2, 44100, autest::squareWave(44100 * 3, 2, 8000, 100));
    }

    // One frame of the engine: the action manager steps every running action.
    void frame(float dt) { actions->update(dt); }

    autest::TempDir dir;
    base::Ref<AUAudioManager> manager;
    AUSoundEngine* engine = nullptr;
    std::string song;
    base::Ref<GXActionManager> actions = base::make<GXActionManager>();
};

TEST_F(AUFadersTest, ModifiersDriveTheirPropertyAndStopAtTheEnd) {
    auto source = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(source);
    ASSERT_TRUE(source->play());

    auto pan = AUSoundSourcePanner::panner(source.get(), AUFloatInterpolator::kIT_Linear, -1, 1);
    pan->modify(0.25f);
    EXPECT_FLOAT_EQ(source->pan(), -0.5f);
    auto pitch = AUSoundSourcePitchBender::pitchBender(source.get(), AUFloatInterpolator::kIT_Linear, 1, 2);
    pitch->modify(0.5f);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    pitch->modify(1.0f);  // not asked to stop
    EXPECT_TRUE(source->isPlaying());

    auto gain = AUSoundSourceFader::fader(source.get(), AUFloatInterpolator::kIT_Linear, 1, 0.2f);
    gain->setStopTargetWhenComplete(true);
    gain->setEndValue(0.4f);  // the curve follows the new end
    gain->modify(0.5f);
    EXPECT_FLOAT_EQ(source->gain(), 0.7f);
    gain->modify(1.0f);
    EXPECT_FLOAT_EQ(source->gain(), 0.4f);
    EXPECT_FALSE(source->isPlaying());

    const ALuint other = engine->playSound(0, 0, 1, 0, 1, false);
    auto master = AUSoundEngineFader::fader(engine, AUFloatInterpolator::kIT_SCurve, 1, 0);
    master->setStopTargetWhenComplete(true);
    master->modify(1.0f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.0f);
    ALint state = 0;
    alGetSourcei(other, AL_SOURCE_STATE, &state);
    EXPECT_NE(state, AL_PLAYING);
}

TEST_F(AUFadersTest, MusicFadeRunsWithTheFramesAndPausesTheMusicAtTheEnd) {
    manager->playBackgroundMusic(song, true);
    AULongAudioSource* music = manager->backgroundMusic();
    ASSERT_TRUE(music->isPlaying());
    auto fader = AULongAudioSourceFader::fader(music, AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    fader->setStopTargetWhenComplete(true);
    auto action = AUXPropertyModifierAction::actionWithDuration(0.5f, fader.get());
    actions->addAction(action.get(), music, false);

    frame(0.0f);  // the first step only starts the clock
    EXPECT_FLOAT_EQ(music->volume(), 1.0f);
    frame(0.25f);
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);

    // While the engine does not step it (director paused), nothing moves.
    const auto paused = actions->pauseAllRunningActions();
    frame(0.2f);
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);
    actions->resumeTargets(paused);

    frame(0.3f);
    EXPECT_EQ(music->volume(), 0.0f);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(actions->numberOfRunningActionsInTarget(music), 0u);
}

TEST_F(AUFadersTest, ChangingThePropertyByHandEndsTheFade) {
    AULongAudioSource* music = manager->backgroundMusic();
    auto fader = AULongAudioSourceFader::fader(music, AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    fader->setStopTargetWhenComplete(true);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, fader.get()).get(), music, false);
    frame(0.0f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);

    music->setVolume(0.8f);
    frame(0.1f);
    EXPECT_FLOAT_EQ(music->volume(), 0.8f);
    EXPECT_EQ(actions->numberOfRunningActionsInTarget(music), 0u);
    frame(1.0f);
    EXPECT_FLOAT_EQ(music->volume(), 0.8f);
}

TEST_F(AUFadersTest, ANewerFadeOfTheSamePropertyTakesOver) {
    manager->playBackgroundMusic(song, true);
    AULongAudioSource* music = manager->backgroundMusic();
    auto fadeOut = AULongAudioSourceFader::fader(music, AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    fadeOut->setStopTargetWhenComplete(true);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, fadeOut.get()).get(), music, false);
    frame(0.0f);
    frame(0.5f);
    ASSERT_FLOAT_EQ(music->volume(), 0.5f);

    // Fading back in midway: the fade-out gives way and neither sets nor pauses anything more.
    auto fadeIn = AULongAudioSourceFader::fader(music, AUFloatInterpolator::kIT_Linear, music->volume(), 1.0f);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(0.5f, fadeIn.get()).get(), music, false);
    frame(0.1f);
    frame(0.25f);
    EXPECT_FLOAT_EQ(music->volume(), 0.75f);
    EXPECT_EQ(actions->numberOfRunningActionsInTarget(music), 1u);
    frame(0.3f);
    EXPECT_EQ(music->volume(), 1.0f);
    EXPECT_TRUE(music->isPlaying());
    EXPECT_EQ(actions->numberOfRunningActionsInTarget(music), 0u);

    // A fade of another property of the same object runs beside it.
    auto source = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(source);
    auto gain = AUSoundSourceFader::fader(source.get(), AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    auto pan = AUSoundSourcePanner::panner(source.get(), AUFloatInterpolator::kIT_Linear, 0.0f, 1.0f);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, gain.get()).get(), source.get(), false);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, pan.get()).get(), source.get(), false);
    frame(0.0f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(source->gain(), 0.5f);
    EXPECT_FLOAT_EQ(source->pan(), 0.5f);
}

TEST_F(AUFadersTest, ZeroDurationFadeLandsOnTheEndValue) {
    AULongAudioSource* music = manager->backgroundMusic();
    auto fader = AULongAudioSourceFader::fader(music, AUFloatInterpolator::kIT_Exponential, 1.0f, 0.25f);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(0.0f, fader.get()).get(), music, false);
    frame(0.0f);
    frame(1.0f / 60);
    EXPECT_EQ(music->volume(), 0.25f);
    EXPECT_EQ(actions->numberOfRunningActionsInTarget(music), 0u);
}

TEST_F(AUFadersTest, FadeOutlivingTheManagerIsHarmless) {
    manager->playBackgroundMusic(song, true);
    AULongAudioSource* music = manager->backgroundMusic();
    auto fader = AULongAudioSourceFader::fader(music, AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    fader->setStopTargetWhenComplete(true);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(0.5f, fader.get()).get(), music, false);
    fader = nullptr;
    frame(0.0f);
    frame(0.25f);
    manager = nullptr;  // its sound device closes under the channel that the fade still holds
    engine = nullptr;
    frame(0.25f);
    frame(0.25f);
    EXPECT_EQ(actions->numberOfRunningActionsInTarget(music), 0u);
}

// Audio ended and started anew, as between two games, with fades of the old audio still running.
class AUFadersAfterAnEndTest : public AUFadersTest {
protected:
    // Ends the fixture's manager and starts a newer one; its engine, with sounds 0..count-1 loaded, or null.
    AUSoundEngine* restartWithSounds(int count) {
        manager = nullptr;
        engine = nullptr;
        newer = base::make<AUAudioManager>();
        newer->init(AUAudioManager::kModeEffectsAndMusic);
        const auto samples = autest::squareWave(44100 * 3, 1, 8000);
        for (int id = 0; id < count; ++id) {
            if (!newer->soundEngine()->loadBufferFromData(id, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100)) {
                return nullptr;
            }
        }
        return newer->soundEngine();
    }

    base::Ref<AUAudioManager> newer;
};

// What a newer engine sounds with, read in its own (current) context.
struct HeardSource {
    ALint state = 0;
    ALfloat gain = -1;
};
HeardSource heard(ALuint source) {
    HeardSource h;
    alGetSourcei(source, AL_SOURCE_STATE, &h.state);
    alGetSourcef(source, AL_GAIN, &h.gain);
    return h;
}

TEST_F(AUFadersAfterAnEndTest, FadesOfAnEndedEngineLeaveTheNewerEngineAlone) {
    // A fade of the effects' volume and one of a lent source's gain, both from 1 and asked to stop at the end.
    auto lent = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(lent);
    ASSERT_TRUE(lent->play());
    auto master = AUSoundEngineFader::fader(engine, AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    master->setStopTargetWhenComplete(true);
    auto gain = AUSoundSourceFader::fader(lent.get(), AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    gain->setStopTargetWhenComplete(true);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, master.get()).get(), engine, false);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, gain.get()).get(), lent.get(), false);
    master = nullptr;
    gain = nullptr;

    // The audio ends while the fades hold its engine, before their first step; a newer one starts and
    // plays, with the same gains the fades started from.
    AUSoundEngine* newerEngine = restartWithSounds(1);
    ASSERT_TRUE(newerEngine);
    const ALuint playing = newerEngine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
    ASSERT_EQ(playing, lent->sourceId());  // the newer context names its sources afresh

    frame(0.0f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(newerEngine->masterGain(), 1.0f);
    EXPECT_FLOAT_EQ(heard(playing).gain, 1.0f);
    frame(1.0f);  // past the end: nothing of the newer engine is stopped
    EXPECT_FLOAT_EQ(newerEngine->masterGain(), 1.0f);
    EXPECT_EQ(heard(playing).state, AL_PLAYING);
    EXPECT_FLOAT_EQ(heard(playing).gain, 1.0f);
}

TEST_F(AUFadersAfterAnEndTest, MusicFadeOutlivingItsEngineLeavesTheNewerEngineAlone) {
    manager->playBackgroundMusic(song, true);
    base::Ref<AULongAudioSource> music = manager->backgroundMusic();
    ASSERT_TRUE(music->isPlaying());
    auto fader = AULongAudioSourceFader::fader(music.get(), AUFloatInterpolator::kIT_Linear, 1.0f, 0.0f);
    fader->setStopTargetWhenComplete(true);
    actions->addAction(AUXPropertyModifierAction::actionWithDuration(1.0f, fader.get()).get(), music.get(), false);
    fader = nullptr;
    frame(0.0f);
    frame(0.25f);

    // The audio ends while the fade holds its music; a newer engine loads and plays sounds.
    AUSoundEngine* newerEngine = restartWithSounds(8);
    ASSERT_TRUE(newerEngine);
    std::vector<ALuint> playing;
    for (int i = 0; i < 4; ++i) playing.push_back(newerEngine->playSound(i, 0, 1.0f, 0.0f, 0.8f, true));

    // The fade sets the music's volume, pauses it at its end and lets the channel go; calls on the
    // channel after its manager's end do nothing either.
    frame(0.25f);
    frame(1.0f);
    EXPECT_FALSE(music->isPlaying());
    music->play();
    music->setVolume(0.3f);
    music->load(song);
    EXPECT_FALSE(music->isPlaying());
    music = nullptr;
    for (const ALuint source : playing) {
        EXPECT_EQ(heard(source).state, AL_PLAYING) << source;
        EXPECT_FLOAT_EQ(heard(source).gain, 0.8f) << source;
    }
    // Every sound of the newer engine is still there to play.
    for (int id = 0; id < 8; ++id) EXPECT_LT(newerEngine->playSound(id, 0, 1.0f, 0.0f, 1.0f, false), AUSourceMuted) << id;
}

TEST_F(AUFadersTest, CopySharesTheModifier) {
    auto fader = AUSoundEngineFader::fader(engine, AUFloatInterpolator::kIT_Linear, 1, 0);
    auto action = AUXPropertyModifierAction::actionWithDuration(0.4f, fader.get());
    auto copy = base::dynamic_ref_cast<AUXPropertyModifierAction>(action->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->modifier(), fader.get());
    EXPECT_FLOAT_EQ(copy->duration(), 0.4f);
    EXPECT_FALSE(AUXPropertyModifierAction::actionWithDuration(1.0f, nullptr));
}

}  // namespace
