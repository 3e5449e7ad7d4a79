/*
 * Drives the audio manager with generated sound files and checks what reaches its channels, the
 * audio session and OpenAL. Apart from the two tests of the shared manager, a test makes its own
 * manager, sets up a condition such as other audio, an interruption or an application
 * notification, and reads the outcome back. Playback and callbacks go on while the main loop runs,
 * so tests that wait for them do so through runMainUntil. The session and the shared manager's
 * configured mode outlive a single test, so the fixture resets the one and the last test puts back
 * the other.
 */
#include "audio/manager/AUAudioManager.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <ostream>

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/files/AUAudioFile.h"
#include "audio/testing/AUTestFixtures.h"
#include "host/Application.h"

namespace {

using audio::AudioSession;

class AUAudioManagerTest : public testing::Test {
protected:
    // The session is one object for the whole process, so it is reset on both sides of a test: an
    // interruption or an other-audio setting left behind would change the category and playback
    // the next manager starts with.
    void SetUp() override {
        session()->resetForTesting();
        song = autest::writeMp3(dir.file("song.mp3"), 2, 44100, autest::squareWave(44100 * 2, 2, 8000, 200));
        other = autest::writeCaf16(dir.file("other.caf"), 1, 22050, autest::squareWave(22050, 1, 8000));
    }
    void TearDown() override { session()->resetForTesting(); }

    static AudioSession* session() { return AudioSession::sharedInstance(); }
    // Construction and init are separate steps. Tests hold the result in a local reference, which
    // is let go at the end of the test body and so before TearDown resets the session.
    static base::Ref<AUAudioManager> makeManager(int mode) {
        auto manager = base::make<AUAudioManager>();
        manager->init(mode);
        return manager;
    }

    autest::TempDir dir;
    std::string song, other;
};

// One row of the mode table: mode and otherAudio are the inputs, category and willPlay what is
// expected of them.
struct ModeCase {
    int mode;
    bool otherAudio;
    const char* category;
    bool willPlay;
};

// Printed as raw bytes, the case would show its padding, which holds nothing, and a pointer.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "mode " << c.mode << (c.otherAudio ? " beside other audio" : " alone");
}

// Built on the plain fixture, so the parameterised cases get the same session reset and files.
class AUAudioManagerModes : public AUAudioManagerTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(AUAudioManagerModes, ModeChoosesCategoryAndMusic) {
    const ModeCase& c = GetParam();
    // Set before the manager is made: the category is checked straight after init, with no later
    // call that could correct it.
    session()->setOtherAudioPlaying(c.otherAudio);
    auto manager = makeManager(c.mode);
    // The manager's answer and the session's own value are compared separately, so a category that
    // was chosen but never handed to the session would fail.
    EXPECT_EQ(manager->audioSessionCategory(), c.category);
    EXPECT_EQ(session()->category(), c.category);
    EXPECT_EQ(manager->willPlayBackgroundMusic(), c.willPlay);
    EXPECT_FALSE(session()->isActive());  // creating the manager does not activate the session
}

// Mode 1 plays even beside other audio, while mode 2 gives way: alone it yields SoloAmbient with
// music, beside other audio Ambient without. Mode 7 is expected to match mode 2 in both
// situations.
INSTANTIATE_TEST_SUITE_P(
    Table, AUAudioManagerModes,
    testing::Values(ModeCase{0, false, "Ambient", false}, ModeCase{1, true, "SoloAmbient", true},
                    ModeCase{2, false, "SoloAmbient", true}, ModeCase{2, true, "Ambient", false},
                    ModeCase{3, true, "Playback", true}, ModeCase{4, false, "PlayAndRecord", true},
                    ModeCase{7, true, "Ambient", false}, ModeCase{7, false, "SoloAmbient", true}));

