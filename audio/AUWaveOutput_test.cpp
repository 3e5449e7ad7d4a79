// What reaches the speakers: each case plays in a child process whose OpenAL
// output is the wave writer, and the parent measures the written file.
#include <AL/al.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/engine/AUSoundEngine.h"
#include "audio/manager/AUAudioManager.h"
#include "audio/testing/AUTestFixtures.h"
#include "base/core/testing/HangBound.h"

namespace {

constexpr int16_t kAmplitude = 16000;  // 0.488 of full scale
constexpr float kFull = kAmplitude / 32768.0f;

void hold(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Plays a 0.3 s square wave with the child's settings, then closes the device once 0.45 s are written.
void playTone(float pan, float gain, bool mute) {
    auto engine = AUSoundEngine::soundEngine();
    ASSERT_TRUE(engine->functioning());
    const auto samples = autest::squareWave(44100 * 3 / 10, 1, kAmplitude);
    ASSERT_TRUE(engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100));
    engine->setMute(mute);
    ASSERT_LT(engine->playSound(0, 0, 1.0f, pan, gain, false), AUSourceMuted);
    ASSERT_TRUE(autest::runMainWhileMixing(engine->openALDevice(), 0.45));
}

#define WAVE_CHILD_ONLY() \
    if (autest::waveChildDir().empty()) GTEST_SKIP() << "runs only as a child of a wave-output test"

TEST(AUWaveChild, LeftAtHalfGain) {
    WAVE_CHILD_ONLY();
    playTone(-1.0f, 0.5f, false);
}
TEST(AUWaveChild, RightAtFullGain) {
    WAVE_CHILD_ONLY();
    playTone(1.0f, 1.0f, false);
}
TEST(AUWaveChild, CentredAtFullGain) {
    WAVE_CHILD_ONLY();
    playTone(0.0f, 1.0f, false);
}
TEST(AUWaveChild, Muted) {
    WAVE_CHILD_ONLY();
    playTone(0.0f, 1.0f, true);
}
// Plays a half-second song (16-bit WAV unless another format is given) through a manager for 0.7 s.
void playSong(float effectsGain, float musicVolume, bool muteOnceStarted,
              int songFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    const std::string song = autest::writeSound(autest::waveChildDir() + "/song", songFormat, 2, 44100,
                                                autest::squareWave(44100 / 2, 2, kAmplitude, 100));
    auto manager = base::make<AUAudioManager>();
    manager->init(AUAudioManager::kModeEffectsAndMusic);
    manager->soundEngine()->setMasterGain(effectsGain);
    manager->backgroundMusic()->setVolume(musicVolume);
    manager->playBackgroundMusic(song, false);
    ASSERT_TRUE(manager->isBackgroundMusicPlaying());
    if (!muteOnceStarted) {
        ASSERT_TRUE(autest::runMainWhileMixing(manager->soundEngine()->openALDevice(), 0.7));
        return;
    }
    manager->setMute(true);
    // The writer mixes on a thread of its own, which a loaded machine may hold back for longer than
    // any fixed wait: mark how much was written when the mute came, then go on until plenty follows.
    const std::string out = autest::waveChildDir() + "/out.wav";
    const uintmax_t mutedAt = std::filesystem::file_size(out);
    std::ofstream(autest::waveChildDir() + "/muted-at") << mutedAt;
    constexpr uintmax_t kPlentyBytes = 48000 * 8 * 4 / 10;  // 0.4 s of stereo floats at the highest usual rate
    const auto deadline = std::chrono::steady_clock::now() + base::testing::kHang;
    while (std::filesystem::file_size(out) < mutedAt + kPlentyBytes) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer stopped writing";
        hold(0.01);
    }
}

// Music keeps its own volume whatever the effects' master gain.
TEST(AUWaveChild, MusicBesideSilencedEffects) {
    WAVE_CHILD_ONLY();
    playSong(0.0f, 0.5f, false);
}
// The manager's mute silences the music too.
TEST(AUWaveChild, MutedManagerSilencesMusic) {
    WAVE_CHILD_ONLY();
    playSong(1.0f, 1.0f, true);
}

