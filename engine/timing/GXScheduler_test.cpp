/*
 * Drives a GXScheduler by hand, one update(dt) after another, and checks which callbacks ran, in
 * what order and with what elapsed time. Targets are probes that write their calls into the
 * fixture's log and then run an optional hook, which lets a test schedule or unschedule from
 * inside a callback or a destructor. Ownership is checked through retainCount(): a probe starts
 * with the test's one reference, so 1 means the scheduler holds nothing of it. A timer's first
 * tick only starts it, which is why many tests spend one update() before they expect a firing.
 */
#include "engine/timing/GXScheduler.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using base::Object;
using base::Ref;

// Records every call into a shared log as "name" or "name:value".
struct Probe : Object {
    // The log is borrowed, so it must outlive every call into the probe, including those made
    // while the scheduler alone still holds it.
    Probe(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
    // The hook comes last: the call is already logged and lastDelta set when it starts changing
    // the schedule.
    void update(float dt) {
        log->push_back(name);
        lastDelta = dt;
        if (onUpdate) onUpdate(dt);
    }
    // Records the elapsed time it is handed, which for a timer with an interval is the sum since
    // the last firing, not the delta of the tick.
    void tick(float elapsed) {
        fired.push_back(elapsed);
        log->push_back(name + ".tick");
        if (onTick) onTick(elapsed);
    }
    void tock(float elapsed) {
        log->push_back(name + ".tock");
        if (onTock) onTock(elapsed);
    }
    std::string name;
    std::vector<std::string>* log;
    std::vector<float> fired;
    float lastDelta = 0;
    // Empty unless a test sets them. They mostly capture the test's locals by reference, so they
    // must not be run after the test body has ended.
    std::function<void(float)> onUpdate, onTick, onTock;
};

// Members are destroyed in reverse order, the log before the scheduler. A target that the
// scheduler still holds at that point must not log from its destructor.
class GXSchedulerTest : public ::testing::Test {
protected:
    Ref<Probe> probe(const std::string& name) { return base::make<Probe>(name, &log); }
    // Hands over what was logged since the last drain and leaves the log empty, so each
    // expectation covers only the ticks since the one before.
    std::vector<std::string> drain() { return std::exchange(log, {}); }

