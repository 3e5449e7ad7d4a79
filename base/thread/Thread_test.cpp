#include "base/thread/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/thread/RunLoop.h"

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

}  // namespace
}  // namespace base
