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
    sound->append(samples.data(), 44100 * 3);

    // The skip takes the sound from 3 s ahead to 1 s at once; playing alone would take 1.5 s to get
    // below 1.5 s, and would be just below it then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sound->secondsAhead() > 1.5 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_LT(sound->secondsAhead(), 1.05);
    EXPECT_GT(sound->secondsAhead(), 0.3);  // and only the time without sound was skipped
    EXPECT_NEAR(3.0, sound->seconds(), 0.01);
}

}  // namespace