    Ref<GXScheduler> scheduler = base::make<GXScheduler>();
    std::vector<std::string> log;
};

// The scheduler finds a selector timer by comparing this value, so scheduling and unscheduling
// must name the same member function.
const GXSelector kTick = gxSelector(&Probe::tick);
const GXSelector kTock = gxSelector(&Probe::tock);

TEST_F(GXSchedulerTest, TimerArithmetic) {
    struct Firing {
        // Index into the case's deltas, so 0 would be the tick that only starts the timer.
        int tick;
        float elapsed;
    };
    struct Case {
        const char* name;
        float interval;
        uint32_t repeat;
        float delay;
        std::vector<float> deltas;
        std::vector<Firing> firings;
    };
    // In the first case the 9 only starts the timer; 0.5 + 0.5 fires at index 2, then 0.7 + 0.2 +
    // 0.9 = 1.8 at index 5. In the delayed case 0.7 passes the delay of 0.5 and leaves 0.2, so 0.2
    // + 0.9 = 1.1 fires at index 2; that excess of 0.1 is dropped, and 0.2 + 1 = 1.2 fires at
    // index 4.
    const Case cases[] = {
        {"first tick only starts; the excess is dropped",
         1, kGXRepeatForever, 0,
         {9, 0.5f, 0.5f, 0.7f, 0.2f, 0.9f},
         {{2, 1.0f}, {5, 1.8f}}},
        {"interval 0 fires every later tick with its delta",
         0, kGXRepeatForever, 0,
         {5, 0.1f, 0.2f},
         {{1, 0.1f}, {2, 0.2f}}},
        {"once after a delay of 2",
         0, 0, 2,
         {1, 1, 0.5f, 0.6f, 1, 1},
         {{3, 2.1f}}},
        {"repeat 3 fires four times",
         0.5f, 3, 0,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         {{1, 0.5f}, {2, 0.5f}, {3, 0.5f}, {4, 0.5f}}},
        {"the delayed firing keeps its excess",
         1, 2, 0.5f,
         {0, 0.7f, 0.9f, 0.2f, 1, 1, 1},
         {{1, 0.7f}, {2, 1.1f}, {4, 1.2f}}},
        {"at most one firing per tick",
         0.1f, kGXRepeatForever, 0,
         {0, 1, 1},
         {{1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        auto target = probe("t");
        scheduler->scheduleSelector(kTick, target.get(), c.interval, c.repeat, c.delay, false);
        std::vector<int> ticks;
        for (size_t i = 0; i < c.deltas.size(); ++i) {
            // Comparing sizes around the tick tells at which index a firing happened, which the
            // elapsed values alone would not show.
            const size_t before = target->fired.size();
            scheduler->update(c.deltas[i]);
            if (target->fired.size() > before) ticks.push_back(static_cast<int>(i));
        }
        // Fatal on purpose: the loop below indexes fired by the expected count and would read past
        // its end if firings were missing.
        ASSERT_EQ(target->fired.size(), c.firings.size()) << c.name;
        for (size_t i = 0; i < c.firings.size(); ++i) {
            EXPECT_EQ(ticks[i], c.firings[i].tick) << c.name;
            // Elapsed times are float sums, such as 1 + 0.5 + 0.6, so they are compared with a
            // tolerance.
            EXPECT_NEAR(target->fired[i], c.firings[i].elapsed, 1e-5f) << c.name;
        }
        // The scheduler is shared by all cases; a timer that repeats for ever would stay in it and
        // keep this case's probe retained.
        scheduler->unscheduleAllForTarget(target.get());
    }
}

TEST_F(GXSchedulerTest, CountedTimerUnschedulesItselfAndReleasesItsTarget) {
    auto target = probe("t");
    // Repeat counts the firings after the first, so 1 means two firings.
    scheduler->scheduleSelector(kTick, target.get(), 0, 1, 0, false);
    // One reference is the test's, the other belongs to the timer entry, which retains its target
    // once however many timers it holds.
    EXPECT_EQ(target->retainCount(), 2u);
    // Tick one starts the timer, two and three fire it, and its end then removes the last timer
    // and with it the entry; the last two ticks find nothing.
    for (int i = 0; i < 5; ++i) scheduler->update(0.1f);
    EXPECT_EQ(target->fired.size(), 2u);
    EXPECT_EQ(target->retainCount(), 1u);

    // A counted block timer ends the same way, and only its own key goes.
    int fired = 0, kept = 0;
    scheduler->scheduleBlockForKey("once", target.get(), 0, 1, 0, false, [&fired](float) { ++fired; });
    scheduler->scheduleBlockForKey("ever", target.get(), 0, kGXRepeatForever, 0, false, [&kept](float) { ++kept; });
    for (int i = 0; i < 5; ++i) scheduler->update(0.1f);
    EXPECT_EQ(fired, 2);
    // Five ticks less the starting one. The timer before it goes during the third tick and this
    // one moves into its slot; it still runs in that tick because unscheduleTimerAt steps the loop
    // index back. Without that the count would be 3.
    EXPECT_EQ(kept, 4);
    scheduler->unscheduleBlockForKey("ever", target.get());
    EXPECT_EQ(target->retainCount(), 1u);
}

// A counted timer unscheduled in its own last callback and scheduled afresh there: the old timer's
// end leaves the new one alone, selector and block alike.
TEST_F(GXSchedulerTest, ACountedTimerScheduledAfreshInItsLastCallbackKeepsItsSuccessor) {
    auto target = probe("t");
    int rearmed = 0;
    target->onTick = [&](float) {
        // Only the first firing rearms; the replacement's own firing must let the timer run out,
        // or the count would not settle at 2.
        if (rearmed++ > 0) return;
        scheduler->unscheduleSelector(kTick, target.get());
        // The removal steps the loop index back, so this new timer is reached and started within
        // the same tick. With a delay of 0.2 it fires two ticks of 0.1 later.
        scheduler->scheduleSelector(kTick, target.get(), 0, 0, 0.2f, false);
    };
    scheduler->scheduleSelector(kTick, target.get(), 0, 0, 0.1f, false);
    int blockFired = 0;
    // A named std::function, because the closure passes itself on when it schedules its successor,
    // and a lambda held in auto could not refer to itself.
    std::function<void(float)> block = [&](float) {
        if (blockFired++ > 0) return;
        // This drops the timer whose block is running. salvageCurrentTimer has retained it, so the
        // closure and its captures last until the call returns.
        scheduler->unscheduleBlockForKey("k", target.get());
        scheduler->scheduleBlockForKey("k", target.get(), 0, 0, 0.2f, false, block);
    };
    scheduler->scheduleBlockForKey("k", target.get(), 0, 0, 0.1f, false, block);
    for (int i = 0; i < 6; ++i) scheduler->update(0.1f);
    EXPECT_EQ(target->fired.size(), 2u);
    EXPECT_EQ(blockFired, 2);
    // The replacements have run out too, and the last of them took the target's entry with it.
    EXPECT_EQ(target->retainCount(), 1u);
}

TEST_F(GXSchedulerTest, ReschedulingTheSameSelectorOnlyChangesTheInterval) {
    auto target = probe("t");
    scheduler->scheduleSelector(kTick, target.get(), 10, kGXRepeatForever, 0, false);
    // Repeat 0 and a delay are ignored for an existing timer.
    scheduler->scheduleSelector(kTick, target.get(), 0.25f, 0, 5, false);
    for (int i = 0; i < 5; ++i) scheduler->update(0.25f);
    // Five ticks of 0.25 less the starting one. With the old interval of 10 nothing would have
    // fired, and with repeat 0 there would be a single firing.
    EXPECT_EQ(target->fired.size(), 4u);
    EXPECT_EQ(drain(), (std::vector<std::string>{"t.tick", "t.tick", "t.tick", "t.tick"}));
}

TEST_F(GXSchedulerTest, BlockTimersAreMatchedByKey) {
    auto target = probe("t");
    std::vector<std::string> calls;
    const auto block = [&calls](const char* what) { return [&calls, what](float) { calls.push_back(what); }; };
    scheduler->scheduleBlockForKey("a", target.get(), 0, kGXRepeatForever, 0, false, block("a1"));
    // The key is already taken, so only the interval is set and this block is dropped: a2 must not
    // show up in the calls.
    scheduler->scheduleBlockForKey("a", target.get(), 0, kGXRepeatForever, 0, false, block("a2"));
    scheduler->scheduleBlockForKey("b", target.get(), 0, kGXRepeatForever, 0, false, block("b"));
    scheduler->update(0);
    scheduler->update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b"}));
    scheduler->unscheduleBlockForKey("a", target.get());
    // No timer has this key, so the entry and its other timer stay as they are.
    scheduler->unscheduleBlockForKey("zzz", target.get());
    scheduler->update(0.1f);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b", "b"}));
    scheduler->unscheduleBlockForKey("b", target.get());
    EXPECT_EQ(target->retainCount(), 1u);
}

// A block let go with its timer may hold the last of something whose end unschedules another timer
// of the same target: unscheduling that one timer, or all of the target, the other goes too and the
// entry once, after the timers.
TEST_F(GXSchedulerTest, BlockEndUnschedulingASiblingTimerAsItsOwnTimerGoes) {
    // Runs its function when the last shared_ptr to it goes, standing in for whatever a block may
    // own.
    struct OnEnd {
        std::function<void()> end;
        ~OnEnd() { end(); }
    };
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "all of its target" : "its own timer");
        auto target = probe("t");
        int ends = 0;
        auto onEnd = std::make_shared<OnEnd>();
        onEnd->end = [&] {
            ++ends;
            scheduler->unscheduleBlockForKey("a", target.get());
        };
        scheduler->scheduleBlockForKey("a", target.get(), 0, kGXRepeatForever, 0, false, [](float) {});
        scheduler->scheduleBlockForKey("b", target.get(), 0, kGXRepeatForever, 0, false, [onEnd](float) {});
        // From here the copy inside the block of "b" is the last one, so the end runs exactly when
        // that timer is destroyed.
        onEnd.reset();
        if (all) {
            // The entry leaves the hash before its timers are freed, so the nested unschedule of
            // "a" finds no entry and returns.
            scheduler->unscheduleAllForTarget(target.get());
        } else {
            // Here "b" is out of the array before it is let go, so the nested call finds an entry
            // holding only "a" and removes both. The outer call must not touch the entry after
            // that.
            scheduler->unscheduleBlockForKey("b", target.get());
        }
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(target->retainCount(), 1u);
        // A stale entry left in the hash would show here: a fresh one starts on the first tick and
        // fires once on the second.
        scheduler->scheduleBlockForKey("a", target.get(), 0, kGXRepeatForever, 0, false,
                                       [&](float) { log.push_back("a"); });
        scheduler->update(0);
        scheduler->update(0.1f);
        EXPECT_EQ(drain(), (std::vector<std::string>{"a"}));
        scheduler->unscheduleAllForTarget(target.get());
    }
}

TEST_F(GXSchedulerTest, UpdateOrderIsPriorityThenRegistrationThenTimers) {
    auto p2 = probe("2"), m5a = probe("-5a"), z = probe("0"), m5b = probe("-5b"), sys = probe("sys"),
         timers = probe("timers");
    // Scheduled before the update targets yet logged last, since update() goes through all three
    // update lists before the timers.
    scheduler->scheduleSelector(kTick, timers.get(), 0, false);
    scheduler->scheduleUpdateForTarget(p2.get(), 2, false);
    scheduler->scheduleUpdateForTarget(m5a.get(), -5, false);
    scheduler->scheduleUpdateForTarget(z.get(), 0, false);
    scheduler->scheduleUpdateForTarget(m5b.get(), -5, false);
    // The lowest possible priority goes in front of the first entry with a greater one, so it
    // overtakes both -5 entries although it was registered after them.
    scheduler->scheduleUpdateForTarget(sys.get(), kGXPrioritySystem, false);
    // Already scheduled: neither priority nor paused flag change.
    scheduler->scheduleUpdateForTarget(p2.get(), -100, true);
    scheduler->update(0);
    scheduler->update(0.1f);
    // The timer appears only in the second tick, because the first one starts it.
    EXPECT_EQ(drain(), (std::vector<std::string>{"sys", "-5a", "-5b", "0", "2", "sys", "-5a", "-5b", "0", "2",
                                                 "timers.tick"}));
}

TEST_F(GXSchedulerTest, TimeScaleAppliesToUpdatesAndTimers) {
    auto target = probe("t");
    scheduler->scheduleUpdateForTarget(target.get(), 0, false);
    scheduler->scheduleSelector(kTick, target.get(), 0, false);
    scheduler->setTimeScale(0.5f);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_FLOAT_EQ(target->lastDelta, 0.05f);
    ASSERT_EQ(target->fired.size(), 1u);
    // The timer gets the scaled delta as well: 0.1 * 0.5. The first of the two ticks only started
    // it.
    EXPECT_FLOAT_EQ(target->fired[0], 0.05f);
    EXPECT_EQ(scheduler->description().find("timeScale = 0.50 >") != std::string::npos, true);
}

TEST_F(GXSchedulerTest, TimerUnschedulingItselfAndAnotherTargetDuringTheTick) {
    auto a = probe("a"), b = probe("b");
    scheduler->scheduleSelector(kTick, a.get(), 0, false);
    scheduler->scheduleSelector(kTock, a.get(), 0, false);
    scheduler->scheduleSelector(kTick, b.get(), 0, false);
    scheduler->update(0);  // starts the timers

    a->onTick = [&](float) {
        // Removing slot 0 while it runs wraps the loop index to the maximum; the increment brings
        // it back to 0, where tock now stands.
        scheduler->unscheduleSelector(kTick, a.get());
        // Not the entry whose turn it is, so it is freed at once. The walk reads the link to the
        // next entry only after a's timers have run, and so does not meet it.
        scheduler->unscheduleAllForTarget(b.get());
    };
    scheduler->update(0.1f);
    // The timer after the removed one still ran; b's entry was gone before its turn.
    EXPECT_EQ(drain(), (std::vector<std::string>{"a.tick", "a.tock"}));
    EXPECT_EQ(b->retainCount(), 1u);
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"a.tock"}));
}