TEST_F(AUAudioManagerTest, MusicPlaysOnlyWhenAllowedAndNotMuted) {
    session()->setOtherAudioPlaying(true);
    // With other audio playing, this mode still loads the song and keeps a player for it, so only
    // isPlaying shows that the start was held back.
    auto polite = makeManager(AUAudioManager::kModeMusicUnlessOtherAudio);
    polite->playBackgroundMusic(song, true);
    EXPECT_EQ(polite->backgroundMusic()->state(), AULongAudioSource::kLoaded);
    EXPECT_TRUE(polite->backgroundMusic()->audioSourcePlayer());
    EXPECT_FALSE(polite->isBackgroundMusicPlaying());
    // Let go first, so that the next manager does not share the session and OpenAL with this one.
    polite.reset();

    // Other audio is still reported as playing, which this mode disregards: from here on only mute
    // keeps the music quiet.
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->setMute(true);
    EXPECT_TRUE(manager->soundEngine()->mute());
    EXPECT_TRUE(manager->backgroundMusic()->mute());
    manager->playBackgroundMusic(song, true);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());

    // Playing while muted loaded the song without starting it, so after unmuting a resume is
    // enough and no second load is needed.
    manager->setMute(false);
    manager->resumeBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    // The loop flag passed to playBackgroundMusic arrives at the channel as -1, repeating without
    // end.
    EXPECT_EQ(manager->backgroundMusic()->numberOfLoops(), -1);
    manager->pauseBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, SameFileAgainRewindsTheSamePlayer) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->playBackgroundMusic(song, false);
    audio::MusicPlayer* player = manager->backgroundMusic()->audioSourcePlayer();
    ASSERT_TRUE(player);
    // Waits until the song is past 0.15 s, so that a position under 0.1 s further down can only
    // come from a rewind.
    ASSERT_TRUE(autest::runMainUntil([&] { return player->currentTime() > 0.15; }));

    // The device is held while the song starts again: a loaded machine may take longer than a tenth of a second
    // from the start to the look at where it stands, and the song would have played on meanwhile.
    ASSERT_TRUE(manager->soundEngine()->setDevicePaused(true));
    manager->playBackgroundMusic(song, false);
    // The same pointer shows that the load kept its player and rewound it; opening the file again
    // would have made another.
    EXPECT_EQ(manager->backgroundMusic()->audioSourcePlayer(), player);
    EXPECT_LT(player->currentTime(), 0.1);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    ASSERT_TRUE(manager->soundEngine()->setDevicePaused(false));

    manager->playBackgroundMusic(other, false);
    // The first player has been released and a new one may be given its address, so the change of
    // song is judged by the path and not by comparing pointers.
    EXPECT_NE(manager->backgroundMusic()->audioSourcePlayer(), nullptr);
    EXPECT_EQ(manager->backgroundMusic()->audioSourceFilePath(), other);
}

