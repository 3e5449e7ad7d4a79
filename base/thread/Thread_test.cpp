#include "base/thread/Thread.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "base/core/testing/HangBound.h"
#include "base/thread/RunLoop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace base {
namespace {

TEST(Thread, MainThreadIsTheFirstThread) {
    EXPECT_TRUE(Thread::isMainThread());
    EXPECT_EQ(Thread::current(), Thread::mainThread());
    EXPECT_TRUE(Thread::current()->isMain());
    EXPECT_EQ(RunLoop::current(), RunLoop::main());
    Thread* other = nullptr;
    bool otherIsMain = true;
    std::thread([&] {
        other = Thread::current();
        otherIsMain = Thread::isMainThread();
        EXPECT_EQ(Thread::current(), other);  // one object per thread
    }).join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_NE(other, Thread::mainThread());
    // Only a thread that has no object of its own, or the main one, may claim it.
    EXPECT_TRUE(Thread::markMainThread());
    bool claimed = true;
    std::thread([&] { claimed = Thread::markMainThread(); }).join();
    EXPECT_FALSE(claimed);
    EXPECT_TRUE(Thread::isMainThread());
}

TEST(Thread, PerformWaitsForTheBlockOnTheTargetThread) {
    Ref<Thread> worker = Thread::detachRunLoopThread("perform-test");
    EXPECT_EQ(worker->name(), "perform-test");
    std::atomic<Thread*> ranOn{nullptr};
    EXPECT_TRUE(worker->performBlock([&] { ranOn = Thread::current(); }, true));
    EXPECT_EQ(ranOn.load(), worker.get());

    // Without waiting the caller goes on; the blocks still run in order.
    std::vector<int> order;
    std::mutex mutex;
    for (int i = 0; i < 5; ++i) {
        worker->performBlock([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        });
    }
    worker->performBlock([] {}, true);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    // With an object, which stays alive until the block has run.
    Ref<Object> payload = make<Object>();
    Object* seen = nullptr;
    EXPECT_TRUE(worker->performBlock([&](Object* o) { seen = o; }, payload, true));
    EXPECT_EQ(seen, payload.get());
    worker->runLoop()->stop();
}

TEST(Thread, PerformWithWaitOnOwnThreadRunsInline) {
    bool ran = false;
    EXPECT_TRUE(Thread::current()->performBlock([&] { ran = true; }, true));
    EXPECT_TRUE(ran);  // no turn of the run loop was needed

    ran = false;
    EXPECT_TRUE(Thread::current()->performBlock([&] { ran = true; }, false));
    EXPECT_FALSE(ran);  // not waiting: it waits for the next turn
    RunLoop::current()->runOnce(0);
    EXPECT_TRUE(ran);
}

TEST(Thread, PerformOnAFinishedThreadFailsInsteadOfHanging) {
    Ref<Thread> thread = Thread::detachNewThread([] {});
    while (!thread->isFinished()) std::this_thread::yield();
    bool ran = false;
    EXPECT_FALSE(thread->performBlock([&] { ran = true; }, true));
    EXPECT_FALSE(thread->performBlock([&] { ran = true; }, false));
    EXPECT_FALSE(ran);
}

TEST(Thread, WaiterIsReleasedWhenTheThreadEndsBeforeServingIt) {
    // The thread never turns its run loop: it exits while a caller waits.
    std::atomic<bool> release{false};
    Ref<Thread> thread = Thread::detachNewThread([&] {
        while (!release) std::this_thread::yield();
    });
    std::thread waiter([&] { EXPECT_FALSE(thread->performBlock([] { FAIL() << "must not run"; }, true)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
    waiter.join();
    EXPECT_TRUE(thread->isFinished());
}

#if defined(__SANITIZE_ADDRESS__)
thread_local char* tHeld = nullptr;
#endif

// Once a thread base started has ended, the system may give its id to a new thread; the leak checker must still
// read that thread's own data. A thread detached only after it started stayed joinable to the sanitizer's
// runtime, whose record of it outlived it, and the leak checker took that record for the new thread and skipped it
// (seen in long runs, where the ids came round: what only a worker's thread-local data held was reported leaked).
TEST(Thread, ALaterThreadWithTheIdOfOneThatEndedIsReadByTheLeakChecker) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only the address sanitizer's leak checker reads threads";
#else
    std::vector<std::shared_ptr<std::atomic<int>>> ids;
    for (int i = 0; i < 8; ++i) {
        auto id = std::make_shared<std::atomic<int>>(0);
        Thread::detachNewThread([id] { id->store(static_cast<int>(::gettid())); });
        ids.push_back(id);
    }
    const auto deadline = std::chrono::steady_clock::now() + testing::kHang;
    int leaks = -1;
    for (const auto& id : ids) {
        // Gone from the process, so that its id is free.
        while (id->load() == 0 || std::filesystem::exists("/proc/self/task/" + std::to_string(id->load()))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "a thread did not end";
            std::this_thread::yield();
        }
        // The system hands ids out in turn after the one it gave last, which root may set. Another process may
        // take the id first: then the next ended thread's is tried.
        if (!(std::ofstream("/proc/sys/kernel/ns_last_pid") << id->load() - 1 << std::flush))
            GTEST_SKIP() << "only root may set the system's last id";
        // The probe is made detached like the threads under test: a joined standard thread's record stays with
        // the sanitizer's runtime, which does not see the join, so a probe that missed its id (another process
        // took it first) would keep the id the next probe aims at under a record of its own.
        const int wanted = id->load();
        auto probe = std::make_shared<std::atomic<int>>(0);
        auto found = std::make_shared<std::atomic<int>>(-1);
        Thread::detachNewThread([wanted, probe, found] {
            const int me = static_cast<int>(::gettid());
            if (me == wanted) {
                tHeld = new char[16];  // held by this thread's own data only
                found->store(__lsan_do_recoverable_leak_check());
                delete[] tHeld;
                tHeld = nullptr;
            }
            probe->store(me);
        });
        // Gone, so that its id is free for the next probe.
        while (probe->load() == 0 || std::filesystem::exists("/proc/self/task/" + std::to_string(probe->load()))) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe did not end";
            std::this_thread::yield();
        }
        leaks = found->load();
        if (leaks >= 0) break;
    }
    if (leaks < 0) GTEST_SKIP() << "other processes took the ended threads' ids";
    EXPECT_EQ(leaks, 0) << "the leak checker missed a live thread's data";
#endif
}

}  // namespace
}  // namespace base