// The first timer unschedules itself and then a later one: the timer between them still runs.
TEST_F(GXSchedulerTest, TimerUnschedulingItselfThenALaterOneLeavesTheOneBetweenRunningInTheSameTick) {
    auto a = probe("a");
    // Probe::update serves as a third timer callback here and logs the bare name.
    const GXSelector update = gxSelector(&Probe::update);
    scheduler->scheduleSelector(kTick, a.get(), 0, false);
    scheduler->scheduleSelector(kTock, a.get(), 0, false);
    scheduler->scheduleSelector(update, a.get(), 0, false);
    scheduler->update(0);
    a->onTick = [&](float) {
        scheduler->unscheduleSelector(kTick, a.get());
        // The index has already wrapped and must stay so. Stepped back once more it would be one
        // below the maximum, the increment would make it the maximum, and the loop would end
        // before tock.
        scheduler->unscheduleSelector(update, a.get());
    };
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"a.tick", "a.tock"}));
}

// A target's second timer clears all of the target's timers in its callback and schedules two afresh: they start
// in that tick, as they do when it unschedules the timers one by one, and so fire once their interval has passed.
TEST_F(GXSchedulerTest, TimersScheduledAfreshAfterClearingTheirTargetStartInThatTick) {
    const GXSelector update = gxSelector(&Probe::update);
    for (const bool all : {false, true}) {
        SCOPED_TRACE(all ? "unscheduleAllForTarget" : "unscheduleSelector for each");
        auto a = probe("a");
        scheduler->scheduleSelector(kTick, a.get(), 0, false);
        scheduler->scheduleSelector(kTock, a.get(), 0, false);
        scheduler->update(0);  // starts them
        bool cleared = false;
        a->onTock = [&](float) {
            // The hook stays in place and tock is scheduled again, so its later firing must not
            // clear the timers a second time.
            if (std::exchange(cleared, true)) return;
            if (all) {
                scheduler->unscheduleAllForTarget(a.get());
            } else {
                scheduler->unscheduleSelector(kTick, a.get());
                // Tock runs in slot 1. Removing tick moves the index to 0, and removing tock wraps
                // it, the same place unscheduleAllForTarget sets directly.
                scheduler->unscheduleSelector(kTock, a.get());
            }
            scheduler->scheduleSelector(update, a.get(), 0.5f, false);
            scheduler->scheduleSelector(kTock, a.get(), 0.5f, false);
        };
        scheduler->update(0.1f);
        EXPECT_EQ(drain(), (std::vector<std::string>{"a.tick", "a.tock"}));
        scheduler->update(0.25f);
        EXPECT_EQ(drain(), std::vector<std::string>{});
        // 0.25 + 0.25 reaches the interval of 0.5 only if the timers started in the tick that
        // scheduled them. Started one tick later, they would stand at 0.25 here.
        scheduler->update(0.25f);
        EXPECT_EQ(drain(), (std::vector<std::string>{"a", "a.tock"}));
        scheduler->unscheduleAllForTarget(a.get());
        EXPECT_EQ(a->retainCount(), 1u);
    }
}

