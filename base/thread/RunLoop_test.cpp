#include "base/thread/RunLoop.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/core/testing/HangBound.h"
#include "base/core/AutoreleasePool.h"
#include "base/thread/Thread.h"
#include "base/thread/Timer.h"

namespace base {

struct RunLoopWakeProbe {
    // Whether a change has written the loop's wake descriptor that the loop has not read yet.
    static bool pending(const RunLoop& loop) { return loop._wakePending.load(); }
};

namespace {

// A pipe closed on destruction.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (fds[0] >= 0) ::close(fds[0]);
        fds[0] = -1;
    }
    void closeWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        fds[1] = -1;
    }
    int in() const { return fds[0]; }
    int out() const { return fds[1]; }
};

TEST(RunLoop, StopFromAnotherThreadEndsRun) {
    RunLoop* loop = RunLoop::current();
    std::thread stopper([loop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop->stop();
    });
    // No sources at all: only the stop can end this.
    EXPECT_TRUE(loop->runUntil(timeAfter(testing::kHangSeconds)));
    stopper.join();
}

TEST(RunLoop, StopBeforeRunIsKeptForTheNextRun) {
    RunLoop* loop = RunLoop::current();
    loop->stop();
    EXPECT_TRUE(loop->runUntil(timeAfter(testing::kHangSeconds)));
    // Consumed: the next run goes on until its deadline.
    EXPECT_FALSE(loop->runUntil(timeAfter(0.01)));
}

TEST(RunLoop, CallsQueuedDuringATurnRunInTheNextOne) {
    RunLoop* loop = RunLoop::current();
    std::vector<std::string> log;
    loop->perform([&] {
        log.push_back("first");
        loop->perform([&] { log.push_back("queued inside"); });
    });
    loop->perform([&] { log.push_back("second"); });
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(loop->runOnce(0));
    EXPECT_EQ(log.back(), "queued inside");
    EXPECT_FALSE(loop->runOnce(0));
}

struct Counted : Object {
    explicit Counted(int* deaths) : deaths(deaths) {}
    ~Counted() override { ++*deaths; }
    int* deaths;
};

TEST(RunLoop, EachTurnDrainsItsOwnAutoreleasePool) {
    RunLoop* loop = RunLoop::current();
    int deaths = 0;
    loop->perform([&] { make<Counted>(&deaths).autorelease(); });
    loop->runOnce(0);
    EXPECT_EQ(deaths, 1);
}

TEST(RunLoop, WatchReportsReadableDataAndHangUp) {
    RunLoop* loop = RunLoop::current();
    Pipe pipe;
    std::string received;
    std::vector<unsigned> events;
    const RunLoop::WatchId id = loop->addWatch(pipe.in(), RunLoop::Readable, [&](unsigned ready) {
        events.push_back(ready);
        char buffer[64];
        ssize_t n;
        while ((n = ::read(pipe.in(), buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<size_t>(n));
    });
    std::thread writer([&] { ASSERT_EQ(::write(pipe.out(), "ping", 4), 4); });
    writer.join();
    while (received.size() < 4) loop->runOnce(1);
    EXPECT_EQ(received, "ping");
    EXPECT_EQ(events.front(), RunLoop::Readable);

    // The writer goes away: the reader is told it can read (the end) and why.
    pipe.closeWrite();
    events.clear();
    loop->runOnce(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], RunLoop::Readable | RunLoop::Error);

    loop->removeWatch(id);
    events.clear();
    loop->runOnce(0);
    EXPECT_TRUE(events.empty());
}

TEST(RunLoop, WatchForWritingAndPausing) {
    RunLoop* loop = RunLoop::current();
    Pipe pipe;
    int calls = 0;
    const RunLoop::WatchId id = loop->addWatch(pipe.out(), RunLoop::Writable, [&](unsigned ready) {
        EXPECT_EQ(ready, RunLoop::Writable);
        ++calls;
    });
    loop->runOnce(1);
    EXPECT_EQ(calls, 1);
    loop->updateWatch(id, 0);  // paused: an empty pipe stays writable but is not reported
    loop->runOnce(0);
    EXPECT_EQ(calls, 1);
    loop->removeWatch(id);
}

TEST(RunLoop, WatchRemovedByAnEarlierCallbackOfTheSameTurnIsNotCalled) {
    RunLoop* loop = RunLoop::current();
    Pipe a, b;
    RunLoop::WatchId idA = 0, idB = 0;
    int calls = 0;
    // Whichever runs first removes the other, though both are ready.
    idA = loop->addWatch(a.out(), RunLoop::Writable, [&](unsigned) {
        ++calls;
        loop->removeWatch(idB);
    });
    idB = loop->addWatch(b.out(), RunLoop::Writable, [&](unsigned) {
        ++calls;
        loop->removeWatch(idA);
    });
    loop->runOnce(1);
    EXPECT_EQ(calls, 1);
    loop->removeWatch(idA);
    loop->removeWatch(idB);
}

TEST(RunLoop, ClosedWatchedDescriptorIsReportedOnceAndDropped) {
    RunLoop* loop = RunLoop::current();
    Pipe pipe;
    std::vector<unsigned> events;
    loop->addWatch(pipe.in(), RunLoop::Readable, [&](unsigned ready) { events.push_back(ready); });
    pipe.closeRead();
    loop->runOnce(1);
    loop->runOnce(0);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0] & RunLoop::Error);
}