TEST_F(AUAudioManagerTest, MissingMusicLeavesALoadedChannelThatDoesNothing) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->playBackgroundMusic(dir.file("missing.mp3"), true);
    AULongAudioSource* music = manager->backgroundMusic();
    EXPECT_EQ(music->state(), AULongAudioSource::kLoaded);
    EXPECT_FALSE(music->audioSourcePlayer());
    // With no player to pass it to, the volume is still stored in the channel, which is why it
    // reads back as 0.5 below.
    music->setVolume(0.5f);
    manager->pauseBackgroundMusic();
    manager->rewindBackgroundMusic();
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_FLOAT_EQ(music->volume(), 0.5f);

    // Once the file is there, loading the same name again opens it.
    std::filesystem::copy_file(song, dir.file("missing.mp3"));
    // The path equals the one already stored, but load takes its rewind shortcut only when a
    // player exists, so this call opens the file.
    manager->playBackgroundMusic(dir.file("missing.mp3"), true);
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, MusicThatDecodesToNothingNeverPlays) {
    // An MP3 whose header promises a second of sound while every frame after it is zeros.
    std::string bytes;
    {
        std::ifstream in(song, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The fill below starts at byte 600, so the file must reach well beyond that for the start to
    // survive and the rest to be wiped.
    ASSERT_GT(bytes.size(), 2000u);
    std::fill(bytes.begin() + 600, bytes.end(), '\0');
    const std::string broken = dir.file("broken.mp3");
    std::ofstream(broken, std::ios::binary) << bytes;
    // Checks the premise: if any sound could still be decoded, the expectations below would test
    // something else.
    ASSERT_FALSE(AUGetAudioDataConverted(broken));  // not one frame decodes

    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    for (int i = 0; i < 2; ++i) {  // the second time rewinds the same player
        manager->playBackgroundMusic(broken, true);
        EXPECT_FALSE(manager->isBackgroundMusicPlaying()) << i;
    }
    // Resuming reaches the player without passing through load, so it is a route of its own that
    // must stay quiet too.
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, FinishedMusicCallsTheCompletionListener) {
    // The listener is a plain object with a member function. It is declared before the manager, so
    // it is destroyed after the manager's reference has gone and the manager is not left with a
    // dangling pointer.
    struct Listener {
        int calls = 0;
        void done() { ++calls; }
    } listener;
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->setBackgroundMusicCompletionListener(&listener, &Listener::done);
    // 2205 frames at 22050 Hz last 0.1 s, short enough to wait for the natural end.
    const std::string blip = autest::writeWav16(dir.file("blip.wav"), 1, 22050, autest::squareWave(2205, 1, 8000));
    // The same sound under a second name: loading a different path makes a new player instead of
    // rewinding the one that has just finished.
    std::filesystem::copy_file(blip, dir.file("shortloop.wav"));
    manager->playBackgroundMusic(blip, false);
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(autest::runMainUntil([&] { return listener.calls == 1; }));
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // A song that has run out stands at its start again, not at its end.
    EXPECT_LT(manager->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.01);

    // Looped, the same short song never finishes, though the player read all of it before it knew.
    manager->playBackgroundMusic(dir.file("shortloop.wav"), true);
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());
    // The count is already 1 from the first song, so a second call would make it 2. One second is
    // room for about ten rounds of the 0.1 s sound, and the wait is expected to run out.
    EXPECT_FALSE(autest::runMainUntil([&] { return listener.calls > 1; }, 1.0));
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, InterruptionDetachesTheContextAndResumingRestoresIt) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    // Activated explicitly, because making a manager does not do it. This is the leading true in
    // the list of requests checked below.
    ASSERT_TRUE(manager->audioSessionSetActive(true));
    manager->playBackgroundMusic(song, true);
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());

    session()->simulateInterruptionBegan();
    session()->simulateInterruptionBegan();  // deactivates once only
    EXPECT_TRUE(manager->interrupted());
    // One true from the activation and one false from the first interruption; the repeated one
    // adds no entry.
    EXPECT_EQ(session()->activationRequests(), (std::vector<bool>{true, false}));
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());

    // Ending without the option to resume changes nothing.
    session()->simulateInterruptionEnded(false);
    EXPECT_TRUE(manager->interrupted());
    EXPECT_FALSE(session()->isActive());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);

    // Only this ending brings everything back: the session is active, the engine's context is
    // current and the music plays.
    session()->simulateInterruptionEnded(true);
    EXPECT_FALSE(manager->interrupted());
    EXPECT_TRUE(session()->isActive());
    EXPECT_EQ(alcGetCurrentContext(), manager->soundEngine()->openALContext());
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, InterruptedMusicStaysQuietWhenMusicIsNotWanted) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->playBackgroundMusic(song, true);
    // A channel that is not background music is the counterpart here, as its return after an
    // interruption does not depend on whether music is wanted.
    auto effects = manager->audioSourceLoad(other, AUAudioManager::kChannelOther);
    effects->play();
    session()->simulateInterruptionBegan();
    session()->setOtherAudioPlaying(true);
    // Changed in the middle of the interruption: whether music may play is asked when it ends, so
    // the song that was playing when it began does not come back.
    manager->setMode(AUAudioManager::kModeMusicUnlessOtherAudio);
    session()->simulateInterruptionEnded(true);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(effects->isPlaying());  // the other channel plays again

    // Nor does a channel disabled during the interruption.
    session()->simulateInterruptionBegan();
    // Disabling pauses and rewinds the channel, and its play call then returns at once, so the end
    // of the interruption cannot start it.
    manager->setEnabled(false);
    session()->simulateInterruptionEnded(true);
    EXPECT_FALSE(effects->isPlaying());
}

TEST_F(AUAudioManagerTest, MusicStoppedOrPausedDuringAnInterruptionStaysQuietAfterIt) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    // A song faded out and stopped (or paused) while a call held the sound: the call's end must not
    // start it again.
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "paused");
        manager->playBackgroundMusic(song, true);
        ASSERT_TRUE(manager->isBackgroundMusicPlaying());
        session()->simulateInterruptionBegan();
        stop ? manager->stopBackgroundMusic() : manager->pauseBackgroundMusic();
        session()->simulateInterruptionEnded(true);
        EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    }
}

