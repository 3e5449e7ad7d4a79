#include "host/movie/MovieSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// The movie's time ran on for two seconds before any sound came: those two seconds are skipped,
// so what comes is heard in its place, not two seconds late.
TEST(MovieSound, TimeWithoutSoundIsSkippedNotHeardLate) {
    auto sound = host::MovieSound::open(44100, 1);
    if (!sound) GTEST_SKIP() << "no sound device";
    std::atomic<double> now = 0;
    sound->setClockForTesting([&] { return now.load(); });
    sound->play();
    now = 2.0;
    const std::vector<int16_t> samples(44100 * 3, 1000);
    const auto appended = std::chrono::steady_clock::now();
    sound->append(samples.data(), 44100 * 3);

    // The feeder skips on its next turn. Without the skip the sound would take 1.5 s of playing
    // to get below 1.5 s ahead; with it, 1 s is left at once, and the device then plays no faster
    // than real time (give or take a block).
    const auto deadline = appended + std::chrono::seconds(5);
    while (sound->secondsAhead() > 1.5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    const double ahead = sound->secondsAhead();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - appended).count();
    EXPECT_LT(ahead, 1.05);
    EXPECT_GT(ahead, 1.0 - elapsed - 0.1);
    EXPECT_NEAR(3.0, sound->seconds(), 0.01);
}

// Sound at a low rate (telephone speech, 8 kHz) that is ready to start plays from the start: it is not
// held back until more than it was ready with has come, meanwhile skipped as time without sound.
TEST(MovieSound, LowRateSoundPlaysAsSoonAsItIsReady) {
    for (int rate : {8000, 11025, 44100}) {
        SCOPED_TRACE(rate);
        auto sound = host::MovieSound::open(rate, 1);
        if (!sound) GTEST_SKIP() << "no sound device";
        // The movie's time stands still: nothing is skipped, only what the device plays goes.
        sound->setClockForTesting([] { return 0.0; });
        const size_t frames = size_t(rate) * 45 / 100;
        const std::vector<int16_t> samples(frames, 1000);
        sound->append(samples.data(), frames);
        ASSERT_TRUE(sound->readyToStart());
        sound->play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (sound->secondsAhead() > 0.3 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_LE(sound->secondsAhead(), 0.3);
    }
}

}  // namespace
