/*
 * Runs blocks in queue order on the main run loop or a worker pool, one at a time for serial
 * queues and side by side for concurrent ones. Blocks enter _items; pumpLocked() takes off what
 * may run while _mutex is held, and start() hands it on once _mutex is free. When a block ends,
 * runItem() or itemDone() counts it out and looks for the next. Sync calls onto queues other than
 * main wait in the same line but run on the caller's thread. A change that may let work start has
 * to be followed by such a look, or the queue stalls.
 */
#include "base/thread/DispatchQueue.h"

#include <algorithm>
#include <condition_variable>
#include <string>
#include <vector>

#include "base/thread/RunLoop.h"
#include "base/thread/Thread.h"
#include "base/thread/Timer.h"
#include "base/thread/detail/Fatal.h"
#include "base/thread/detail/WorkerPool.h"

namespace base {

// One place in the line. A sync item leaves block empty, since its caller keeps the block and runs
// it.
struct DispatchQueue::Item {
    Block block;
    bool barrier = false;
    // A sync item runs on its caller's thread: the pump only tells the
    // caller to go (guarded by the queue's _mutex).
    bool isSync = false;
    // The flag remembers a signal sent before the caller waits, as happens when the caller's own
    // pump finds the queue idle.
    bool go = false;
    std::condition_variable goSignal;
};

// What one pump took off, carried out from under _mutex to start(). It is declared outside the
// scope of that lock so that inOrder stays held after _mutex is released.
struct DispatchQueue::Starts {
    std::shared_ptr<Item> first;  // a serial queue starts one at a time
    std::vector<std::shared_ptr<Item>> more;
    // Held from the pump until the blocks are handed on, so that blocks taken off by pumps on two
    // threads reach the workers in the queue's order.
    std::unique_lock<std::mutex> inOrder;

    void add(std::shared_ptr<Item> item) {
        if (!first)
            first = std::move(item);
        else
            more.push_back(std::move(item));
    }
};

namespace {

// The queues whose blocks run on this thread, innermost last.
thread_local std::vector<const DispatchQueue*> tQueues;

// Names the queue for as long as a block runs, nested syncs included. current() reads only the
// innermost entry, while isCurrent() searches them all.
struct QueueScope {
    explicit QueueScope(const DispatchQueue* q) { tQueues.push_back(q); }
    ~QueueScope() { tQueues.pop_back(); }
    QueueScope(const QueueScope&) = delete;
    QueueScope& operator=(const QueueScope&) = delete;
};

// How many blocks of a serial queue one job runs before yielding its thread.
constexpr int kDrainBudget = 32;

// The thread whose run loop turns delayed work into queued work.
RunLoop* delayLoop() {
    static Thread* const thread = Thread::detachRunLoopThread("base.dispatch.after").detach();
    return thread->runLoop();
}

}  // namespace

DispatchQueue::DispatchQueue(std::string label, Kind kind, Priority priority, Target target)
    : _label(std::move(label)), _kind(kind), _priority(priority), _target(target) {}

DispatchQueue::~DispatchQueue() = default;

DispatchQueue* DispatchQueue::main() {
    // The queue is allocated once and kept by a plain pointer, so no static destructor takes it
    // from threads that still run at exit.
    static DispatchQueue* const queue =
        new DispatchQueue("base.main-thread", Kind::Serial, Priority::High, Target::MainRunLoop);
    return queue;
}

DispatchQueue* DispatchQueue::globalQueue(Priority priority) {
    // The entries must stay in the order of the Priority values, which serve as the index below.
    static DispatchQueue* const queues[] = {
        new DispatchQueue("base.global.high", Kind::Concurrent, Priority::High, Target::SharedPool),
        new DispatchQueue("base.global.default", Kind::Concurrent, Priority::Default, Target::SharedPool),
        new DispatchQueue("base.global.low", Kind::Concurrent, Priority::Low, Target::SharedPool),
        new DispatchQueue("base.global.background", Kind::Concurrent, Priority::Background, Target::SharedPool),
    };
    return queues[static_cast<int>(priority)];
}

DispatchQueue* DispatchQueue::current() {
    if (!tQueues.empty()) return const_cast<DispatchQueue*>(tQueues.back());
    return Thread::isMainThread() ? main() : nullptr;
}

Ref<DispatchQueue> DispatchQueue::create(std::string label, Kind kind, Priority priority) {
    return Ref<DispatchQueue>::adopt(new DispatchQueue(std::move(label), kind, priority, Target::Pool));
}

bool DispatchQueue::isCurrent() const {
    // The thread alone decides here, so code on the main thread counts even outside a queued
    // block.
    if (_target == Target::MainRunLoop) return Thread::isMainThread();
    return std::find(tQueues.begin(), tQueues.end(), this) != tQueues.end();
}

void DispatchQueue::async(Block block) {
    auto item = std::make_shared<Item>();
    item->block = std::move(block);
    enqueue(std::move(item));
}

void DispatchQueue::asyncBarrier(Block block) {
    auto item = std::make_shared<Item>();
    item->block = std::move(block);
    // On the shared queues the flag stays off, so the block runs as an ordinary one and does not
    // hold back unrelated work.
    item->barrier = _target != Target::SharedPool;
    enqueue(std::move(item));
}

void DispatchQueue::sync(Block block) { syncItem(std::move(block), false); }

void DispatchQueue::syncBarrier(Block block) { syncItem(std::move(block), _target != Target::SharedPool); }

void DispatchQueue::after(double seconds, Block block) {
    // Zero, negative and NaN delays fail the comparison and are queued at once.
    if (!(seconds > 0)) {
        async(std::move(block));
        return;
    }
    // The timer's block holds the queue alive until it fires. Only then does the work join the
    // back of the line, so it can still wait behind other blocks.
    Ref<DispatchQueue> self(this);
    delayLoop()->addTimer(Timer::timerWithTimeInterval(seconds, false, [self, block = std::move(block)](Timer*) {
        self->async(block);
    }));
}

void DispatchQueue::enqueue(std::shared_ptr<Item> item) {
    Starts starts;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _items.push_back(std::move(item));
        pumpLocked(starts);
    }
    start(starts);
}