// While an interruption holds the sound no context is current, yet the effects volume set or muted meanwhile
// is the one heard after it.
TEST_F(AUAudioManagerTest, EffectsVolumeSetOrMutedDuringAnInterruptionHoldsAfterIt) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    AUSoundEngine* engine = manager->soundEngine();
    // Reads the listener gain of whichever context is current, so it is called only after an
    // interruption has ended. It starts at -1, which no gain can be, so a read that wrote nothing
    // would fail the comparison.
    const auto heard = [] {
        ALfloat gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        return gain;
    };
    engine->setMasterGain(0.5f);
    session()->simulateInterruptionBegan();
    manager->setMute(true);
    // Muting leaves the stored gain alone: masterGain stays 0.5 while the listener gets 0, and
    // unmuting can therefore restore 0.5 without being told the value.
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    session()->simulateInterruptionEnded(true);
    EXPECT_FLOAT_EQ(heard(), 0.0f);
    manager->setMute(false);
    EXPECT_FLOAT_EQ(heard(), 0.5f);

    session()->simulateInterruptionBegan();
    // This time the gain itself changes with no context to take it, so it has to be kept and
    // applied when the context returns.
    engine->setMasterGain(0.3f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.3f);
    session()->simulateInterruptionEnded(true);
    EXPECT_FLOAT_EQ(heard(), 0.3f);
}

// A group that waits for a quiet source judges its sources by the engine's own context, also while an
// interruption leaves none current: read nowhere, a playing source looked quiet, was lent, and its sound was cut off.
TEST_F(AUAudioManagerTest, ANonInterruptibleGroupLendsNoPlayingSourceDuringAnInterruption) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    AUSoundEngine* engine = manager->soundEngine();
    // Five seconds of mono sound, 220500 samples, so neither source can run out by itself before
    // its state is read at the end.
    const auto samples = autest::squareWave(44100 * 5, 1, 8000);
    // The size is given in bytes: two for each 16-bit sample, 441000 here.
    ASSERT_TRUE(engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100));
    // Group 0 gets just two sources, so the two sounds below occupy all of it and a further
    // request finds none quiet.
    ASSERT_TRUE(engine->defineSourceGroups({2, 30}));
    engine->setSourceGroupNonInterruptible(0, true);
    const ALuint sounds[] = {engine->playSound(0, 0, 1, 0, 1, false), engine->playSound(0, 0, 1, 0, 1, false)};
    // Results from AUSourceMuted upwards are codes and not sources, so a value below it shows that
    // the sound really got one.
    for (const ALuint s : sounds) ASSERT_LT(s, AUSourceMuted);

    session()->simulateInterruptionBegan();
    ASSERT_EQ(alcGetCurrentContext(), nullptr);
    // Both sources are busy, so a group that may not interrupt has nothing to lend and the answer
    // must be null.
    EXPECT_FALSE(engine->soundSourceForSound(0, 0));
    // The context has to be current again before the source states can be read below.
    session()->simulateInterruptionEnded(true);
    for (const ALuint s : sounds) {
        ALint state = 0;
        alGetSourcei(s, AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, AL_PLAYING) << s;
    }
}

TEST_F(AUAudioManagerTest, RefusedActivationIsRetriedWithoutBlocking) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    session()->simulateInterruptionBegan();
    session()->failNextActivations(2);
    session()->simulateInterruptionEnded(true);
    // The call returned with the session still inactive, which shows that it did not wait for the
    // retries.
    EXPECT_FALSE(session()->isActive());
    // The context comes back although the session refused, so the engine can be used while the
    // retries go on.
    EXPECT_EQ(alcGetCurrentContext(), manager->soundEngine()->openALContext());
    EXPECT_TRUE(autest::runMainUntil([&] { return session()->isActive(); }));
    // Counts the requests to activate: two refused and a third that succeeded. Requests to
    // deactivate are false and are left out.
    EXPECT_EQ(std::count(session()->activationRequests().begin(), session()->activationRequests().end(), true), 3);
}

TEST_F(AUAudioManagerTest, LostContextDuringAnInterruptionResumes) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    AUSoundEngine* engine = manager->soundEngine();
    const auto samples = autest::squareWave(4410, 1, 8000);
    // 4410 mono samples of two bytes each make 8820 bytes, a tenth of a second at 44100 Hz.
    ASSERT_TRUE(engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, 8820, 44100));
    session()->simulateInterruptionBegan();
    // No context is current, so this sound is lost, but the failure itself makes the manager end
    // its interruption without any such message from the session.
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), AUSourceNone);  // announces the lost context
    EXPECT_FALSE(manager->interrupted());
    EXPECT_EQ(alcGetCurrentContext(), engine->openALContext());
    // The same call now gets a source, so only the sound that discovered the loss was given up.
    EXPECT_LT(engine->playSound(0, 0, 1, 0, 1, false), AUSourceMuted);
}

