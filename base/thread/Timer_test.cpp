#include "base/thread/Timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread/RunLoop.h"
#include "base/thread/testing/TurnUntil.h"

namespace base {
namespace {
TEST(Timer, RepeatingTimerKeepsItsPhaseAndSkipsMissedFirings) {
    constexpr double kInterval = 0.01;
    const auto interval = std::chrono::duration_cast<MonoClock::duration>(std::chrono::duration<double>(kInterval));
    std::vector<TimePoint> scheduled;
    Ref<Timer> timer = Timer::scheduledTimerWithTimeInterval(kInterval, true, [&](Timer* t) {
        scheduled.push_back(t->fireDate());  // still the date this firing was due
        // The first firing overruns three and a half intervals.
        if (scheduled.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(35));
        if (scheduled.size() == 4) t->invalidate();
    });
    ASSERT_TRUE(testing::turnUntil([&] { return !timer->isValid(); }));
    ASSERT_EQ(scheduled.size(), 4u);
    // Every firing is on the grid of the first one; the slots missed during
    // the overrun are skipped, not made up in a burst. (A loaded machine may
    // skip more slots, never fewer, and never leave the grid.)
    for (size_t i = 1; i < scheduled.size(); ++i) {
        const auto step = scheduled[i] - scheduled[i - 1];
        EXPECT_EQ(step % interval, MonoClock::duration::zero()) << "firing " << i;
        EXPECT_GE(step, (i == 1 ? 4 : 1) * interval) << "firing " << i;
    }
}

struct Target : Object {
    explicit Target(int* deaths) : deaths(deaths) {}
    ~Target() override { ++*deaths; }
    void tick(Timer* timer) {
        ++ticks;
        seen = timer;
    }
    void plain() { ++ticks; }
    int* deaths;
    int ticks = 0;
    Timer* seen = nullptr;
};

TEST(Timer, OneShotTimerFiresOnceThenLetsGoOfItsTarget) {
    int deaths = 0;
    Ref<Timer> timer;
    {
        Ref<Target> target = make<Target>(&deaths);
        timer = Timer::scheduledTimerWithTimeInterval(0.001, target.get(), &Target::tick, false);
        target.reset();
        EXPECT_EQ(deaths, 0);  // the timer keeps it
        ASSERT_TRUE(testing::turnUntil([&] { return !timer->isValid(); }));
        EXPECT_EQ(deaths, 1);
    }
    RunLoop::current()->runOnce(0.01);
    EXPECT_EQ(deaths, 1);
}

TEST(Timer, MemberFunctionWithOrWithoutTheTimer) {
    int deaths = 0;
    Ref<Target> target = make<Target>(&deaths);
    Ref<Timer> a = Timer::timerWithTimeInterval(1, target.get(), &Target::tick, true);
    Ref<Timer> b = Timer::timerWithTimeInterval(1, target.get(), &Target::plain, false);
    a->fire();
    EXPECT_EQ(target->seen, a.get());
    EXPECT_TRUE(a->isValid());  // a manual fire leaves a repeating timer's schedule alone
    b->fire();
    EXPECT_FALSE(b->isValid());
    EXPECT_EQ(target->ticks, 2);
    a->invalidate();
}

TEST(Timer, TimersDueTogetherFireInTheOrderTheyWereMade) {
    std::vector<int> order;
    const TimePoint when = MonoClock::now();
    std::vector<Ref<Timer>> timers;
    for (int i = 0; i < 4; ++i) timers.push_back(Timer::timerWithTimeInterval(1, false, [&, i](Timer*) { order.push_back(i); }));
    for (int i : {2, 0, 3, 1}) {
        timers[i]->setFireDate(when);
        RunLoop::current()->addTimer(timers[i]);
    }
    RunLoop::current()->runOnce(0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Timer, TurnInsideTheBlockDoesNotFireTheSameTimerAgain) {
    int depth = 0, maxDepth = 0, fires = 0;
    Ref<Timer> timer = Timer::scheduledTimerWithTimeInterval(0.001, true, [&](Timer* t) {
        maxDepth = std::max(maxDepth, ++depth);
        ++fires;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // due again meanwhile
        RunLoop::current()->runOnce(0);
        --depth;
        if (fires == 3) t->invalidate();
    });
    ASSERT_TRUE(testing::turnUntil([&] { return !timer->isValid(); }));
    EXPECT_EQ(maxDepth, 1);
}

TEST(Timer, TurnInsideTheBlockWaitsInsteadOfTakingTheTimerForDue) {
    // The timer inside its block is overdue but must not fire: the nested turn waits its full time for
    // other work, and reports that nothing ran.
    double waited = -1;
    bool ranSomething = true;
    Ref<Timer> timer = Timer::scheduledTimerWithTimeInterval(0.001, false, [&](Timer*) {
        const TimePoint before = MonoClock::now();
        ranSomething = RunLoop::current()->runOnce(0.2);
        waited = std::chrono::duration<double>(MonoClock::now() - before).count();
    });
    ASSERT_TRUE(testing::turnUntil([&] { return waited >= 0; }));
    EXPECT_GE(waited, 0.15);
    EXPECT_FALSE(ranSomething);
}

TEST(Timer, InvalidatedFromAnotherThreadNeverFires) {
    bool fired = false;
    Ref<Timer> timer = Timer::scheduledTimerWithTimeInterval(0.02, false, [&](Timer*) { fired = true; });
    std::thread([&] { timer->invalidate(); }).join();
    EXPECT_FALSE(timer->isValid());
    RunLoop::current()->runFor(0.05);
    EXPECT_FALSE(fired);
}

// Fire dates moved by another thread while a turn orders its due timers: every due timer still fires once.
// The turn orders them by dates it read once; ordering by dates read live was undefined, which showed only
// now and then (a crash, or a timer fired twice or never).
TEST(Timer, DueTimersMovedFromAnotherThreadEachFireOnce) {
    const TimePoint past = MonoClock::now() - std::chrono::seconds(1);
    std::mutex mutex;
    std::vector<Ref<Timer>> moving;  // guarded by mutex
    std::atomic<bool> done{false};
    std::thread mover([&] {
        uint32_t seed = 1;
        while (!done) {
            std::vector<Ref<Timer>> timers;
            {
                std::lock_guard lock(mutex);
                timers = moving;
            }
            for (const Ref<Timer>& timer : timers) {
                seed = seed * 1664525 + 1013904223;
                timer->setFireDate(past + std::chrono::microseconds(seed % 1000));
            }
        }
    });
    for (int round = 0; round < 1000; ++round) {
        std::vector<int> fires(64);
        std::vector<Ref<Timer>> timers;
        for (size_t i = 0; i < fires.size(); ++i) {
            timers.push_back(Timer::timerWithTimeInterval(1, false, [&fires, i](Timer*) { ++fires[i]; }));
            timers.back()->setFireDate(past + std::chrono::microseconds((i * 37) % 1000));
            RunLoop::current()->addTimer(timers.back());
        }
        {
            std::lock_guard lock(mutex);
            moving = timers;
        }
        RunLoop::current()->runOnce(0);
        ASSERT_EQ(std::count(fires.begin(), fires.end(), 1), static_cast<long>(fires.size())) << "round " << round;
    }
    done = true;
    mover.join();
}

}  // namespace
}  // namespace base
