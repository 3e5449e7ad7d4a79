/*
 * Checks that fades move audio properties by the right amount over time and end as asked. One test
 * lets the director run its own frames on a manual clock, to cover pause and resume as well; the
 * other steps the scheduler directly with chosen time steps. Both start the fades through the
 * static helpers and read the results back from the audio objects. The director is shared between
 * tests, so the fixture puts its state back after each one.
 */
#include <gtest/gtest.h>


#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/faders/AUFloatInterpolator.h"
#include "audio/faders/AUXPropertyModifierAction.h"
#include "audio/manager/AUAudioManager.h"
#include "audio/testing/AUTestFixtures.h"
#include "engine/director/GXDirector.h"
#include "engine/timing/GXActionManager.h"
#include "engine/timing/GXScheduler.h"
#include "host/ManualClock.h"

namespace {

class AUFadesTest : public testing::Test {
protected:
    void SetUp() override {
        audio::AudioSession::sharedInstance()->resetForTesting();
        AUAudioManager::configure(AUAudioManager::kModeEffectsAndMusic);
        manager = AUAudioManager::sharedManager();
        host::ManualClock::install();
        director = GXDirector::sharedDirector();
    }
    void TearDown() override {
        // Running actions hold modifiers that retain audio objects, so they go before the audio
        // manager is ended.
        director->actionManager()->removeAllActions();
        director->stopAnimation();
        director->resume();
        director->setAnimationInterval(1.0 / 60);
        host::ManualClock::uninstall();
        AUAudioManager::end();
    }
    // One step of the director's scheduler, which steps the actions first.
    void frame(float dt) { director->scheduler()->update(dt); }

    autest::TempDir dir;
    AUAudioManager* manager = nullptr;
    GXDirector* director = nullptr;
};

TEST_F(AUFadesTest, MusicFadeOutPausesWithTheDirectorAndPausesTheMusicAtTheEnd) {
    const std::string song = autest::writeWav16(dir.file("song.wav"), 2, 44100, autest::squareWave(44100 * 3, 2, 8000, 100));
    manager->playBackgroundMusic(song, true);
    AULongAudioSource* music = manager->backgroundMusic();
    ASSERT_TRUE(music->isPlaying());

    AUXPropertyModifierAction::fadeBackgroundMusic(0.5f, 0.0f, AUFloatInterpolator::kIT_Linear, true);
    EXPECT_EQ(director->actionManager()->numberOfRunningActionsInTarget(music), 1u);
    // The director's own frames, on a display clock the test drives at 60 Hz.
    director->startAnimation();
    host::ManualClock::advance(1);  // the first frame only starts the clock
    // 15 frames at 60 Hz are 0.25 s, half of the 0.5 s fade, so a linear fade from 1 to 0 stands
    // at 0.5.
    host::ManualClock::advance(15);
    EXPECT_NEAR(music->volume(), 0.5f, 1e-3f);

    director->pause();
    // A full second is longer than the 0.25 s left, so a fade that ignored the pause would have
    // finished here.
    host::ManualClock::advance(60);
    EXPECT_NEAR(music->volume(), 0.5f, 1e-3f);
    director->resume();

    // 20 frames are about 0.33 s, enough to pass the end. The volume is then compared exactly,
    // because the last step writes the end value itself rather than a computed one.
    host::ManualClock::advance(20);
    EXPECT_EQ(music->volume(), 0.0f);
    EXPECT_FALSE(music->isPlaying());
    EXPECT_EQ(director->actionManager()->numberOfRunningActionsInTarget(music), 0u);
}

TEST_F(AUFadesTest, EffectFadesStartFromTheCurrentValue) {
    AUSoundEngine* engine = manager->soundEngine();
    const auto samples = autest::squareWave(44100, 1, 8000);
    ASSERT_TRUE(engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100));

    engine->setMasterGain(0.8f);
    AUXPropertyModifierAction::fadeSoundEffects(1.0f, 0.4f, AUFloatInterpolator::kIT_Linear, false);
    auto source = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(source);
    // Set before the fade is requested, since the fade takes its start value from the gain at that
    // moment.
    source->setGain(0.6f);
    ASSERT_TRUE(source->play());
    AUXPropertyModifierAction::fadeSoundEffect(1.0f, 0.0f, AUFloatInterpolator::kIT_Linear, true, source.get());
    AUXPropertyModifierAction::fadeSoundEffect(1.0f, 0.0f, AUFloatInterpolator::kIT_Linear, true, nullptr);

    // A step of zero length leaves both fades at their start, so the next one brings them to t =
    // 0.5: 0.8 - 0.4 * 0.5 = 0.6 for the master gain and 0.6 - 0.6 * 0.5 = 0.3 for the source.
    frame(0.0f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.6f);
    EXPECT_FLOAT_EQ(source->gain(), 0.3f);
    frame(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.4f);
    EXPECT_EQ(source->gain(), 0.0f);
    // The engine's fade was started without shouldStop, so it is the source's own fade that stops
    // it.
    EXPECT_FALSE(source->isPlaying());
}

}  // namespace
