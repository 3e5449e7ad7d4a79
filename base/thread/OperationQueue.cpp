#include "base/thread/OperationQueue.h"

#include <algorithm>
#include <climits>

#include "base/core/AutoreleasePool.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"
#include "base/thread/detail/Fatal.h"

namespace base {
namespace {

thread_local std::vector<OperationQueue*> tOperationQueues;

}  // namespace

OperationQueue::OperationQueue() : _pumpQueue(DispatchQueue::create("base.operation-queue")) {}

OperationQueue::OperationQueue(MainTag)
    : _isMain(true), _pumpQueue(DispatchQueue::create("base.operation-queue.main")), _maxConcurrent(1) {}

OperationQueue::~OperationQueue() {
    // Operations outlive the queue; they stop telling it about themselves. Only a suspended queue goes
    // with operations it never started (a busy one holds itself): no one can resume it, so they are
    // cancelled and started, and finish at once, instead of leaving their waiters and dependents waiting.
    for (Entry& entry : _entries) {
        entry.op->removeObserver(entry.observer);
        if (entry.started) continue;
        entry.op->cancel();
        DispatchQueue::globalQueue()->async([op = std::move(entry.op)] {
            AutoreleasePool pool;
            op->start();
        });
    }
}

OperationQueue* OperationQueue::mainQueue() {
    static OperationQueue* const queue = new OperationQueue(MainTag{});
    return queue;
}

OperationQueue* OperationQueue::currentQueue() {
    if (!tOperationQueues.empty()) return tOperationQueues.back();
    return Thread::isMainThread() ? mainQueue() : nullptr;
}

bool OperationQueue::addOperation(Operation* op) {
    if (!op || op->isExecuting() || op->isFinished() || !op->claimQueue()) return false;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _entries.push_back({Ref<Operation>(op), 0, _nextOrder++, false});
        Ref<OperationQueue> none;  // the caller holds the queue: nothing is let go here
        keepAliveWhileBusy(none);
    }
    Weak<OperationQueue> weak(this);
    const Operation::ObserverId observer = op->addObserver([weak](Operation* o, std::string_view key, bool prior) {
        if (prior) return;
        if (Ref<OperationQueue> queue = weak.lock()) queue->operationChanged(o, key);
    });
    bool gone;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.op.get() == op; });
        gone = it == _entries.end();
        if (!gone) it->observer = observer;
    }
    if (gone) op->removeObserver(observer);  // it finished in the meantime
    // Started by another thread's pump before the observer was there, it may have finished unheard: a started
    // entry is never looked at again, so it would stay (and keep its place and every waiter) for good.
    if (!gone && op->isFinished()) finished(op);
    // Pumped here rather than on the pump queue: the caller holds none of the locks a notice may
    // hold, and the operation starts one hand-over sooner.
    pump();
    return true;
}

void OperationQueue::addOperations(const std::vector<Ref<Operation>>& ops, bool waitUntilFinished) {
    for (const Ref<Operation>& op : ops) addOperation(op.get());
    if (!waitUntilFinished) return;
    for (const Ref<Operation>& op : ops) op->waitUntilFinished();
}

void OperationQueue::addOperationWithBlock(Block block) {
    addOperation(BlockOperation::blockOperationWithBlock(std::move(block)).get());
}

std::vector<Ref<Operation>> OperationQueue::operations() const {
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Ref<Operation>> ops;
    ops.reserve(_entries.size());
    for (const Entry& entry : _entries) ops.push_back(entry.op);
    return ops;
}

size_t OperationQueue::operationCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _entries.size();
}

int OperationQueue::maxConcurrentOperationCount() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    if (_isMain) return;  // the main queue runs one at a time
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _maxConcurrent = count;
    }
    schedulePump();
}

void OperationQueue::setSuspended(bool suspended) {
    Ref<OperationQueue> letGo;  // released last, after every use of the queue here
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _suspended = suspended;
        keepAliveWhileBusy(letGo);
    }
    if (!suspended) schedulePump();
}

void OperationQueue::cancelAllOperations() {
    for (const Ref<Operation>& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    std::unique_lock<std::mutex> lock(_mutex);
    // From one of our own operations (or the main thread, for the main
    // queue) the wait would include the waiter itself.
    if (!_entries.empty() && currentQueue() == this)
        detail::fatalThreadError("waitUntilAllOperationsAreFinished from the queue's own thread would wait for itself forever");
    _emptied.wait(lock, [&] { return _entries.empty(); });
}

std::string OperationQueue::name() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _name;
}

