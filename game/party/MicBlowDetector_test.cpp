#include "game/party/MicBlowDetector.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/timing/GXScheduler.h"

namespace {

class SteadyMicrophone : public MicrophoneLevel {
public:
    explicit SteadyMicrophone(float decibels) : decibels(decibels) {}
    float peakPowerDecibels() override { return decibels; }
    float decibels;
};

// The ticks (1-based) on which a detector at threshold blows within ticks of a steady level.
std::vector<int> blowTicks(float decibels, float threshold, int ticks) {
    setMicrophoneForTesting(std::make_shared<SteadyMicrophone>(decibels));
    auto detector = MicBlowDetector::detector();
    detector->setThreshold(threshold);
    std::vector<int> blows;
    int tick = 0;
    detector->setOnBlow([&] { blows.push_back(tick); });
    detector->start();
    for (tick = 1; tick <= ticks; ++tick) detector->listenForBlow(MicBlowDetector::kTickSeconds);
    detector->stop();
    setMicrophoneForTesting(nullptr);
    return blows;
}

TEST(MicBlowDetectorTest, SmoothedLevelPassesTheThresholdAfterTheBuildUpAndStartsAgainFromSilence) {
    struct Case {
        float decibels;
        float threshold;
        std::vector<int> blows;
    };
    const Case cases[] = {
        {-160.0f, 0.95f, {}},         // silence never blows
        {0.0f, 0.95f, {59, 118}},     // 1 − 0.95ⁿ first passes 0.95 at n = 59, then the full build-up again
        {0.0f, 0.5f, {14, 28, 42, 56, 70, 84, 98, 112}},  // the candles' threshold: every 0.42 s
        {-7.0f, 0.5f, {}},            // below half scale never gets past one half
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blowTicks(c.decibels, c.threshold, 120), c.blows) << c.decibels << " dB at " << c.threshold;
    }
}

TEST(MicBlowDetectorTest, FramesOfASixtiethOfASecondKeepTheTicksThirtyThreeTimesASecond) {
    setMicrophoneForTesting(std::make_shared<SteadyMicrophone>(0.0f));
    auto detector = MicBlowDetector::detector();
    detector->setThreshold(0.5f);
    std::vector<int> blowFrames;
    int frame = 0;
    detector->setOnBlow([&] { blowFrames.push_back(frame); });
    detector->start();
    GXScheduler* scheduler = GXScheduler::sharedScheduler();
    scheduler->update(1.0f / 60);  // the first frame starts the timer
    for (frame = 1; frame <= 180; ++frame) scheduler->update(1.0f / 60);
    // A full-scale blow passes one half every 14 ticks of 0.03 s: first at 0.42 s (the 26th frame),
    // seven times in the 3 s of 99 ticks.
    ASSERT_EQ(blowFrames.size(), 7u);
    EXPECT_EQ(blowFrames.front(), 26);
    // A frame after a stall of a second is one tick, not 33 of the same reading.
    const double before = detector->lowPassResults();
    scheduler->update(1.0f);
    EXPECT_NEAR(detector->lowPassResults(), 0.05 + 0.95 * before, 1e-9);
    detector->stop();
    setMicrophoneForTesting(nullptr);
}

TEST(MicBlowDetectorTest, PeakOfSamplesInDecibelsAtFullScale) {
    const short full[] = {0, -32767, 100};
    const short half[] = {16384, -200};
    const short quiet[] = {0, 0};
    EXPECT_NEAR(peakDecibelsOfSamples(full, 3), 0.0f, 1e-4);
    EXPECT_NEAR(peakDecibelsOfSamples(half, 2), -6.02f, 0.01);
    EXPECT_EQ(peakDecibelsOfSamples(quiet, 2), MicrophoneLevel::kSilenceDecibels);
    EXPECT_EQ(peakDecibelsOfSamples(nullptr, 0), MicrophoneLevel::kSilenceDecibels);
}

}  // namespace