// A song of floating-point samples plays at its own level.
TEST(AUWaveChild, FloatSong) {
    WAVE_CHILD_ONLY();
    playSong(1.0f, 1.0f, false, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
}

// How many frames of a finished wave file were written once the file held `bytes`: the file is its
// header, then the frames up to its end.
size_t framesWrittenBefore(const std::string& wav, uintmax_t bytes, const autest::Recording& recording) {
    std::ifstream in(wav, std::ios::binary);
    unsigned char head[36] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const unsigned bitsPerSample = head[34] | head[35] << 8;
    const uintmax_t frameBytes = static_cast<uintmax_t>(recording.channels) * bitsPerSample / 8;
    const uintmax_t frames = recording.samples.size() / static_cast<size_t>(recording.channels);
    const uintmax_t size = std::filesystem::file_size(wav);
    EXPECT_GT(frameBytes, 0u);
    EXPECT_GE(size, 44 + frames * frameBytes) << "a header and the frames";
    if (frameBytes == 0 || size < frames * frameBytes) return 0;
    const uintmax_t headerBytes = size - frames * frameBytes;
    return bytes <= headerBytes ? 0 : static_cast<size_t>((bytes - headerBytes) / frameBytes);
}

autest::Recording record(const char* child, autest::TempDir& dir) {
    EXPECT_TRUE(autest::runWithWaveOutput(child, dir.path().string())) << child;
    return autest::readSound(dir.file("out.wav"));
}

TEST(AUWaveOutput, PanAndGainReachTheChannels) {
    autest::TempDir leftDir, rightDir, centreDir;
    const auto left = record("AUWaveChild.LeftAtHalfGain", leftDir);
    const auto right = record("AUWaveChild.RightAtFullGain", rightDir);
    const auto centre = record("AUWaveChild.CentredAtFullGain", centreDir);
    ASSERT_EQ(left.channels, 2);
    ASSERT_GT(left.samples.size(), 0u);

    // Hard left/right: the far channel hears (almost) nothing.
    EXPECT_NEAR(left.peak(0), 0.5f * kFull, 0.05f);
    EXPECT_LT(left.peak(1), 0.05f * kFull);
    EXPECT_NEAR(right.peak(1), kFull, 0.08f);
    EXPECT_LT(right.peak(0), 0.1f * kFull);
    // Centred: both sides alike.
    EXPECT_GT(centre.peak(0), 0.5f * kFull);
    EXPECT_NEAR(centre.peak(0), centre.peak(1), 0.02f);
}

TEST(AUWaveOutput, MutedOutputIsSilent) {
    autest::TempDir dir;
    const auto muted = record("AUWaveChild.Muted", dir);
    ASSERT_GT(muted.samples.size(), 0u);
    EXPECT_EQ(muted.peak(0), 0.0f);
    EXPECT_EQ(muted.peak(1), 0.0f);
}

TEST(AUWaveOutput, MusicHasItsOwnVolume) {
    autest::TempDir dir, mutedDir;
    const auto music = record("AUWaveChild.MusicBesideSilencedEffects", dir);
    EXPECT_NEAR(music.peak(0), 0.5f * kFull, 0.05f);
    EXPECT_NEAR(music.peak(1), 0.5f * kFull, 0.05f);
    autest::TempDir floatDir;
    const auto floatMusic = record("AUWaveChild.FloatSong", floatDir);
    EXPECT_NEAR(floatMusic.peak(0), kFull, 0.05f);
    const auto muted = record("AUWaveChild.MutedManagerSilencesMusic", mutedDir);
    ASSERT_GT(muted.samples.size(), 0u);
    uintmax_t mutedAtByte = 0;
    ASSERT_TRUE(std::ifstream(mutedDir.file("muted-at")) >> mutedAtByte);
    const size_t mutedAt = framesWrittenBefore(mutedDir.file("out.wav"), mutedAtByte, muted);
    // Only what was mixed or held in the writer's buffer as the mute came may sound; all after is silent.
    const size_t quietFrom = mutedAt + static_cast<size_t>(muted.rate / 10);
    ASSERT_GT(muted.samples.size() / 2, quietFrom + static_cast<size_t>(muted.rate / 5));
    EXPECT_EQ(muted.peak(0, quietFrom), 0.0f);
    EXPECT_EQ(muted.peak(1, quietFrom), 0.0f);
}

}  // namespace
