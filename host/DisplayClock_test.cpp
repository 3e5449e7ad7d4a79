/*
 * Exercises the clock's contract twice: with hand-driven refreshes through ManualClock, where
 * counts and timestamps are exact, and with the real RefreshClock on a run loop, where only order
 * and count are checked. The manual tests obtain their clock from DisplayClock::create(), so they
 * also prove that the installed factory is used. They cover the frame interval, stopping,
 * invalidating and replacing a clock during its own tick.
 */
#include "host/DisplayClock.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/thread/RunLoop.h"
#include "host/ManualClock.h"
#include "host/RefreshClock.h"

namespace host {
namespace {

// The factory is process-wide, so it is removed after each test; otherwise the next create() would
// still yield a manual clock.
struct ManualClockTest : ::testing::Test {
    void SetUp() override { ManualClock::install(); }
    void TearDown() override { ManualClock::uninstall(); }
};

TEST_F(ManualClockTest, TicksCarryRefreshTimestampsAtTheFrameInterval) {
    std::vector<double> stamps;
    auto clock = DisplayClock::create([&](double t) { stamps.push_back(t); });
    ASSERT_TRUE(dynamic_cast<ManualClock*>(clock.get()));
    ManualClock::advance(2);  // not started: nothing
    EXPECT_TRUE(stamps.empty());
    const double start = ManualClock::now();

    clock->setFrameInterval(1);
    clock->start();
    ManualClock::advance(3);
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_DOUBLE_EQ(stamps[0], start + 1.0 / 60);
    EXPECT_DOUBLE_EQ(stamps[2], start + 3.0 / 60);
    EXPECT_DOUBLE_EQ(clock->timestamp(), stamps[2]);

    // Every 15th refresh: four frames a second.
    stamps.clear();
    // The last refresh fired and left the count at zero, so 60 refreshes give exactly 60 / 15 = 4
    // ticks.
    clock->setFrameInterval(15);
    ManualClock::advance(60);
    ASSERT_EQ(stamps.size(), 4u);
    EXPECT_NEAR(stamps[1] - stamps[0], 0.25, 1e-9);

    clock->stop();
    ManualClock::advance(30);
    EXPECT_EQ(stamps.size(), 4u);
    clock->setFrameInterval(0);
    EXPECT_EQ(clock->frameInterval(), 1);
}

TEST_F(ManualClockTest, TimestampsMayGoBackwards) {
    std::vector<double> stamps;
    auto clock = DisplayClock::create([&](double t) { stamps.push_back(t); });
    clock->start();
    ManualClock::refreshAt(10);
    ManualClock::refreshAt(9.5);
    EXPECT_EQ(stamps, (std::vector<double>{10, 9.5}));
}

TEST_F(ManualClockTest, InvalidateDropsTheCallbackForGood) {
    int calls = 0;
    auto holder = base::make<base::Object>();
    auto clock = DisplayClock::create([&, holder](double) { ++calls; });
    clock->start();
    clock->invalidate();
    EXPECT_EQ(holder->retainCount(), 1u);  // the callback's capture is gone
    // Starting an invalid clock does nothing, so the two advances below add no calls.
    clock->start();
    ManualClock::advance(2);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(clock->isValid());
    EXPECT_FALSE(clock->isRunning());
}

// The director restarts its clock from inside a tick when it changes the interval.
TEST_F(ManualClockTest, CallbackMayReplaceItsOwnClock) {
    std::vector<std::string> log;
    base::Ref<DisplayClock> clock;
    // Captured by reference so the replacement clock can be given this same function; it must
    // outlive both clocks.
    std::function<void(double)> tick = [&](double) {
        log.push_back("tick");
        if (log.size() == 1) {
            clock->invalidate();
            clock = DisplayClock::create(tick);
            clock->start();
        }
    };
    clock = DisplayClock::create(tick);
    clock->start();
    ManualClock::advance(1);  // the replacement does not see the refresh it was made in
    EXPECT_EQ(log.size(), 1u);
    // The invalidated clock no longer counts as running; only its replacement does.
    EXPECT_EQ(ManualClock::runningCount(), 1);
    ManualClock::advance(1);
    EXPECT_EQ(log.size(), 2u);
}

TEST(RefreshClock, FiresOnTheRunLoopWithMonotonicTimestamps) {
    std::vector<double> stamps;
    auto clock = RefreshClock::create([&](double t) {
        stamps.push_back(t);
        if (stamps.size() == 3) base::RunLoop::current()->stop();
    }, 240);
    EXPECT_DOUBLE_EQ(clock->refreshPeriod(), 1.0 / 240);
    // At 240 Hz, every second refresh means a tick about each 8.3 ms, so three ticks need roughly
    // 25 ms of the five seconds allowed below.
    clock->setFrameInterval(2);
    const double before = RefreshClock::monotonicNow();
    clock->start();
    base::RunLoop::current()->runFor(5);
    ASSERT_EQ(stamps.size(), 3u);
    EXPECT_GT(stamps[0], before);
    EXPECT_LT(stamps[0], stamps[1]);
    EXPECT_LT(stamps[1], stamps[2]);
    clock->invalidate();
    // Long enough for about 12 refreshes, so a clock that was still running would add ticks.
    base::RunLoop::current()->runFor(0.05);
    EXPECT_EQ(stamps.size(), 3u);
}

TEST(RefreshClock, HeadlessRateIsSixty) { EXPECT_EQ(RefreshClock::displayRefreshRate(), 60); }

}  // namespace
}  // namespace host