TEST(RunLoop, TurnFiresTimersThenCallsThenDescriptors) {
    RunLoop* loop = RunLoop::current();
    Pipe pipe;
    std::vector<std::string> log;
    const RunLoop::WatchId id = loop->addWatch(pipe.out(), RunLoop::Writable, [&](unsigned) { log.push_back("fd"); });
    loop->perform([&] { log.push_back("call"); });
    Ref<Timer> timer = Timer::timerWithTimeInterval(0, false, [&](Timer*) { log.push_back("timer"); });
    timer->setFireDate(MonoClock::now());
    loop->addTimer(timer);
    loop->runOnce(1);
    EXPECT_EQ(log, (std::vector<std::string>{"timer", "call", "fd"}));
    loop->removeWatch(id);
}

TEST(RunLoop, ATimerDueNoSoonerThanTheWaitTheLoopChoseDoesNotWakeIt) {
    std::thread([] {
        RunLoop* loop = RunLoop::current();
        auto timerIn = [](double seconds) { return Timer::timerWithTimeInterval(seconds, false, [](Timer*) {}); };
        Ref<Timer> hour = timerIn(3600);
        loop->addTimer(hour.get());
        // A loop that has chosen no wait yet is woken for any timer; this turn returns at once for it
        // and chooses to wait until the bound of a hang, well before that hour.
        EXPECT_TRUE(RunLoopWakeProbe::pending(*loop));
        loop->runOnce(testing::kHangSeconds);
        EXPECT_FALSE(RunLoopWakeProbe::pending(*loop));

        // Due after that, a timer is seen when the wait ends, whether added or moved.
        Ref<Timer> later = timerIn(7200);
        loop->addTimer(later.get());
        EXPECT_FALSE(RunLoopWakeProbe::pending(*loop));
        later->setFireDate(timeAfter(5400));
        EXPECT_FALSE(RunLoopWakeProbe::pending(*loop));

        // Due sooner, it wakes the loop to choose again, moved or added.
        later->setFireDate(timeAfter(60));
        EXPECT_TRUE(RunLoopWakeProbe::pending(*loop));
        loop->runOnce(testing::kHangSeconds);
        EXPECT_FALSE(RunLoopWakeProbe::pending(*loop));
        Ref<Timer> soon = timerIn(1);
        loop->addTimer(soon.get());
        EXPECT_TRUE(RunLoopWakeProbe::pending(*loop));
        loop->runOnce(0);
        for (Timer* timer : {hour.get(), later.get(), soon.get()}) timer->invalidate();
    }).join();
}

TEST(RunLoop, WorkerThreadServesItsOwnLoop) {
    Ref<Thread> worker = Thread::detachRunLoopThread("loop-test");
    std::atomic<bool> fired{false};
    // A timer added from this thread fires on the worker's loop.
    Ref<Timer> timer = Timer::timerWithTimeInterval(0.005, false, [&](Timer*) {
        EXPECT_EQ(Thread::current(), worker.get());
        fired = true;
    });
    worker->runLoop()->addTimer(timer);
    const TimePoint deadline = timeAfter(testing::kHangSeconds);
    while (!fired && MonoClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(fired);
    worker->runLoop()->stop();
    while (!worker->isFinished() && MonoClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(worker->isFinished());
    EXPECT_FALSE(worker->runLoop()->perform([] {}));
}

}  // namespace
}  // namespace base
