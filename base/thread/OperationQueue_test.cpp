/*
 * Exercises operation queues on real worker threads: ordering, limits, cancellation, lifetime,
 * completion blocks and the main queue. Blocks write to a shared Log or to atomics that the test
 * thread reads after waiting for the work. Those locals are captured by reference, so a test has
 * to see its operations through before it returns. Where a failure would otherwise hang, the test
 * polls against a generous deadline instead of blocking; the short sleeps only give wrong
 * behaviour time to show.
 */
#include "base/thread/OperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread/DispatchQueue.h"
#include "base/thread/DispatchSemaphore.h"
#include "base/thread/RunLoop.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/thread/Thread.h"

namespace base {
namespace {
// A thread-safe list of what happened.
struct Log {
    void add(std::string s) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(std::move(s));
    }
    // Returns a copy, so a test can compare it while workers go on adding.
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries;
    }
    std::mutex mutex;
    std::vector<std::string> entries;
};

// The block keeps a reference to log but its own copy of tag, so the log has to outlive the
// operation.
Ref<BlockOperation> logging(Log& log, std::string tag) {
    return BlockOperation::blockOperationWithBlock([&log, tag] { log.add(tag); });
}

// The chain is a, then b, then c, with c waiting for both. They are queued in the reverse order
// and a sits on another queue, so only the dependencies can produce the expected log.
TEST(OperationQueue, DependenciesOrderOperationsAcrossQueues) {
    Ref<OperationQueue> first = make<OperationQueue>(), second = make<OperationQueue>();
    Log log;
    Ref<BlockOperation> a = logging(log, "a");
    Ref<BlockOperation> b = logging(log, "b");
    Ref<BlockOperation> c = logging(log, "c");
    c->addDependency(a);
    c->addDependency(b);
    b->addDependency(a);
    EXPECT_FALSE(c->isReady());
    second->addOperation(c);
    second->addOperation(b);
    // Suspended before a is added, since an unsuspended queue would start it at once.
    first->setSuspended(true);
    first->addOperation(a);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log.get().empty());  // nothing can start before a
    EXPECT_EQ(second->operationCount(), 2u);
    // Lets a run. Its finish sends an isReady notice to b and c, which makes the second queue pump
    // although a was never on it.
    first->setSuspended(false);
    c->waitUntilFinished();
    EXPECT_EQ(log.get(), (std::vector<std::string>{"a", "b", "c"}));
    second->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(second->operationCount(), 0u);

    // Dropping the dependency that holds an operation back lets it start.
    Ref<BlockOperation> never = logging(log, "never");
    Ref<BlockOperation> freed = logging(log, "freed");
    // The operation called never is neither queued nor started, so nothing but removing the
    // dependency can release freed.
    freed->addDependency(never);
    second->addOperation(freed);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(freed->isFinished());
    // Removing the dependency announces isReady, and that notice alone gets the queue to start the
    // operation.
    freed->removeDependency(never);
    freed->waitUntilFinished();
    EXPECT_EQ(log.get().back(), "freed");
}