// Call with _mutex held. Only the head is looked at, so nothing overtakes it: with A and B running
// and barrier C ahead of D, C waits until _running is 0 and runs alone, and D starts after C has
// cleared _barrierRunning.
void DispatchQueue::pumpLocked(Starts& starts) {
    while (_suspendCount == 0 && !_items.empty() && !_barrierRunning) {
        const std::shared_ptr<Item>& head = _items.front();
        const bool exclusive = _kind == Kind::Serial || head->barrier;
        if (exclusive && _running > 0) return;
        std::shared_ptr<Item> item = std::move(_items.front());
        _items.pop_front();
        // Counted when taken off, not when the block begins, so that another pump cannot start an
        // exclusive item while this one is still on its way to a thread.
        ++_running;
        if (_kind == Kind::Concurrent && item->barrier) _barrierRunning = true;
        if (item->isSync) {
            // Nothing is handed to a worker: the waiting caller wakes, runs its block and gives
            // the count back through itemDone().
            item->go = true;
            item->goSignal.notify_one();
        } else {
            // Taken while _mutex is still held, so pumps get it in the order in which they took
            // blocks off. Code that holds _startMutex must not then lock _mutex, as the reverse
            // order could deadlock.
            if (!starts.inOrder.owns_lock()) starts.inOrder = std::unique_lock<std::mutex>(_startMutex);
            starts.add(std::move(item));
        }
        if (exclusive) return;
    }
}

void DispatchQueue::start(Starts& starts) {
    auto startOne = [this](std::shared_ptr<Item>& item) {
        Ref<DispatchQueue> self(this);  // the queue lives while its work is pending
        Block job = [self, item = std::move(item)] { self->runItem(item); };
        if (_target == Target::MainRunLoop) {
            RunLoop::main()->perform(std::move(job));
        } else {
            detail::WorkerPool::shared().submit(static_cast<int>(_priority), std::move(job));
        }
    };
    if (starts.first) startOne(starts.first);
    for (std::shared_ptr<Item>& item : starts.more) startOne(item);
    if (starts.inOrder.owns_lock()) starts.inOrder.unlock();
}

void DispatchQueue::runItem(std::shared_ptr<Item> item) {
    // A serial queue runs the blocks waiting behind this one in the same job,
    // up to a budget, instead of handing each back to the pool or run loop.
    int budget = kDrainBudget;
    while (item) {
        {
            QueueScope scope(this);
            item->block();
            // Releases what the block captured before the item is counted out, without _mutex
            // held, so destructors run here may use the queue.
            item->block = nullptr;
        }
        Starts starts;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            --_running;
            if (_kind == Kind::Concurrent && item->barrier) _barrierRunning = false;
            item = nullptr;
            // A serial queue goes on in this job for at most 32 blocks: the budget reaches 0 after
            // the last, and the pump submits the next as a new job. A sync item at the head also
            // goes to the pump, since it must run on its caller's thread. The count drops and
            // rises under one lock, so no other pump sees the queue idle in between.
            if (_kind == Kind::Serial && --budget > 0 && _suspendCount == 0 && !_items.empty() &&
                !_items.front()->isSync) {
                item = std::move(_items.front());
                _items.pop_front();
                ++_running;
            } else {
                pumpLocked(starts);
            }
        }
        start(starts);
    }
}