TEST_F(AUAudioManagerTest, ResignAndBecomeActiveResumeWhatWasPlaying) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    // The second argument leaves the application's notifications unobserved, so the test calls the
    // two life cycle methods itself.
    manager->setResignBehavior(AUAudioManager::kResignStopAndResume, false);
    manager->playBackgroundMusic(song, true);
    // Playing past 0.1 s first makes the saved position distinguishable from its initial 0.
    ASSERT_TRUE(autest::runMainUntil([&] { return manager->backgroundMusic()->audioSourcePlayer()->currentTime() > 0.1; }));

    manager->applicationWillResignActive();
    EXPECT_EQ(session()->category(), "Ambient");
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_TRUE(manager->backgroundMusic()->systemPaused);
    EXPECT_GT(manager->backgroundMusic()->systemPauseLocation, 0.1);
    // Nothing was playing on this channel, so it is not marked, and coming back has no reason to
    // start it.
    EXPECT_FALSE(manager->audioSourceForChannel(1)->systemPaused);

    manager->applicationDidBecomeActive();
    EXPECT_EQ(session()->category(), "SoloAmbient");
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
    // The mark is cleared when play starts the channel, so a later return does not act on an old
    // pause.
    EXPECT_FALSE(manager->backgroundMusic()->systemPaused);
}

TEST_F(AUAudioManagerTest, AutoHandledLifeCycleFollowsTheApplication) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->setResignBehavior(AUAudioManager::kResignStop, true);
    manager->setResignBehavior(AUAudioManager::kResignStop, true);  // observes once
    manager->playBackgroundMusic(song, true);
    // The notifications are posted here in the application's place; the manager hears them because
    // it was told to handle the life cycle itself.
    auto* center = base::NotificationCenter::defaultCenter();
    center->postNotificationName(std::string(host::UIApplicationWillResignActiveNotification), nullptr);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    EXPECT_EQ(session()->category(), "Ambient");
    center->postNotificationName(std::string(host::UIApplicationDidBecomeActiveNotification), nullptr);
    EXPECT_EQ(session()->category(), "SoloAmbient");
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());  // stopping does not resume

    // Started by hand, since this behaviour does not resume; without it the termination below
    // would have nothing to stop.
    manager->resumeBackgroundMusic();
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());
    center->postNotificationName(std::string(host::UIApplicationWillTerminateNotification), nullptr);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, NothingSoundsWhileTheApplicationIsInTheBackground) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    AUSoundEngine* engine = manager->soundEngine();
    const auto blip = autest::squareWave(2205, 1, 8000);  // 0.05 s
    ASSERT_TRUE(engine->loadBufferFromData(0, blip.data(), AL_FORMAT_MONO16, blip.size() * 2, 44100));
    manager->playBackgroundMusic(song, true);
    audio::MusicPlayer* player = manager->backgroundMusic()->audioSourcePlayer();
    ASSERT_TRUE(autest::runMainUntil([&] { return player->currentTime() > 0.05; }));
    // The state starts at 0, so if the query writes nothing the source counts as not playing.
    auto isPlaying = [](ALuint source) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    };

    auto* center = base::NotificationCenter::defaultCenter();
    center->postNotificationName(std::string(host::UIApplicationDidEnterBackgroundNotification), nullptr);
    EXPECT_TRUE(engine->devicePaused());
    // Started while the device is held: the call still gets a source, but no sound may advance on
    // it.
    const ALuint effect = engine->playSound(0, 0, 1, 0, 1, false);
    ASSERT_LT(effect, AUSourceMuted);
    const double musicAt = player->currentTime();
    // The condition is never true, so the full 0.3 s passes. A running device would have finished
    // the 0.05 s effect six times over and moved the song on.
    autest::runMainUntil([] { return false; }, 0.3);
    EXPECT_TRUE(isPlaying(effect));  // held where it started
    EXPECT_DOUBLE_EQ(player->currentTime(), musicAt);

    center->postNotificationName(std::string(host::UIApplicationWillEnterForegroundNotification), nullptr);
    EXPECT_FALSE(engine->devicePaused());
    // Waits for both signs that the device runs again: the effect reaches its end and the song
    // moves past where it was held.
    EXPECT_TRUE(autest::runMainUntil([&] { return !isPlaying(effect) && player->currentTime() > musicAt; }));
}

