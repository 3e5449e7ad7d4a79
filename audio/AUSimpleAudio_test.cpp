/*
 * Drives the facade with real sound files in a temporary folder that stands in for the main
 * bundle. Each test gets a new shared instance from SetUp() and ends it in TearDown(), so buffer
 * ids, flags and volumes start afresh. Effects are judged by the returned id, where a value below
 * AUSourceMuted counts as a source that plays. The state behind the facade is read through its
 * manager, engine and buffer manager.
 */
#include "audio/AUSimpleAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "audio/engine/AUBufferManager.h"
#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/manager/AUAudioManager.h"
#include "audio/testing/AUTestFixtures.h"
#include "base/core/NotificationCenter.h"
#include "base/fs/Bundle.h"

namespace {

class AUSimpleAudioTest : public testing::Test {
protected:
    void SetUp() override {
        // Set first, so the bare file names used in the tests resolve to this folder.
        base::Bundle::setMainBundlePath(dir.path());
        // Both sounds last 2205 / 22050 = 0.1 s; this one is mono and the next stereo.
        autest::writeCaf16(dir.file("pop.caf"), 1, 22050, autest::squareWave(2205, 1, 8000));
        autest::writeWav16(dir.file("bite.wav"), 2, 22050, autest::squareWave(2205, 2, 8000));
        audio = AUSimpleAudio::sharedEngine();
    }
    void TearDown() override {
        AUSimpleAudio::end();
        base::Bundle::setMainBundlePath({});
    }

    autest::TempDir dir;
    // Borrowed; a test that calls end() has to fetch it again.
    AUSimpleAudio* audio = nullptr;
};

TEST_F(AUSimpleAudioTest, ObserverOfTheManagersStartMayAskForTheFacade) {
    // SetUp() has already made the manager, so it is ended here to make its start, and the
    // notification, happen again.
    AUSimpleAudio::end();
    // Atomic because the observer may run on the thread started below.
    std::atomic<AUSimpleAudio*> seen = nullptr;
    auto token = base::NotificationCenter::defaultCenter()->addObserverForName(
        kAUN_AudioManagerInitialised, nullptr, nullptr,
        [&](base::Notification*) { seen = AUSimpleAudio::sharedEngine(); });
    // On a thread of its own, so that a deadlock fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<AUSimpleAudio*>>();
    // The thread shares ownership of the promise, so it can still set the value if the assertion
    // below has already ended the test.
    std::thread([done] { done->set_value(AUSimpleAudio::sharedEngine()); }).detach();
    auto answer = done->get_future();
    ASSERT_EQ(answer.wait_for(base::testing::kHang), std::future_status::ready) << "the facade never came";
    audio = answer.get();
    // The observer's call makes the facade while the manager starts; the outer call then takes the
    // lock and finds that same one.
    EXPECT_EQ(seen.load(), audio);
    base::NotificationCenter::defaultCenter()->removeObserver(token.get());
}

TEST_F(AUSimpleAudioTest, PlaysEffectsByResourceName) {
    EXPECT_EQ(AUSimpleAudio::sharedEngine(), audio);
    const ALuint first = audio->playEffect("pop.caf");
    EXPECT_LT(first, AUSourceMuted);
    // With false this only looks the name up, so it shows the id that playing gave the file: 0,
    // the first.
    const int soundId = audio->bufferManager()->bufferForFile("pop.caf", false);
    EXPECT_EQ(soundId, 0);

    // Loaded once: the second play finds the buffer even with the file gone.
    std::filesystem::remove(dir.file("pop.caf"));
    EXPECT_LT(audio->playEffect("pop.caf", 1.2f, -0.5f, 0.8f), AUSourceMuted);
    EXPECT_EQ(audio->bufferManager()->bufferForFile("pop.caf", false), soundId);
    audio->stopEffect(first);

    // The failed load gives -1 inside playEffect(), which turns it into AUSourceMuted.
    EXPECT_EQ(audio->playEffect("missing.caf"), AUSourceMuted);
    audio->stopEffect(AUSourceMuted);
    audio->stopEffect(AUSourceNone);
    EXPECT_LT(audio->playEffect("bite.wav"), AUSourceMuted);
}

TEST_F(AUSimpleAudioTest, UnloadedEffectLoadsAgainUnderItsOldId) {
    audio->preloadEffect("pop.caf");
    audio->preloadEffect("bite.wav");
    // Ids follow the order of loading: pop.caf took 0, so bite.wav has 1.
    EXPECT_EQ(audio->bufferManager()->bufferForFile("bite.wav", false), 1);
    audio->unloadEffect("bite.wav");
    // A lookup that may not load answers -1 once the buffer is released.
    EXPECT_EQ(audio->bufferManager()->bufferForFile("bite.wav", false), -1);
    EXPECT_LT(audio->playEffect("bite.wav"), AUSourceMuted);
    // Played again, the file returns to 1 rather than taking a new id.
    EXPECT_EQ(audio->bufferManager()->bufferForFile("bite.wav", false), 1);
}

TEST_F(AUSimpleAudioTest, MuteAndEnableOnlyActOnAChange) {
    AUAudioManager* manager = audio->audioManager();
    // Muted behind the facade's back, so that the two flags differ.
    manager->setMute(true);
    audio->setMute(false);  // the facade's own value is already false
    EXPECT_TRUE(manager->mute());
    // Now both calls are changes, so both reach the manager and the second clears its mute.
    audio->setMute(true);
    audio->setMute(false);
    EXPECT_FALSE(manager->mute());
    EXPECT_FALSE(audio->soundEngine()->mute());

    audio->setEnabled(false);
    EXPECT_FALSE(manager->enabled());
    // The file exists, so the sentinel here comes from being disabled, not from a failed load.
    EXPECT_EQ(audio->playEffect("pop.caf"), AUSourceMuted);
    audio->setEnabled(true);
    EXPECT_LT(audio->playEffect("pop.caf"), AUSourceMuted);
}

TEST_F(AUSimpleAudioTest, VolumesReachMusicAndEffects) {
    audio->setBackgroundMusicVolume(0.25f);
    EXPECT_FLOAT_EQ(audio->audioManager()->backgroundMusic()->volume(), 0.25f);
    EXPECT_FLOAT_EQ(audio->backgroundMusicVolume(), 0.25f);
    audio->setEffectsVolume(0.6f);
    EXPECT_FLOAT_EQ(audio->soundEngine()->masterGain(), 0.6f);
    EXPECT_FLOAT_EQ(audio->effectsVolume(), 0.6f);
}

TEST_F(AUSimpleAudioTest, LendsLoopingSources) {
    auto source = audio->soundSourceForFile("pop.caf");
    ASSERT_TRUE(source);
    // Without looping the 0.1 s sound could end before isPlaying() is asked.
    source->setLooping(true);
    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FALSE(audio->soundSourceForFile("missing.caf"));
}

TEST_F(AUSimpleAudioTest, BackgroundMusicFromTheResources) {
    autest::writeMp3(dir.file("happybirthday.mp3"), 2, 44100, autest::squareWave(44100, 2, 8000, 200));
    audio->playBackgroundMusic("happybirthday.mp3");
    // The two answers are compared with each other, so the check holds whether or not music may
    // play.
    EXPECT_EQ(audio->isBackgroundMusicPlaying(), audio->willPlayBackgroundMusic());
    // The one-argument call passes loop as true, which the music channel holds as -1.
    EXPECT_EQ(audio->audioManager()->backgroundMusic()->numberOfLoops(), -1);
    audio->pauseBackgroundMusic();
    EXPECT_FALSE(audio->isBackgroundMusicPlaying());
}

}  // namespace