TEST_F(GXSchedulerTest, TargetHeldOnlyByTheSchedulerMayRemoveItselfInItsCallbacks) {
    int destroyed = 0;
    struct Mortal : Probe {
        Mortal(std::vector<std::string>* log, int* destroyed) : Probe("m", log), destroyed(destroyed) {}
        ~Mortal() override { ++*destroyed; }
        int* destroyed;
    };
    {
        // Once this Ref goes out of scope, the probe lives on the references of its update entry
        // and its timer entry alone.
        auto m = base::make<Mortal>(&log, &destroyed);
        Mortal* raw = m.get();
        scheduler->scheduleUpdateForTarget(m.get(), 0, false);
        scheduler->scheduleSelector(kTick, m.get(), 0, false);
        scheduler->scheduleSelector(kTock, m.get(), 0, false);
        // Captures the raw pointer: a Ref held in the probe's own hook would keep the probe alive
        // for ever.
        raw->onTick = [this, raw](float) {
            // Neither entry is freed here. The timer entry is emptied and goes when its turn ends,
            // and the update entry is only marked until the last pass of the tick, which lets go
            // of the final reference.
            scheduler->unscheduleAllForTarget(raw);
            // Still alive inside its own callback, with its state intact.
            raw->log->push_back("after " + raw->name);
        };
    }
    scheduler->update(0);
    EXPECT_EQ(destroyed, 0);
    scheduler->update(0.1f);
    EXPECT_EQ(destroyed, 1);
    // One "m" for each tick's update, then the timer. Tock is missing because the clearing took it
    // before its slot came up.
    EXPECT_EQ(drain(), (std::vector<std::string>{"m", "m", "m.tick", "after m"}));
    scheduler->update(0.1f);
    EXPECT_TRUE(log.empty());
}

