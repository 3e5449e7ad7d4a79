// Runs ready operations, highest queue priority first, then in the order added,
// at most maxConcurrentOperationCount at a time, on the worker pool (the main
// run loop for mainQueue()). Any thread. Retains each operation until it ends,
// and itself while it has operations and is not suspended, so that operations
// queued behind a released queue still run. A queue freed while suspended
// cancels the operations it never started, which then finish at once on a worker.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"
#include "base/thread/Operation.h"

namespace base {

class DispatchQueue;

class OperationQueue : public Object {
public:
    static constexpr int kDefaultMaxConcurrentOperationCount = -1;  // no limit of its own

    // Runs its operations one at a time on the main thread.
    static OperationQueue* mainQueue();
    // The queue whose operation is running on the calling thread; on the main
    // thread outside any other queue, mainQueue(); else null.
    static OperationQueue* currentQueue();

    OperationQueue();
    ~OperationQueue() override;

    // Queues op. An operation goes on one queue once; adding it again, or
    // adding one that is executing or finished, is ignored and returns false.
    bool addOperation(Operation* op);
    void addOperations(const std::vector<Ref<Operation>>& ops, bool waitUntilFinished);
    void addOperationWithBlock(Block block);

    // The operations not yet finished, in the order added.
    [[nodiscard]] std::vector<Ref<Operation>> operations() const;
    [[nodiscard]] size_t operationCount() const;

    [[nodiscard]] int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    // A suspended queue starts no operation; running ones go on.
    void setSuspended(bool suspended);

    // Cancels every operation on the queue.
    void cancelAllOperations();
    // Blocks until the queue has no operation left. Called from an operation
    // of this queue (or on the main thread for the main queue) it could never
    // return: that is reported as a programming error and aborts.
    void waitUntilAllOperationsAreFinished();

    [[nodiscard]] std::string name() const;
    void setName(std::string name);

private:
    struct MainTag {};
    explicit OperationQueue(MainTag);

    struct Entry {
        Ref<Operation> op;
        Operation::ObserverId observer;
        uint64_t order;
        bool started;
    };

    // Pumps on the pump queue: from state-change notices, which may hold an operation's locks.
    void schedulePump();
    // Starts what is ready and fits, on the calling thread; one pump runs at a time.
    void pump();
    void pumpOnce();
    void operationChanged(Operation* op, std::string_view key);
    [[nodiscard]] bool isWaitingToStart(Operation* op) const;
    void finished(Operation* op);
    void run(Ref<Operation> op);
    // Holds or lets go of the queue's reference to itself, as it has operations and is not suspended.
    // Called with _mutex held; the reference let go goes to letGo, to be released after the lock.
    void keepAliveWhileBusy(Ref<OperationQueue>& letGo);

    const bool _isMain = false;
    Ref<DispatchQueue> _pumpQueue;  // serialises pumping

    mutable std::mutex _mutex;
    std::condition_variable _emptied;
    // Guarded by _mutex:
    std::vector<Entry> _entries;
    uint64_t _nextOrder = 0;
    int _executing = 0;
    int _maxConcurrent = kDefaultMaxConcurrentOperationCount;
    bool _suspended = false;
    bool _pumpScheduled = false;
    bool _pumping = false;
    bool _pumpAgain = false;  // a pump was asked for while one ran
    std::string _name;
    Ref<OperationQueue> _selfWhileBusy;
};

}  // namespace base
