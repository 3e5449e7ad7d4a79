// The worker threads shared by every dispatch queue: started on demand up to
// a bound, retired after a while idle. Any thread. Process-wide, never freed.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "base/thread/Block.h"

namespace base::detail {

class WorkerPool {
public:
    static constexpr int kLevels = 4;  // 0 is the most urgent
    static constexpr int kMaxThreads = 64;

    static WorkerPool& shared();

    // Runs job on a worker, inside an autorelease pool of its own; waiting
    // jobs of a lower level go first.
    void submit(int level, Block job);

private:
    WorkerPool() = default;
    void spawnLocked();
    void workerMain();
    size_t waitingLocked() const;

    std::mutex _mutex;
    std::condition_variable _work;
    // Guarded by _mutex:
    std::deque<Block> _jobs[kLevels];
    int _threads = 0;
    int _idle = 0;
};

}  // namespace base::detail