// A target held only by the scheduler whose end unschedules the target after it: the walk that let it
// go goes on past the removed entry. During a tick (its last timer cancelled), and in unscheduleAll
// over timers and over update entries.
TEST_F(GXSchedulerTest, TargetEndUnschedulingTheNextTarget) {
    struct Ending : Probe {
        using Probe::Probe;
        // Runs before the members of Probe are destroyed, so the hook still finds the probe's name
        // and log.
        ~Ending() override { onEnd(); }
        std::function<void()> onEnd;
    };
    enum class Walk { tick, unscheduleAllTimers, unscheduleAllUpdates };
    for (Walk walk : {Walk::tick, Walk::unscheduleAllTimers, Walk::unscheduleAllUpdates}) {
        SCOPED_TRACE(static_cast<int>(walk));
        // A scheduler of its own for each round, so that its destruction can be checked at the
        // end.
        auto s = base::make<GXScheduler>();
        auto next = probe("next"), last = probe("last");
        {
            auto first = base::make<Ending>("first", &log);
            first->onEnd = [&] {
                log.push_back("~first");
                s->unscheduleAllForTarget(next.get());
            };
            first->onTick = [&, raw = first.get()](float) { s->unscheduleSelector(kTick, raw); };
            // The order of scheduling is the order of the walk, which puts the entry that gets
            // removed directly after the one whose target ends.
            for (Probe* p : {static_cast<Probe*>(first.get()), next.get(), last.get()}) {
                if (walk == Walk::unscheduleAllUpdates) {
                    s->scheduleUpdateForTarget(p, 0, false);
                } else {
                    s->scheduleSelector(kTick, p, 0, false);
                }
            }
        }
        if (walk == Walk::tick) {
            s->update(0);
            s->update(0.1f);
            // When first is let go, the walk already points to next. Freeing that entry makes
            // passOver move the walk on to last, which therefore still fires in this tick.
            EXPECT_EQ(drain(), (std::vector<std::string>{"first.tick", "~first", "last.tick"}));
            s->update(0.1f);
            EXPECT_EQ(drain(), (std::vector<std::string>{"last.tick"}));
        } else {
            s->unscheduleAll();
            EXPECT_EQ(drain(), (std::vector<std::string>{"~first"}));
        }
        EXPECT_EQ(next->retainCount(), 1u);
        // In the tick round last is still scheduled, and the scheduler's destructor has to release
        // it.
        s.reset();
        EXPECT_EQ(last->retainCount(), 1u);
    }
}

