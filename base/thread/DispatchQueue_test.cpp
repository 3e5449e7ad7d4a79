#include "base/thread/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread/DispatchGroup.h"
#include "base/thread/DispatchSemaphore.h"
#include "base/thread/DispatchTimer.h"
#include "base/thread/RunLoop.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/thread/Thread.h"

namespace base {
namespace {

// Blocks until the count reaches n or a generous limit passes.
bool waitFor(const std::atomic<int>& count, int n, double seconds = testing::kHangSeconds) {
    const TimePoint deadline = timeAfter(seconds);
    while (count.load() < n) {
        if (MonoClock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInOrder) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            if (++inside > 1) overlapped = true;
            order.push_back(i);  // unguarded on purpose: a serial queue needs no lock
            --inside;
        });
        if (i % 50 == 0) queue->sync([&] { order.push_back(-1); });
    }
    queue->sync([] {});
    EXPECT_FALSE(overlapped);
    std::vector<int> expected;
    for (int i = 0; i < 200; ++i) {
        expected.push_back(i);
        if (i % 50 == 0) expected.push_back(-1);
    }
    EXPECT_EQ(order, expected);
}

TEST(DispatchQueue, ConcurrentQueueRunsBlocksSideBySide) {
    // Each block waits for the other: only running both at once finishes.
    Ref<DispatchQueue> queue = DispatchQueue::create("test.concurrent", DispatchQueue::Kind::Concurrent);
    DispatchSemaphore a, b;
    std::atomic<int> met{0};
    queue->async([&] {
        a.signal();
        if (b.wait(testing::kHangSeconds)) ++met;
    });
    queue->async([&] {
        b.signal();
        if (a.wait(testing::kHangSeconds)) ++met;
    });
    queue->syncBarrier([] {});
    EXPECT_EQ(met.load(), 2);
}

TEST(DispatchQueue, GlobalQueuesTakeNeitherBarriersNorSuspension) {
    // Shared by everyone: a barrier or a suspend there would hold up
    // unrelated work.
    DispatchQueue* global = DispatchQueue::globalQueue(DispatchQueue::Priority::Low);
    global->suspend();
    DispatchSemaphore barrierRan;
    std::atomic<int> done{0};
    global->async([&] {
        if (barrierRan.wait(testing::kHangSeconds)) ++done;  // the barrier queued after us must not wait for us
    });
    global->asyncBarrier([&] { barrierRan.signal(); });
    EXPECT_TRUE(waitFor(done, 1));
    global->resume();
}

TEST(DispatchQueue, PoolGrowsWhenBlocksWaitForEachOther) {
    // More blocks than cores, all of which must be running at the same time.
    constexpr int kBlocks = 24;
    std::atomic<int> arrived{0};
    std::atomic<int> passed{0};
    for (int i = 0; i < kBlocks; ++i) {
        DispatchQueue::globalQueue()->async([&] {
            ++arrived;
            const TimePoint deadline = timeAfter(testing::kHangSeconds);
            while (arrived.load() < kBlocks && MonoClock::now() < deadline) std::this_thread::yield();
            if (arrived.load() == kBlocks) ++passed;
        });
    }
    EXPECT_TRUE(waitFor(passed, kBlocks));
}

TEST(DispatchQueue, BarrierRunsAloneBetweenTheBlocksAroundIt) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.barrier", DispatchQueue::Kind::Concurrent);
    std::atomic<int> readers{0};
    std::atomic<int> readersDone{0};
    std::atomic<bool> inBarrier{false};
    std::atomic<int> violations{0};
    int value = 0;  // written only by barriers
    std::vector<int> seen(60, -1);
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 10; ++i) {
            queue->async([&, round, i] {
                ++readers;
                if (inBarrier) ++violations;
                seen[round * 10 + i] = value;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --readers;
                ++readersDone;
            });
        }
        auto barrier = [&, round] {
            inBarrier = true;
            if (readers.load() != 0 || readersDone.load() != (round + 1) * 10) ++violations;
            ++value;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
            inBarrier = false;
        };
        if (round % 2) {
            queue->asyncBarrier(barrier);
        } else {
            queue->syncBarrier(barrier);
        }
    }
    queue->syncBarrier([] {});
    EXPECT_EQ(violations.load(), 0);
    // Each reader saw exactly the barriers queued before it.
    for (int r = 0; r < 60; ++r) EXPECT_EQ(seen[r], r / 10) << "reader " << r;
}

TEST(DispatchQueue, PlainSyncOntoOwnConcurrentQueueRunsInline) {
    // The pending barrier would wait for the outer block; the inner sync must not wait for it.
    Ref<DispatchQueue> queue = DispatchQueue::create("test.reentrant", DispatchQueue::Kind::Concurrent);
    std::atomic<bool> inner{false};
    DispatchSemaphore barrierQueued;
    queue->async([&] {
        barrierQueued.wait(testing::kHangSeconds);
        queue->sync([&] { inner = queue->isCurrent(); });
    });
    queue->asyncBarrier([] {});
    barrierQueued.signal();
    queue->syncBarrier([] {});
    EXPECT_TRUE(inner);
}