void OperationQueue::setName(std::string name) {
    std::lock_guard<std::mutex> lock(_mutex);
    _name = std::move(name);
}

void OperationQueue::schedulePump() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_pumpScheduled) return;
        _pumpScheduled = true;
    }
    // Pumping asks operations whether they are ready, which may take their
    // locks; it never runs inside a state-change notice that holds them.
    _pumpQueue->async([self = Ref<OperationQueue>(this)] {
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            self->_pumpScheduled = false;
        }
        self->pump();
    });
}

void OperationQueue::pump() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // One pump at a time; the one running goes round again for what came meanwhile.
        if (_pumping) {
            _pumpAgain = true;
            return;
        }
        _pumping = true;
    }
    pumpOnce();
    bool again;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _pumping = false;
        again = std::exchange(_pumpAgain, false);
    }
    if (again) schedulePump();
}

void OperationQueue::pumpOnce() {
    struct Candidate {
        Ref<Operation> op;
        uint64_t order;
        int priority;
    };
    std::vector<Candidate> candidates;
    int slots;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_suspended) return;
        slots = _maxConcurrent < 0 ? INT_MAX : _maxConcurrent - _executing;
        if (slots <= 0) return;
        for (const Entry& entry : _entries)
            if (!entry.started) candidates.push_back({entry.op, entry.order, 0});
    }

    std::vector<Ref<Operation>> finishedAlready;
    std::vector<Candidate> ready;
    for (Candidate& c : candidates) {
        if (c.op->isFinished()) {
            finishedAlready.push_back(c.op);
        } else if (c.op->isReady()) {
            c.priority = c.op->queuePriority();
            ready.push_back(std::move(c));
        }
    }
    for (const Ref<Operation>& op : finishedAlready) finished(op.get());
    std::stable_sort(ready.begin(), ready.end(), [](const Candidate& a, const Candidate& b) {
        return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
    });

    std::vector<Ref<Operation>> toStart;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_suspended) return;
        for (Candidate& c : ready) {
            if (_maxConcurrent >= 0 && _executing >= _maxConcurrent) break;
            auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.op == c.op; });
            if (it == _entries.end() || it->started) continue;
            it->started = true;
            ++_executing;
            toStart.push_back(std::move(c.op));
        }
    }
    DispatchQueue* target = _isMain ? DispatchQueue::main() : DispatchQueue::globalQueue();
    for (Ref<Operation>& op : toStart) {
        target->async([self = Ref<OperationQueue>(this), op = std::move(op)] { self->run(op); });
    }
}

void OperationQueue::run(Ref<Operation> op) {
    tOperationQueues.push_back(this);
    {
        AutoreleasePool pool;
        op->start();
    }
    tOperationQueues.pop_back();
    // An operation that finished without announcing it still leaves.
    if (op->isFinished()) finished(op.get());
}

void OperationQueue::operationChanged(Operation* op, std::string_view key) {
    if (key == Operation::kIsFinished && op->isFinished()) {
        finished(op);
    } else if (key == Operation::kIsReady && isWaitingToStart(op)) {
        schedulePump();
    }
}

bool OperationQueue::isWaitingToStart(Operation* op) const {
    // An asynchronous operation announces "isReady" as it begins executing: once started it takes no
    // place a pump could give, and a pump for it would only wake a worker to find nothing to start.
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.op.get() == op; });
    return it != _entries.end() && !it->started;
}

void OperationQueue::finished(Operation* op) {
    Ref<OperationQueue> letGo;  // released last, after every use of the queue here
    Ref<Operation> removed;     // released outside the lock
    Operation::ObserverId observer = 0;
    bool waiting;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = std::find_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return e.op.get() == op; });
        if (it == _entries.end()) return;
        if (it->started) --_executing;
        removed = std::move(it->op);
        observer = it->observer;
        _entries.erase(it);
        if (_entries.empty()) _emptied.notify_all();
        keepAliveWhileBusy(letGo);
        // Only an operation not yet started can take the place that came free.
        waiting = std::any_of(_entries.begin(), _entries.end(), [](const Entry& e) { return !e.started; });
    }
    if (observer) removed->removeObserver(observer);
    if (waiting) schedulePump();
}

void OperationQueue::keepAliveWhileBusy(Ref<OperationQueue>& letGo) {
    if (_isMain) return;  // lives for ever
    if (!_entries.empty() && !_suspended) {
        if (!_selfWhileBusy) _selfWhileBusy = Ref<OperationQueue>(this);
    } else {
        letGo = std::move(_selfWhileBusy);
    }
}

}  // namespace base
