/*
 * Checks the text of a fresh timer, the arithmetic of timed calls and the registry's handling of
 * names. Assertions on measured times compare the recorded values with each other, since real
 * durations vary from run to run. All tests share the process-wide profiler, which the fixture
 * empties after each one.
 */
#include "engine/director/GXProfiler.h"

#include <gtest/gtest.h>

#include "base/text/Log.h"

namespace {

class GXProfilerTest : public ::testing::Test {
protected:
    void TearDown() override { GXProfiler::sharedProfiler()->releaseAllTimers(); }
};

TEST_F(GXProfilerTest, FreshTimerPrintsItsStartingValues)
{
    GXProfilingTimer* timer = GXProfiler::sharedProfiler()->createAndAddTimerWithName("draw");
    EXPECT_EQ(timer->description(),
              "draw ::\tavg: 0.000000ms,\tmin: 10000.000000ms,\tmax: 0.000000ms,\ttotal: 0.00s,\tnr calls: 0");
}

TEST_F(GXProfilerTest, TimedCallsRecordCountAverageAndBounds)
{
    GXProfilingTimer* timer = GXProfiler::sharedProfiler()->createAndAddTimerWithName("visit");
    for (int i = 0; i < 3; ++i) {
        timer->start();
        timer->stop();
    }
    EXPECT_EQ(timer->numberOfCalls(), 3u);
    EXPECT_DOUBLE_EQ(timer->averageTime(), timer->totalTime() / 3);
    EXPECT_LE(timer->minTime(), timer->averageTime());
    EXPECT_GE(timer->maxTime(), timer->averageTime());
    // Shows that stop() replaced the starting minimum; an empty start/stop pair takes far less
    // than 10 s.
    EXPECT_LT(timer->minTime(), 10000.0);

    timer->reset();
    EXPECT_EQ(timer->name(), "visit");
    EXPECT_EQ(timer->numberOfCalls(), 0u);
    EXPECT_EQ(timer->minTime(), 10000.0);
    EXPECT_EQ(timer->totalTime(), 0.0);
}

TEST_F(GXProfilerTest, RegistryReplacesReleasesAndDisplaysByName)
{
    GXProfiler* profiler = GXProfiler::sharedProfiler();
    GXProfilingTimer* first = profiler->createAndAddTimerWithName("b");
    first->start();
    first->stop();
    profiler->createAndAddTimerWithName("b");  // Replaces the used one
    // Added after "b" so that the sorted output below differs from insertion order.
    profiler->createAndAddTimerWithName("a");
    profiler->createAndAddTimerWithName("c");
    profiler->releaseTimer("c");
    // Erasing an unknown name changes nothing, so two timers remain.
    profiler->releaseTimer("missing");
    ASSERT_EQ(profiler->activeTimers().size(), 2u);
    EXPECT_EQ(profiler->timerWithName("b")->numberOfCalls(), 0u);

    base::LogCapture capture;
    profiler->displayTimers();
    const auto lines = capture.messages();
    ASSERT_EQ(lines.size(), 2u);
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(lines[0].rfind("a ::\tavg: ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("b ::\tavg: ", 0), 0u);

    profiler->releaseAllTimers();
    EXPECT_TRUE(profiler->activeTimers().empty());
}

}  // namespace