TEST(DispatchQueueDeathTest, SyncOntoTheQueueItselfIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Ref<DispatchQueue> queue = DispatchQueue::create("test.self");
            queue->sync([&] { queue->sync([] {}); });
        },
        "sync onto queue \"test.self\" from a block of that queue");
    EXPECT_DEATH(
        {
            // Through another queue: a -> b -> a.
            Ref<DispatchQueue> a = DispatchQueue::create("test.a");
            Ref<DispatchQueue> b = DispatchQueue::create("test.b");
            a->sync([&] { b->sync([&] { a->sync([] {}); }); });
        },
        "onto queue \"test.a\"");
    EXPECT_DEATH(
        {
            Ref<DispatchQueue> c = DispatchQueue::create("test.c", DispatchQueue::Kind::Concurrent);
            c->sync([&] { c->syncBarrier([] {}); });
        },
        "sync barrier onto queue \"test.c\"");
    EXPECT_DEATH(DispatchQueue::main()->sync([] {}), "main queue from the main thread");
}

TEST(DispatchQueue, AfterRunsBlocksInOrderOfTheirTime) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.after");
    std::vector<int> order;
    std::atomic<int> done{0};
    const auto add = [&](int tag) {
        return [&, tag] {
            order.push_back(tag);
            ++done;
        };
    };
    // Each block's time counts from its own call, which reads the clock at a moment this thread cannot see: a
    // loaded machine may hold it between two calls, or inside one, for longer than the steps between them. So
    // each block's time is known only to lie between the clock read before its call and the one after, and a
    // block ran too early only if its earliest time is later than the latest time of a block run after it.
    struct Asked {
        TimePoint earliest, latest;
    };
    std::map<int, Asked> asked;
    const auto after = [&](double seconds, int tag) {
        const TimePoint before = timeAfter(seconds);
        queue->after(seconds, add(tag));
        asked[tag] = {before, timeAfter(seconds)};
    };
    after(0.75, 3);
    after(0.25, 1);
    after(0.5, 2);
    after(0.5, 20);  // same step, asked for later: after 2
    after(0, 0);
    ASSERT_TRUE(waitFor(done, 5));
    queue->sync([] {});
    ASSERT_EQ(order.size(), asked.size());
    for (size_t i = 0; i < order.size(); ++i) {
        for (size_t j = i + 1; j < order.size(); ++j) {
            EXPECT_LE(asked.at(order[i]).earliest, asked.at(order[j]).latest)
                << order[i] << " ran before " << order[j] << ", which was due first";
        }
    }
}

TEST(DispatchQueue, SuspendHoldsBlocksUntilResume) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.suspend");
    std::atomic<int> ran{0};
    queue->suspend();
    queue->suspend();
    queue->async([&] { ++ran; });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);
    queue->resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);  // still suspended once
    queue->resume();
    queue->sync([] {});
    EXPECT_EQ(ran.load(), 1);
}

TEST(DispatchQueueDeathTest, ResumeWithoutSuspendIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(DispatchQueue::create("test.over")->resume(), "not suspended");
}

TEST(DispatchQueue, MainQueueIsServedByTheMainRunLoop) {
    std::atomic<bool> onMain{false};
    std::atomic<bool> ran{false};
    std::thread worker([&] {
        DispatchQueue::main()->async([&] { onMain = Thread::isMainThread() && DispatchQueue::main()->isCurrent(); });
        // A sync from another thread waits for the main thread to run it.
        DispatchQueue::main()->sync([&] { ran = true; });
    });
    EXPECT_TRUE(testing::turnUntil([&] { return ran.load(); }));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(DispatchQueue, CurrentQueueAndQueueSpecificValues) {
    static int key;
    int value = 7;
    Ref<DispatchQueue> outer = DispatchQueue::create("test.outer");
    Ref<DispatchQueue> inner = DispatchQueue::create("test.inner");
    outer->setSpecific(&key, &value);
    EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());  // the test runs on the main thread
    EXPECT_FALSE(outer->isCurrent());
    outer->sync([&] {
        EXPECT_EQ(DispatchQueue::current(), outer.get());
        EXPECT_EQ(DispatchQueue::getSpecific(&key), &value);
        inner->sync([&] {
            EXPECT_EQ(DispatchQueue::current(), inner.get());
            EXPECT_TRUE(outer->isCurrent());  // held by the sync that led here
            EXPECT_EQ(DispatchQueue::getSpecific(&key), nullptr);
        });
    });
    std::atomic<bool> checked{false};
    outer->async([&] { checked = DispatchQueue::current() == outer.get() && !DispatchQueue::main()->isCurrent(); });
    outer->sync([] {});
    EXPECT_TRUE(checked);
    outer->setSpecific(&key, nullptr);
    EXPECT_EQ(outer->specific(&key), nullptr);
}

