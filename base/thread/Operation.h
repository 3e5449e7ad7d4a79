// A unit of work for an OperationQueue, with dependencies, a priority,
// cancellation and observable state ("isReady", "isExecuting", "isFinished",
// "isCancelled"). Any thread. An operation retains its dependencies.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"

namespace base {

class DispatchQueue;

class Operation : public Object {
public:
    enum QueuePriority : int {
        QueuePriorityVeryLow = -8,
        QueuePriorityLow = -4,
        QueuePriorityNormal = 0,
        QueuePriorityHigh = 4,
        QueuePriorityVeryHigh = 8,
    };

    // The names under which state changes are announced.
    static constexpr std::string_view kIsReady = "isReady";
    static constexpr std::string_view kIsExecuting = "isExecuting";
    static constexpr std::string_view kIsFinished = "isFinished";
    static constexpr std::string_view kIsCancelled = "isCancelled";

    // Told before (prior = true) and after (prior = false) a state changes,
    // on the thread that changes it, possibly with the operation's own locks
    // held: observers must not block. Observers (and the queue) read the
    // state back inside the notice, so an operation must not hold a
    // non-recursive lock that its state getters take while announcing.
    using Observer = std::function<void(Operation* operation, std::string_view key, bool prior)>;
    using ObserverId = uint64_t;

    Operation() = default;
    ~Operation() override;

    // Runs the operation on the calling thread. The default: when cancelled,
    // finishes at once; else executing, main(), finished. An asynchronous
    // operation overrides start(), isExecuting() and isFinished(), announces
    // their changes itself, and is done when isFinished() turns true.
    virtual void start();
    // The work of a synchronous operation; the default does nothing.
    virtual void main() {}
    // Marks the operation cancelled (it is then ready, whatever its
    // dependencies). Its work is expected to look at isCancelled() and stop.
    virtual void cancel();

    [[nodiscard]] virtual bool isReady() const;
    [[nodiscard]] virtual bool isExecuting() const;
    [[nodiscard]] virtual bool isFinished() const;
    [[nodiscard]] virtual bool isCancelled() const;
    [[nodiscard]] virtual bool isAsynchronous() const { return false; }
    [[nodiscard]] bool isConcurrent() const { return isAsynchronous(); }

    // This operation becomes ready only once op has finished. Add dependencies
    // before the operation is queued.
    void addDependency(Operation* op);
    void removeDependency(Operation* op);

    [[nodiscard]] int queuePriority() const { return _priority.load(); }
    // Any value; the queue compares them as given.
    void setQueuePriority(int priority) { _priority.store(priority); }

    // Runs once, on a worker thread, after the operation finishes; then it is
    // cleared (releasing what it captured).
    virtual void setCompletionBlock(Block block);
    [[nodiscard]] Block completionBlock() const;

    [[nodiscard]] std::string name() const;
    void setName(std::string name);

    // Blocks until the operation has finished.
    void waitUntilFinished();

    ObserverId addObserver(Observer observer);
    // An observer call already under way on another thread may still finish.
    void removeObserver(ObserverId id);
    // Announce a change of a state: subclasses that keep their own state call
    // these around each change, will before and did after.
    void willChangeValueForKey(std::string_view key);
    void didChangeValueForKey(std::string_view key);

protected:
    // The queue the completion block is sent to when the operation finishes: the default global
    // queue unless a subclass names one whose blocks also run on workers (never the main queue),
    // so that a completion whose work belongs on that queue starts there without a further hop.
    // The queue must outlive the operation.
    void setCompletionBlockQueue(DispatchQueue* queue) { _completionQueue.store(queue); }

private:
    friend class OperationQueue;
    void dependencyFinished();
    void finishedOnce();
    void notifyObservers(std::string_view key, bool prior);
    bool claimQueue();  // false when it already was on a queue

    std::atomic<bool> _started{false};
    std::atomic<bool> _cancelled{false};
    std::atomic<bool> _executing{false};
    std::atomic<bool> _finished{false};
    std::atomic<int> _priority{QueuePriorityNormal};
    std::atomic<bool> _queued{false};
    std::atomic<DispatchQueue*> _completionQueue{nullptr};

    mutable std::mutex _mutex;
    std::condition_variable _finishedCondition;
    // Guarded by _mutex:
    std::vector<Ref<Operation>> _dependencies;
    std::vector<Weak<Operation>> _dependents;
    std::vector<std::pair<ObserverId, std::shared_ptr<Observer>>> _observers;
    ObserverId _nextObserver = 1;
    Block _completion;
    std::string _name;
    bool _done = false;  // the finish has been handled (waiters, completion, dependents)
};

// An operation that runs one or more blocks, in the order added.
class BlockOperation : public Operation {
public:
    static Ref<BlockOperation> blockOperationWithBlock(Block block);
    void addExecutionBlock(Block block);
    void main() override;

private:
    std::mutex _blocksMutex;
    std::vector<Block> _blocks;  // Guarded by _blocksMutex.
};

}  // namespace base