// Ends the turn of a sync item, whose caller has no runItem() loop to do it.
void DispatchQueue::itemDone(bool barrier) {
    Starts starts;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        --_running;
        if (_kind == Kind::Concurrent && barrier) _barrierRunning = false;
        pumpLocked(starts);
    }
    start(starts);
}

void DispatchQueue::syncItem(Block block, bool barrier) {
    if (_target == Target::MainRunLoop) {
        if (Thread::isMainThread())
            detail::fatalThreadError("sync onto the main queue from the main thread would wait for itself forever");
        // Main-queue blocks must run on the main thread: queue it and wait.
        struct Done {
            std::mutex mutex;
            std::condition_variable cv;
            bool done = false;
        };
        // Shared with the queued block, because the waiter may wake and return before the block
        // has finished releasing the mutex.
        auto done = std::make_shared<Done>();
        // Capturing block by reference works because this call does not return until it has run.
        async([&block, done] {
            block();
            std::lock_guard<std::mutex> lock(done->mutex);
            done->done = true;
            done->cv.notify_all();
        });
        std::unique_lock<std::mutex> lock(done->mutex);
        done->cv.wait(lock, [&] { return done->done; });
        return;
    }

    const bool exclusive = _kind == Kind::Serial || barrier;
    // Outer queues count too, so a block of serial queue A that syncs onto B and from there back
    // onto A is caught here.
    if (isCurrent()) {
        if (exclusive) {
            const std::string message = std::string(barrier && _kind == Kind::Concurrent ? "sync barrier" : "sync") +
                                        " onto queue \"" + _label +
                                        "\" from a block of that queue would wait for itself forever";
            detail::fatalThreadError(message.c_str());
        }
        // A plain sync onto a concurrent queue this thread already runs on:
        // it would only be held up by a barrier that itself waits for us.
        QueueScope scope(this);
        // This run is not counted in _running. The enclosing block of the same queue already is,
        // which keeps barriers out until both have ended.
        block();
        return;
    }

    auto item = std::make_shared<Item>();
    item->barrier = barrier;
    item->isSync = true;
    {
        Starts starts;
        std::unique_lock<std::mutex> lock(_mutex);
        _items.push_back(item);
        pumpLocked(starts);
        // The blocks ahead of this one that the pump took off start before it waits for them.
        lock.unlock();
        start(starts);
        // start() has let go of _startMutex by now, so locking _mutex again keeps the lock order.
        lock.lock();
        item->goSignal.wait(lock, [&] { return item->go; });
    }
    {
        QueueScope scope(this);
        block();
    }
    // Comes after the block and its scope have ended; until then the caller holds its turn and a
    // serial queue starts nothing else.
    itemDone(barrier);
}

void DispatchQueue::suspend() {
    // The shared queues ignore suspend and resume alike.
    if (_target == Target::SharedPool) return;
    std::lock_guard<std::mutex> lock(_mutex);
    // Suspensions nest. Blocks already taken off still run, but runItem() tests the count before
    // it takes another.
    ++_suspendCount;
}

void DispatchQueue::resume() {
    if (_target == Target::SharedPool) return;
    Starts starts;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_suspendCount == 0) {
            const std::string message = "resume of queue \"" + _label + "\" that is not suspended";
            detail::fatalThreadError(message.c_str());
        }
        --_suspendCount;
        // With the count still above zero this starts nothing, so only the last matching resume
        // lets work flow.
        pumpLocked(starts);
    }
    start(starts);
}

void DispatchQueue::setSpecific(const void* key, void* value) {
    std::lock_guard<std::mutex> lock(_mutex);
    // A null value removes the key, so a null from specific() means that nothing is set.
    if (value) {
        _specific[key] = value;
    } else {
        _specific.erase(key);
    }
}

void* DispatchQueue::specific(const void* key) const {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _specific.find(key);
    return it == _specific.end() ? nullptr : it->second;
}

void* DispatchQueue::getSpecific(const void* key) {
    // On a thread other than the main one and outside any queue's block there is no current queue,
    // and the result is null.
    DispatchQueue* queue = current();
    return queue ? queue->specific(key) : nullptr;
}

std::string DispatchQueue::description() const {
    std::string text = Object::description();
    // The label goes in before the last character, so the base text must not be empty or the
    // position would wrap.
    text.insert(text.size() - 1, "{label = " + _label + "}");
    return text;
}

}  // namespace base
