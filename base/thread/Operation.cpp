/*
 * Takes a unit of work from waiting to finished and passes each change on to those who depend on
 * it. start() brackets its state changes with will and did notices, and the did notice for
 * isFinished leads into finishedOnce(), which releases waiters, tells dependents and then hands on
 * the completion block. Dependencies are linked both ways, with strong references to what is
 * waited for and weak ones back. _mutex guards the lists, while observers and other operations are
 * called with it released, because they may call back in.
 */
#include "base/thread/Operation.h"

#include <algorithm>

#include "base/thread/DispatchQueue.h"
#include "base/thread/HeldCompletions.h"

namespace base {

Operation::~Operation() = default;

void Operation::start() {
    if (_started.exchange(true)) return;  // an operation runs once
    // Cancelled before it began: main() is skipped, but the finish is still announced, so that
    // waiters, dependents and the completion block are served as usual.
    if (isCancelled()) {
        willChangeValueForKey(kIsFinished);
        _finished.store(true);
        didChangeValueForKey(kIsFinished);
        return;
    }
    willChangeValueForKey(kIsExecuting);
    _executing.store(true);
    didChangeValueForKey(kIsExecuting);

    main();

    // Both will notices come before either store and both did notices after, so an observer told
    // that isExecuting changed already reads isFinished as true.
    willChangeValueForKey(kIsExecuting);
    willChangeValueForKey(kIsFinished);
    _executing.store(false);
    _finished.store(true);
    didChangeValueForKey(kIsExecuting);
    didChangeValueForKey(kIsFinished);
}

void Operation::cancel() {
    if (isCancelled() || isFinished()) return;
    // Taken before the flag is set, because a cancelled operation counts as ready. Only one held
    // back by a dependency changes its readiness here, and that extra notice is what makes its
    // queue look at it again.
    const bool wasReady = isReady();
    willChangeValueForKey(kIsCancelled);
    if (!wasReady) willChangeValueForKey(kIsReady);
    _cancelled.store(true);
    didChangeValueForKey(kIsCancelled);
    if (!wasReady) didChangeValueForKey(kIsReady);
}

bool Operation::isReady() const {
    if (isCancelled()) return true;
    std::vector<Ref<Operation>> deps;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        deps = _dependencies;
    }
    // Asked without our lock: a dependency's own lock may be held by a
    // thread that is telling us it finished.
    return std::all_of(deps.begin(), deps.end(), [](const Ref<Operation>& d) { return d->isFinished(); });
}

bool Operation::isExecuting() const { return _executing.load(); }

bool Operation::isFinished() const { return _finished.load(); }

bool Operation::isCancelled() const { return _cancelled.load(); }

void Operation::addDependency(Operation* op) {
    if (!op || op == this) return;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (std::find(_dependencies.begin(), _dependencies.end(), Ref<Operation>(op)) != _dependencies.end()) return;
        _dependencies.emplace_back(op);
    }
    // The two locks are taken one after the other, never nested, so two threads linking the same
    // pair in opposite directions cannot deadlock. finishedOnce() sets _done and takes the list
    // under this same lock, so the new dependent is either in the list it takes or sees _done
    // here.
    std::lock_guard<std::mutex> lock(op->_mutex);
    // A finished operation tells no one again; isReady() sees it finished.
    if (!op->_done) op->_dependents.emplace_back(this);
}

void Operation::removeDependency(Operation* op) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = std::find(_dependencies.begin(), _dependencies.end(), Ref<Operation>(op));
        if (it == _dependencies.end()) return;
        _dependencies.erase(it);
    }
    {
        std::lock_guard<std::mutex> lock(op->_mutex);
        std::erase_if(op->_dependents, [this](const Weak<Operation>& w) { return w.unsafeGet() == this; });
    }
    // The operation let go has not necessarily finished; the call only announces isReady, so that
    // a queue holding this one checks it again.
    dependencyFinished();
}