// An update target let go at the end of the tick (it unscheduled itself) whose end unschedules the
// last timer of the target whose timers ran last: that target's entry goes, and the scheduler lets go
// of it, as at any other time.
TEST_F(GXSchedulerTest, LastTimerUnscheduledAsTheTickLetsGoOfAnUpdateTarget) {
    struct Ending : Probe {
        using Probe::Probe;
        ~Ending() override { onEnd(); }
        std::function<void()> onEnd;
    };
    auto timed = probe("timed");
    scheduler->scheduleSelector(kTick, timed.get(), 0, false);
    {
        auto ending = base::make<Ending>("ending", &log);
        // Runs in the final pass, after all timer turns. _currentTarget is null by then, so
        // removing the last timer frees the entry at once instead of marking it for a turn that is
        // over.
        ending->onEnd = [&] { scheduler->unscheduleSelector(kTick, timed.get()); };
        // While update() runs this only marks the entry; the pass at the end of the tick removes
        // it and drops the last reference.
        ending->onUpdate = [&, raw = ending.get()](float) { scheduler->unscheduleUpdateForTarget(raw); };
        scheduler->scheduleUpdateForTarget(ending.get(), 0, false);
    }
    scheduler->update(0.1f);
    // The timer had its starting tick before it was removed, so it logs nothing.
    EXPECT_EQ(drain(), (std::vector<std::string>{"ending"}));
    EXPECT_EQ(timed->retainCount(), 1u);
    // Scheduled again, it starts afresh and fires.
    scheduler->scheduleSelector(kTick, timed.get(), 0, false);
    scheduler->update(0.1f);
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"timed.tick"}));
}