TEST_F(AUAudioManagerTest, DisablingPausesAndRewindsTheChannels) {
    auto manager = makeManager(AUAudioManager::kModeEffectsAndMusic);
    manager->playBackgroundMusic(song, true);
    ASSERT_TRUE(autest::runMainUntil([&] { return manager->backgroundMusic()->audioSourcePlayer()->currentTime() > 0.1; }));
    manager->setEnabled(false);
    EXPECT_FALSE(manager->soundEngine()->enabled());
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // Disabling does more than pause: the song, which had passed 0.1 s, is back at its start.
    EXPECT_LT(manager->backgroundMusic()->audioSourcePlayer()->currentTime(), 0.01);
    // Called on the channel directly, so the refusal is the channel's own and does not rely on the
    // manager's music calls.
    manager->backgroundMusic()->play();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    // Resuming is playing: a disabled channel stays quiet, also for the music calls.
    manager->backgroundMusic()->resume();
    manager->resumeBackgroundMusic();
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->setEnabled(true);
    // Enabling a channel only lifts the block. The player was paused by disabling, so it needs
    // this call to sound again.
    manager->resumeBackgroundMusic();
    EXPECT_TRUE(manager->isBackgroundMusicPlaying());
}

TEST_F(AUAudioManagerTest, SharedManagerIsAnnouncedOnceAndEnds) {
    std::atomic<int> posts{0};  // the asynchronous creation posts from its own thread
    // The block captures a local counter by reference, so the token is kept and the observer
    // removed before the test returns.
    auto token = base::NotificationCenter::defaultCenter()->addObserverForName(
        kAUN_AudioManagerInitialised, nullptr, nullptr, [&](base::Notification*) { ++posts; });
    // The mode is set beforehand because sharedManager takes no arguments and makes the manager on
    // its first call.
    AUAudioManager::configure(AUAudioManager::kModeEffectsOnly);
    AUAudioManager* manager = AUAudioManager::sharedManager();
    EXPECT_EQ(AUAudioManager::sharedManager(), manager);
    EXPECT_EQ(AUAudioManager::sharedManagerState(), AUAudioManager::kStateCreated);
    EXPECT_EQ(manager->mode(), AUAudioManager::kModeEffectsOnly);
    EXPECT_EQ(posts, 1);
    AUAudioManager::end();
    EXPECT_EQ(AUAudioManager::sharedManagerState(), AUAudioManager::kStateNotCreated);

    AUAudioManager::initAsynchronously(AUAudioManager::kModePlayback);
    AUAudioManager::initAsynchronously(AUAudioManager::kModeEffectsOnly);  // already under way: ignored
    // The creating thread may or may not have finished by now, so the test only rules out that
    // nothing has begun.
    EXPECT_NE(AUAudioManager::sharedManagerState(), AUAudioManager::kStateNotCreated);
    EXPECT_TRUE(autest::runMainUntil([&] { return posts == 2; }));
    // The mode of the first request stands, which shows that the second one changed nothing while
    // creation was under way.
    EXPECT_EQ(AUAudioManager::sharedManager()->mode(), AUAudioManager::kModePlayback);
    // A manager already exists, so this request makes none and the count stays at 2.
    AUAudioManager::initAsynchronously(AUAudioManager::kModeEffectsOnly);
    EXPECT_EQ(posts, 2);
    AUAudioManager::end();
    base::NotificationCenter::defaultCenter()->removeObserver(token.get());
}

TEST_F(AUAudioManagerTest, ARestartComesUpInTheConfiguredMode) {
    AUAudioManager::configure(AUAudioManager::kModeEffectsOnly);
    // The second round follows an end without another configure, so it shows that the configured
    // mode outlives the manager it was set for.
    for (int start = 0; start < 2; ++start) {
        AUAudioManager* manager = AUAudioManager::sharedManager();
        EXPECT_EQ(manager->mode(), AUAudioManager::kModeEffectsOnly) << start;
        EXPECT_FALSE(manager->willPlayBackgroundMusic()) << start;
        AUAudioManager::end();
    }
    // As a background start does, which configures its own.
    AUAudioManager::initAsynchronously(AUAudioManager::kModePlayback);
    ASSERT_TRUE(autest::runMainUntil([] { return AUAudioManager::sharedManagerState() == AUAudioManager::kStateCreated; }));
    AUAudioManager::end();
    // This manager is made anew by sharedManager, yet has the mode given to the asynchronous start
    // and not the earlier configured one.
    EXPECT_EQ(AUAudioManager::sharedManager()->mode(), AUAudioManager::kModePlayback);
    AUAudioManager::end();
    AUAudioManager::configure(AUAudioManager::kModeMusicUnlessOtherAudio);  // the default, for the tests after
}

}  // namespace