void Operation::dependencyFinished() {
    // Readiness may have changed; whoever watches it asks isReady() again.
    willChangeValueForKey(kIsReady);
    didChangeValueForKey(kIsReady);
}

void Operation::setCompletionBlock(Block block) {
    Block old;  // released outside the lock
    std::lock_guard<std::mutex> lock(_mutex);
    old = std::exchange(_completion, std::move(block));
}

Block Operation::completionBlock() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _completion;
}

std::string Operation::name() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _name;
}

void Operation::setName(std::string name) {
    std::lock_guard<std::mutex> lock(_mutex);
    _name = std::move(name);
}

void Operation::waitUntilFinished() {
    std::unique_lock<std::mutex> lock(_mutex);
    // Waits for _done rather than _finished, since a subclass may keep its finished state
    // elsewhere. Waiters wake before the completion block is handed on, so it may not have run
    // when this returns.
    _finishedCondition.wait(lock, [&] { return _done; });
}

Operation::ObserverId Operation::addObserver(Observer observer) {
    std::lock_guard<std::mutex> lock(_mutex);
    const ObserverId id = _nextObserver++;
    _observers.emplace_back(id, std::make_shared<Observer>(std::move(observer)));
    return id;
}

void Operation::removeObserver(ObserverId id) {
    std::shared_ptr<Observer> removed;  // destroyed outside the lock
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = std::find_if(_observers.begin(), _observers.end(), [&](const auto& o) { return o.first == id; });
    if (it == _observers.end()) return;
    removed = std::move(it->second);
    _observers.erase(it);
}

void Operation::notifyObservers(std::string_view key, bool prior) {
    // Works on a copy, so an observer may add or remove observers during its own call. The shared
    // pointers keep one removed meanwhile alive until the round ends.
    std::vector<std::shared_ptr<Observer>> observers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        observers.reserve(_observers.size());
        for (const auto& o : _observers) observers.push_back(o.second);
    }
    for (const auto& observer : observers) (*observer)(this, key, prior);
}

void Operation::willChangeValueForKey(std::string_view key) { notifyObservers(key, true); }

void Operation::didChangeValueForKey(std::string_view key) {
    Ref<Operation> self(this);  // an observer may drop the last other reference
    notifyObservers(key, false);
    if (key == kIsFinished && isFinished()) finishedOnce();
}

void Operation::finishedOnce() {
    Block completion;
    std::vector<Weak<Operation>> dependents;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A repeated finish notice stops here, so the completion block and the dependents are
        // served once.
        if (_done) return;
        _done = true;
        completion = std::move(_completion);
        _completion = nullptr;
        dependents.swap(_dependents);
        _finishedCondition.notify_all();
    }
    for (const Weak<Operation>& weak : dependents)
        if (Ref<Operation> dependent = weak.lock()) dependent->dependencyFinished();
    if (!completion) return;
    DispatchQueue* queue = _completionQueue.load();
    if (!queue) queue = DispatchQueue::globalQueue();
    if (!HeldCompletions::keep(queue, completion)) queue->async(std::move(completion));
}

// The flag is never reset: the first caller gets true and later ones false, even after the
// operation has left its queue.
bool Operation::claimQueue() { return !_queued.exchange(true); }

Ref<BlockOperation> BlockOperation::blockOperationWithBlock(Block block) {
    Ref<BlockOperation> op = make<BlockOperation>();
    op->addExecutionBlock(std::move(block));
    return op;
}

void BlockOperation::addExecutionBlock(Block block) {
    std::lock_guard<std::mutex> lock(_blocksMutex);
    _blocks.push_back(std::move(block));
}

void BlockOperation::main() {
    std::vector<Block> blocks;
    {
        std::lock_guard<std::mutex> lock(_blocksMutex);
        // Copied so that a block may itself call addExecutionBlock() without deadlock; what it
        // adds is not part of this run.
        blocks = _blocks;
    }
    for (const Block& block : blocks)
        if (block) block();
}

}  // namespace base