TEST_F(GXSchedulerTest, UpdateEntriesRemovedDuringTheTickAreDeferredAndCanBeRevived) {
    auto first = probe("first"), second = probe("second"), third = probe("third");
    scheduler->scheduleUpdateForTarget(first.get(), 0, false);
    scheduler->scheduleUpdateForTarget(second.get(), 0, false);
    scheduler->scheduleUpdateForTarget(third.get(), 0, false);
    bool once = true;
    first->onUpdate = [&](float) {
        if (!std::exchange(once, false)) return;
        // Marked ahead of its turn, so the running loop passes over it; the entry itself stays
        // linked until the tick ends.
        scheduler->unscheduleUpdateForTarget(second.get());
        scheduler->unscheduleUpdateForTarget(third.get());
        // The entry still exists, so this only clears the mark. The priority of 7 is ignored.
        scheduler->scheduleUpdateForTarget(third.get(), 7, false);
    };
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"first", "third"}));
    EXPECT_EQ(second->retainCount(), 1u);
    scheduler->update(0.1f);
    // third kept its place among priority 0.
    EXPECT_EQ(drain(), (std::vector<std::string>{"first", "third"}));
}

TEST_F(GXSchedulerTest, UnscheduleAllWithMinPriority) {
    auto timed = probe("timed"), low = probe("low"), zero = probe("zero"), one = probe("one"), two = probe("two");
    // Below the minimum used later, yet it goes too, because its target also has a timer and
    // targets with timers lose everything.
    scheduler->scheduleUpdateForTarget(timed.get(), -5, false);
    scheduler->scheduleSelector(kTick, timed.get(), 0, false);
    scheduler->scheduleUpdateForTarget(low.get(), -5, false);
    scheduler->scheduleUpdateForTarget(zero.get(), 0, false);
    scheduler->scheduleUpdateForTarget(one.get(), 1, false);
    scheduler->scheduleUpdateForTarget(two.get(), 2, false);
    scheduler->unscheduleAllWithMinPriority(1);
    scheduler->update(0);
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"low", "zero", "low", "zero"}));
    for (const auto* p : {timed.get(), one.get(), two.get()}) EXPECT_EQ(p->retainCount(), 1u) << p->name;

    // Uses the lowest priority as the minimum, so the negative entries that survived above go as
    // well.
    scheduler->unscheduleAll();
    EXPECT_EQ(low->retainCount(), 1u);
    EXPECT_EQ(zero->retainCount(), 1u);
}

