#include "base/thread/ThreadHook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/thread/DispatchQueue.h"
#include "base/thread/RunLoop.h"
#include "base/thread/Thread.h"

namespace base {
namespace {

// Runs are counted per thread since the test began: base's workers outlive a test, and a repeat of
// it in the process finds them with the runs of the time before.
std::atomic<int> gTestRun{0};
thread_local int gCountedInRun = 0;
thread_local int gRunsInRun = 0;
std::atomic<int> gRuns{0};
void countRun() {
    if (gCountedInRun != gTestRun) {
        gCountedInRun = gTestRun;
        gRunsInRun = 0;
    }
    ++gRunsInRun;
    ++gRuns;
}
int runsOnThisThread() { return gCountedInRun == gTestRun ? gRunsInRun : 0; }

TEST(ThreadHook, RunsOnceOnEachOfBasesThreadsBeforeItsWork) {
    ++gTestRun;
    setThreadHook(countRun);
    // A queue block, a thread body and a run-loop turn each find the hook already run on their thread.
    std::atomic<int> seenOnQueue{-1}, seenOnThread{-1};
    auto queue = DispatchQueue::create("test.hook");
    std::atomic<bool> queued{false};
    queue->async([&] { seenOnQueue = runsOnThisThread(); });
    queue->async([&] {
        seenOnQueue = seenOnQueue * 10 + runsOnThisThread();
        queued = true;
    });
    while (!queued) std::this_thread::yield();
    Ref<Thread> thread = Thread::detachNewThread([&] { seenOnThread = runsOnThisThread(); });
    while (seenOnThread < 0) std::this_thread::yield();
    RunLoop::current()->runOnce(0);
    EXPECT_EQ(runsOnThisThread(), 1);
    RunLoop::current()->runOnce(0);
    EXPECT_EQ(runsOnThisThread(), 1) << "once per thread";
    EXPECT_EQ(seenOnQueue, 11) << "the worker ran it once, before the first block";
    EXPECT_EQ(seenOnThread, 1);

    // A thread started outside base never runs it.
    std::thread([] { EXPECT_EQ(runsOnThisThread(), 0); }).join();
    setThreadHook(nullptr);
    const int runs = gRuns;
    Ref<Thread> later = Thread::detachNewThread([] {});
    while (!later->isFinished()) std::this_thread::yield();
    EXPECT_EQ(gRuns, runs);
}

}  // namespace
}  // namespace base