TEST(OperationQueue, CancelledOperationsFinishWithoutRunning) {
    Ref<OperationQueue> queue = make<OperationQueue>();
    Log log;
    Ref<BlockOperation> blocker = logging(log, "blocker");
    Ref<BlockOperation> waiting = logging(log, "waiting");
    Ref<BlockOperation> other = logging(log, "other");
    waiting->addDependency(blocker);  // never queued: without cancel, never ready
    std::atomic<int> completions{0};
    waiting->setCompletionBlock([&] { ++completions; });
    // Keeps the operation named other, which has no dependencies, from running before it is
    // cancelled.
    queue->setSuspended(true);
    queue->addOperation(waiting);
    queue->addOperation(other);
    queue->cancelAllOperations();
    EXPECT_TRUE(waiting->isCancelled());
    EXPECT_TRUE(waiting->isReady());  // cancelled: ready whatever it depends on
    // Cancelled operations still go through start(), which finishes them without calling main().
    // That is why the queue empties while the log stays empty.
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(waiting->isFinished());
    EXPECT_TRUE(log.get().empty());
    // The completion block is sent to a worker after the operation has finished and may still be
    // on its way when the queue is empty, so the count is polled.
    const TimePoint deadline = timeAfter(testing::kHangSeconds);
    while (completions.load() == 0 && MonoClock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(completions.load(), 1);  // completion still runs, once
    EXPECT_FALSE(waiting->completionBlock());  // and is let go
}

// Waits (with a generous limit, never a speed goal) for op to finish; a plain waitUntilFinished would hang.
bool finishesSoon(Operation* op) {
    const TimePoint deadline = timeAfter(testing::kHangSeconds);
    while (!op->isFinished() && MonoClock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Gives up before the blocking wait below, so an operation that never finishes fails the test
    // instead of hanging it.
    if (!op->isFinished()) return false;
    op->waitUntilFinished();  // its waiters are released too
    return true;
}

// An owner may let a queue go with operations still queued: they run all the same (here one that becomes
// ready only later, when no pump or run of the queue is under way). Only a suspended queue can never run them
// once let go: it cancels them, and they finish without running.
TEST(OperationQueue, OperationsQueuedOnAReleasedQueueStillFinish) {
    Log log;
    Ref<BlockOperation> dependency = logging(log, "dependency");
    Ref<BlockOperation> queued = logging(log, "queued");
    queued->addDependency(dependency);
    Weak<OperationQueue> weak;
    {
        // The only outside reference to the queue ends with this scope. While it has operations
        // and is not suspended, the queue holds a reference to itself, which keeps it alive for
        // the one still waiting.
        Ref<OperationQueue> queue = make<OperationQueue>();
        queue->addOperation(queued);
        weak = Weak<OperationQueue>(queue);
    }
    // Started directly on the test thread, on no queue. Its finish tells queued that readiness may
    // have changed, and the observer of the released queue then schedules the pump that starts it.
    dependency->start();
    EXPECT_TRUE(finishesSoon(queued));
    EXPECT_EQ(log.get(), (std::vector<std::string>{"dependency", "queued"}));
    // The task that ran the last operation also holds a reference to the queue and may drop it
    // slightly after the operation finishes, so the queue's end is polled for.
    const TimePoint deadline = timeAfter(testing::kHangSeconds);
    while (weak.lock() && MonoClock::now() < deadline) std::this_thread::yield();
    EXPECT_FALSE(weak.lock()) << "the queue goes once its operations are done";

    Ref<BlockOperation> held = logging(log, "held");
    Ref<BlockOperation> dependent = logging(log, "dependent");
    dependent->addDependency(held);
    {
        // A suspended queue holds no reference to itself, so it is destroyed at the end of this
        // scope. Its destructor cancels both operations and starts them on a worker.
        Ref<OperationQueue> suspended = make<OperationQueue>();
        suspended->setSuspended(true);
        suspended->addOperation(held);
        suspended->addOperation(dependent);
    }
    EXPECT_TRUE(finishesSoon(held));
    EXPECT_TRUE(finishesSoon(dependent));
    EXPECT_TRUE(held->isCancelled());
    // The log is the same as before: neither held nor dependent ran its block.
    EXPECT_EQ(log.get(), (std::vector<std::string>{"dependency", "queued"}));
}

// Twelve blocks count how many of them run at the same moment. The highest count seen may not
// exceed the limit, tried with 1 and with 3.
TEST(OperationQueue, MaxConcurrentOperationCountIsHonoured) {
    for (int limit : {1, 3}) {
        Ref<OperationQueue> queue = make<OperationQueue>();
        queue->setMaxConcurrentOperationCount(limit);
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        Log log;
        for (int i = 0; i < 12; ++i) {
            queue->addOperationWithBlock([&, i] {
                const int now = ++running;
                int seen = peak.load();
                // Raises peak to now unless another thread has already stored as much. A failed
                // exchange reloads seen: with now 2 and peak moved from 1 to 3 by another block,
                // seen becomes 3 and the loop ends.
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                log.add(std::to_string(i));
                // Holds the slot for a moment, so that blocks have a chance to overlap and an
                // exceeded limit would show.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                --running;
            });
        }
        queue->waitUntilAllOperationsAreFinished();
        // An upper bound only, since the worker pool may run fewer blocks at once than the queue
        // allows.
        EXPECT_LE(peak.load(), limit);
        EXPECT_EQ(log.get().size(), 12u);
        // With one slot, equal priorities run in the order added. With three, the blocks race to
        // the log, so only their number is checked.
        if (limit == 1) {
            std::vector<std::string> inOrder;
            for (int i = 0; i < 12; ++i) inOrder.push_back(std::to_string(i));
            EXPECT_EQ(log.get(), inOrder);
        }
    }
}

TEST(OperationQueue, HigherQueuePriorityStartsFirst) {
    Ref<OperationQueue> queue = make<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    // With the queue held back, all five are waiting when the first one is chosen. Otherwise low,
    // added first, could start before the others arrive.
    queue->setSuspended(true);
    Log log;
    const std::pair<const char*, int> ops[] = {
        {"low", Operation::QueuePriorityLow},   {"normal1", Operation::QueuePriorityNormal},
        {"high", Operation::QueuePriorityHigh}, {"normal2", Operation::QueuePriorityNormal},
        {"veryHigh", Operation::QueuePriorityVeryHigh},
    };
    for (const auto& [tag, priority] : ops) {
        Ref<BlockOperation> op = logging(log, tag);
        op->setQueuePriority(priority);
        queue->addOperation(op);
    }
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    // Priorities 8, 4, 0, 0 and -4 in falling order; the two at 0 keep the order in which they
    // were added.
    EXPECT_EQ(log.get(), (std::vector<std::string>{"veryHigh", "high", "normal1", "normal2", "low"}));
}

// Finishes on another thread some time after start() has returned.
class LaterOperation : public Operation {
public:
    // The detached thread writes to this log too, so it has to live until that thread has made its
    // last entry.
    explicit LaterOperation(Log& log) : _log(log) {}
    bool isAsynchronous() const override { return true; }
    bool isExecuting() const override { return _executing; }
    // The base class asks this virtual getter when isFinished is announced, so the finish is
    // handled only once the flag below is set. The base's own flags stay false, because start() is
    // replaced.
    bool isFinished() const override { return _finished; }
    void start() override {
        willChangeValueForKey(kIsExecuting);
        _executing = true;
        didChangeValueForKey(kIsExecuting);
        _log.add("started");
        // The thread outlives start(), so it carries a reference of its own that keeps the
        // operation alive until the last notice is sent.
        Ref<LaterOperation> self(this);
        std::thread([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            self->_log.add("finishing");
            self->willChangeValueForKey(kIsExecuting);
            self->willChangeValueForKey(kIsFinished);
            self->_executing = false;
            self->_finished = true;
            self->didChangeValueForKey(kIsExecuting);
            // This notice is what frees the slot: the queue's observer removes the entry, and
            // waiters and dependents are served after it.
            self->didChangeValueForKey(kIsFinished);
        }).detach();
    }

private:
    Log& _log;
    // Atomic because the detached thread writes the flags while queue and test threads read them.
    std::atomic<bool> _executing{false};
    std::atomic<bool> _finished{false};
};

// When start() returns, the operation is not finished yet, so the queue keeps its only slot taken.
// Were the slot freed at that point, next would be logged before finishing.
TEST(OperationQueue, AsynchronousOperationHoldsItsSlotUntilItReportsFinished) {
    Ref<OperationQueue> queue = make<OperationQueue>();
    queue->setMaxConcurrentOperationCount(1);
    Log log;
    Ref<LaterOperation> later = make<LaterOperation>(log);
    Log observed;
    // Added before the operation is queued, so it comes before the queue's own observer in the
    // list. The final did isFinished is therefore recorded before the queue removes the entry and
    // lets the wait below end.
    later->addObserver([&](Operation*, std::string_view key, bool prior) {
        observed.add(std::string(prior ? "will " : "did ") + std::string(key));
    });
    queue->addOperation(later);
    queue->addOperation(logging(log, "next"));
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(log.get(), (std::vector<std::string>{"started", "finishing", "next"}));
    // Six notices: two as execution begins and four at the end, both wills before both dids.
    // isReady is missing because nothing was cancelled and there are no dependencies.
    EXPECT_EQ(observed.get(), (std::vector<std::string>{"will isExecuting", "did isExecuting", "will isExecuting",
                                                        "will isFinished", "did isExecuting", "did isFinished"}));
}

TEST(OperationQueue, AnOperationGoesOnOneQueueOnce) {
    Ref<OperationQueue> a = make<OperationQueue>(), b = make<OperationQueue>();
    // Keeps op unstarted on the queue, so the refusals below come from its having been claimed and
    // not from its having run.
    a->setSuspended(true);
    Ref<BlockOperation> op = BlockOperation::blockOperationWithBlock([] {});
    EXPECT_TRUE(a->addOperation(op));
    EXPECT_FALSE(a->addOperation(op));
    EXPECT_FALSE(b->addOperation(op));
    EXPECT_EQ(a->operationCount(), 1u);
    a->setSuspended(false);
    op->waitUntilFinished();
    Ref<BlockOperation> done = BlockOperation::blockOperationWithBlock([] {});
    done->start();
    // This one was never on a queue; it is refused because it has already finished.
    EXPECT_FALSE(b->addOperation(done));
}

// An operation that sends its completion block to a worker queue of its own.
class OperationWithCompletionQueue : public BlockOperation {
public:
    // The setter is protected, so only a subclass can choose the queue. The operation keeps a
    // plain pointer, so the queue has to outlive it.
    explicit OperationWithCompletionQueue(DispatchQueue* queue) { setCompletionBlockQueue(queue); }
};

TEST(OperationQueue, CompletionBlockStartsOnTheQueueTheOperationNames) {
    Ref<DispatchQueue> named = DispatchQueue::create("test.completion", DispatchQueue::Kind::Concurrent);
    Ref<OperationQueue> queue = make<OperationQueue>();
    std::atomic<int> runs{0};
    std::atomic<bool> onNamed{false}, onDefault{false};
    auto own = make<OperationWithCompletionQueue>(named.get());
    own->setCompletionBlock([&] {
        onNamed = named->isCurrent() && !Thread::isMainThread();
        // Counted after the flag is stored, so once runs reaches 2 both flags hold their final
        // values.
        ++runs;
    });
    Ref<BlockOperation> plain = BlockOperation::blockOperationWithBlock([] {});
    plain->setCompletionBlock([&] {
        // No queue was named here, so the completion block goes to the default global queue.
        onDefault = DispatchQueue::current() == DispatchQueue::globalQueue() && !named->isCurrent();
        ++runs;
    });
    queue->addOperation(own);
    queue->addOperation(plain);
    // Waiting for the operations would not be enough, as their completion blocks are sent off only
    // after they finish.
    EXPECT_TRUE(testing::turnUntil([&] { return runs.load() == 2; }));
    EXPECT_TRUE(onNamed);
    EXPECT_TRUE(onDefault);
}

TEST(OperationQueue, MainQueueRunsOnTheMainThreadAndCurrentQueueIsKnown) {
    Ref<OperationQueue> queue = make<OperationQueue>();
    std::atomic<OperationQueue*> seen{nullptr};
    // The queue notes itself for the worker thread just before it starts an operation and takes
    // the note back afterwards, so the block can find out which queue it runs on.
    queue->addOperationWithBlock([&] { seen = OperationQueue::currentQueue(); });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(seen.load(), queue.get());

    std::atomic<bool> onMain{false};
    std::atomic<bool> ran{false};
    OperationQueue::mainQueue()->addOperationWithBlock([&] {
        onMain = Thread::isMainThread() && OperationQueue::currentQueue() == OperationQueue::mainQueue();
        ran = true;
    });
    // The main queue runs its operations on the main thread, so this thread has to keep turning
    // while it waits. Blocking in waitUntilAllOperationsAreFinished() would be fatal here.
    EXPECT_TRUE(testing::turnUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMain);
}

TEST(OperationQueueDeathTest, WaitingForAllFromInsideTheQueueIsReported) {
    // This style runs the test body in a freshly started process instead of a plain fork, which
    // matters because earlier tests have left worker threads behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block's own operation is still on the queue while it runs, so its wait could never end
    // and aborts the process. The second wait, made from outside the queue, only keeps the process
    // there until that happens.
    EXPECT_DEATH(
        {
            Ref<OperationQueue> queue = make<OperationQueue>();
            queue->addOperationWithBlock([&] { queue->waitUntilAllOperationsAreFinished(); });
            queue->waitUntilAllOperationsAreFinished();
        },
        "would wait for itself");
}

TEST(OperationQueue, OperationRunningItsOwnRunLoopCanBeStoppedFromOutside) {
    // The shape of a download: start() turns the worker's run loop until
    // something performed on that thread stops it.
    Ref<OperationQueue> queue = make<OperationQueue>();
    std::atomic<Thread*> worker{nullptr};
    std::atomic<bool> stopped{false};
    queue->addOperationWithBlock([&] {
        // Published before the run loop starts, so that the test thread knows where to send the
        // stop.
        worker = Thread::current();
        stopped = RunLoop::current()->runUntil(timeAfter(testing::kHangSeconds));
    });
    const TimePoint deadline = timeAfter(testing::kHangSeconds);
    while (!worker.load() && MonoClock::now() < deadline) std::this_thread::yield();
    // Ends the test here if no worker showed up in time, since the pointer is used on the next
    // line.
    ASSERT_TRUE(worker.load());
    // The stop has to be performed on the worker, because RunLoop::current() means the loop of the
    // thread that asks.
    worker.load()->performBlock([] { RunLoop::current()->stop(); });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(stopped);
}

}  // namespace
}  // namespace base