TEST_F(GXSchedulerTest, PauseAndResumeTargets) {
    auto a = probe("a"), b = probe("b"), c = probe("c");
    scheduler->scheduleSelector(kTick, a.get(), 0, false);
    scheduler->scheduleUpdateForTarget(b.get(), -3, false);
    scheduler->scheduleUpdateForTarget(c.get(), 4, true);
    EXPECT_TRUE(scheduler->isTargetPaused(c.get()));
    EXPECT_FALSE(scheduler->isTargetPaused(a.get()));
    // A target without any entry counts as not paused.
    EXPECT_FALSE(scheduler->isTargetPaused(probe("unknown").get()));

    // A paused entry keeps its flag when another timer joins it unpaused.
    scheduler->pauseTarget(a.get());
    scheduler->scheduleSelector(kTock, a.get(), 0, false);
    EXPECT_TRUE(scheduler->isTargetPaused(a.get()));
    scheduler->resumeTarget(a.get());

    // The set takes in everything that qualifies, whether or not it was paused before. So c is in
    // it, although it was scheduled paused.
    const GXTargetSet paused = scheduler->pauseAllTargetsWithMinPriority(0);
    EXPECT_EQ(paused.size(), 2u);  // a (timers) and c; b is below the minimum
    EXPECT_TRUE(paused.contains(Ref<Object>(a.get())));
    EXPECT_TRUE(paused.contains(Ref<Object>(c.get())));
    // Paused timers are not updated at all, so this tick does not even start them.
    scheduler->update(0);
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"b", "b"}));

    // Resumes c as well, which had been paused since it was scheduled: the set does not remember
    // earlier flags.
    scheduler->resumeTargets(paused);
    scheduler->update(0.1f);  // a's timers only start now
    scheduler->update(0.1f);
    EXPECT_EQ(drain(), (std::vector<std::string>{"b", "c", "b", "c", "a.tick", "a.tock"}));
}

TEST_F(GXSchedulerTest, NullAndUnknownArgumentsAreIgnored) {
    auto a = probe("a");
    scheduler->unscheduleSelector(kTick, a.get());
    scheduler->unscheduleSelector(nullptr, nullptr);
    scheduler->unscheduleUpdateForTarget(nullptr);
    scheduler->unscheduleAllForTarget(nullptr);
    // Returns before an entry is made, so there is no attempt to retain the null target.
    scheduler->scheduleSelector(kTick, nullptr, 0, false);
    scheduler->pauseTarget(nullptr);
    scheduler->update(0.1f);
    // Unscheduling a target that was not scheduled must not release it.
    EXPECT_EQ(a->retainCount(), 1u);
}

// Needs no scheduler, so it keeps a log of its own instead of using the fixture.
TEST(GXTimer, DescriptionsAndStandaloneTimers) {
    std::vector<std::string> log;
    auto target = base::make<Probe>("t", &log);
    auto timer = GXTimerTargetSelector::timerWithTarget(target.get(), kTick, 0.5f);
    EXPECT_EQ(timer->interval(), 0.5f);
    EXPECT_EQ(timer->selector(), kTick);
    EXPECT_TRUE(timer->description().find("| target:Probe selector:(") != std::string::npos) << timer->description();
    // Not run by a scheduler: a counted timer's cancel does nothing.
    timer->update(0);
    // The call before started the timer with 0, so this one brings it to exactly its interval and
    // it fires once.
    timer->update(0.5f);
    EXPECT_EQ(target->fired.size(), 1u);

    auto block = GXTimerBlock::timerWithTarget(target.get(), 0, "k", [](float) {});
    EXPECT_EQ(block->key(), "k");
    EXPECT_TRUE(block->description().ends_with(" | block>"));
}

}  // namespace