TEST(DispatchGroup, NotifyRunsOnceAllWorkHasLeft) {
    Ref<DispatchGroup> group = make<DispatchGroup>();
    Ref<DispatchQueue> queue = DispatchQueue::create("test.group", DispatchQueue::Kind::Concurrent);
    std::atomic<int> finished{0};
    std::atomic<int> seenAtNotify{-1};
    std::atomic<bool> notified{false};
    for (int i = 0; i < 10; ++i) {
        group->async(queue, [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++finished;
        });
    }
    group->enter();  // work outside any queue
    group->notify(DispatchQueue::main(), [&] {
        seenAtNotify = finished.load();
        notified = true;
    });
    EXPECT_FALSE(group->wait(0.01));  // the manual enter is still open
    ++finished;
    group->leave();
    EXPECT_TRUE(group->wait());
    EXPECT_TRUE(testing::turnUntil([&] { return notified.load(); }));
    EXPECT_EQ(seenAtNotify.load(), 11);

    // An empty group notifies at once.
    std::atomic<bool> again{false};
    group->notify(queue, [&] { again = true; });
    queue->syncBarrier([] {});
    EXPECT_TRUE(again);
}

TEST(DispatchGroupDeathTest, LeaveWithoutEnterIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(make<DispatchGroup>()->leave(), "without a matching enter");
}

TEST(DispatchSemaphore, WaitTakesSignalsAndTimesOut) {
    DispatchSemaphore token(1);
    EXPECT_TRUE(token.wait(0));   // the one token
    EXPECT_FALSE(token.wait(0));  // taken: a try fails at once
    EXPECT_FALSE(token.wait(0.01));
    std::thread signaller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        token.signal();
    });
    EXPECT_TRUE(token.wait(testing::kHangSeconds));
    signaller.join();
    EXPECT_FALSE(token.signal());  // nobody waiting
    EXPECT_TRUE(token.wait());
}

TEST(DispatchTimer, StartsSuspendedRepeatsAndStopsWhenCancelled) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.source");
    Ref<DispatchTimer> source = DispatchTimer::create(queue);
    std::atomic<int> fires{0};
    source->setEventHandler([&] { ++fires; });
    source->setTimer(0, 0.005, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(fires.load(), 0);  // made suspended
    source->resume();
    ASSERT_TRUE(waitFor(fires, 3));
    source->cancel();
    EXPECT_TRUE(source->isCancelled());
    queue->sync([] {});
    const int atCancel = fires.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    queue->sync([] {});
    EXPECT_EQ(fires.load(), atCancel);
}

TEST(DispatchTimer, FiringsWhileSuspendedMergeIntoOne) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.source.suspend");
    Ref<DispatchTimer> source = DispatchTimer::create(queue);
    std::atomic<int> fires{0};
    source->setEventHandler([&] { ++fires; });
    source->setTimer(0, 0.002);
    // A probe on the same timer thread, started later with the same interval: once it has
    // fired, so has the source, however late a loaded machine runs that thread.
    Ref<DispatchTimer> probe = DispatchTimer::create(DispatchQueue::create("test.source.probe"));
    std::atomic<int> probeFires{0};
    probe->setEventHandler([&] { ++probeFires; });
    probe->setTimer(0, 0.002);
    probe->resume();
    ASSERT_TRUE(waitFor(probeFires, 3));  // many firings come due while the source is suspended
    queue->suspend();  // hold the handler once it is queued
    source->resume();
    const int probeAtResume = probeFires.load();
    ASSERT_TRUE(waitFor(probeFires, probeAtResume + 3));  // and more while it waits
    source->cancel();
    probe->cancel();
    queue->resume();
    queue->sync([] {});
    EXPECT_EQ(fires.load(), 1);
}

TEST(DispatchTimer, ReplacedScheduleQueuesNothingMore) {
    // A timer firing on its own thread while setTimer replaces it must not queue the handler once
    // setTimer has returned. No interleaving can be forced from outside, so many replacements of a
    // timer that fires without pause give the race its chances; a probe started afterwards on the
    // same timer thread fires only once any firing under way there has finished.
    Ref<DispatchQueue> queue = DispatchQueue::create("test.source.replace");
    Ref<DispatchQueue> probeQueue = DispatchQueue::create("test.source.replace.probe");
    for (int round = 0; round < 300; ++round) {
        Ref<DispatchTimer> source = DispatchTimer::create(queue);
        std::atomic<int> fires{0};
        source->setEventHandler([&] { ++fires; });
        source->setTimer(0, 0.00001);
        source->resume();
        ASSERT_TRUE(waitFor(fires, 1));
        source->setTimer(3600, 0);
        queue->sync([] {});  // handlers queued before the replacement have run
        const int atReplace = fires.load();
        Ref<DispatchTimer> probe = DispatchTimer::create(probeQueue);
        std::atomic<int> probeFires{0};
        probe->setEventHandler([&] { ++probeFires; });
        probe->setTimer(0, 0);
        probe->resume();
        ASSERT_TRUE(waitFor(probeFires, 1));
        queue->sync([] {});
        ASSERT_EQ(fires.load(), atReplace) << "round " << round;
        source->cancel();
        probe->cancel();
    }
}

}  // namespace
}  // namespace base
