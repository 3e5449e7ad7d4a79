#include "base/thread/detail/WorkerPool.h"

#include <pthread.h>

#include <chrono>
#include <system_error>

#include "base/core/AutoreleasePool.h"
#include "base/thread/ThreadHook.h"
#include "base/thread/detail/DetachedThread.h"
#include "base/thread/detail/Fatal.h"

namespace base::detail {
namespace {

// How long a worker waits for work before it exits.
constexpr auto kIdleTimeout = std::chrono::seconds(10);

}  // namespace

WorkerPool& WorkerPool::shared() {
    // Never destroyed: workers may still run while the process exits.
    static WorkerPool* const pool = new WorkerPool();
    return *pool;
}

size_t WorkerPool::waitingLocked() const {
    size_t n = 0;
    for (const auto& level : _jobs) n += level.size();
    return n;
}

void WorkerPool::submit(int level, Block job) {
    if (level < 0) level = 0;
    if (level >= kLevels) level = kLevels - 1;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _jobs[level].push_back(std::move(job));
        // A new worker whenever the waiting jobs outnumber the idle workers, so
        // that a job blocked on another never waits for a worker that is not
        // coming.
        if (waitingLocked() > static_cast<size_t>(_idle) && _threads < kMaxThreads) spawnLocked();
        wake = _idle > 0;
    }
    // Told after the lock is let go, so the worker woken does not wake only to wait for it.
    if (wake) _work.notify_one();
}

void WorkerPool::spawnLocked() {
    try {
        startDetachedThread([this] { workerMain(); });
        ++_threads;
    } catch (const std::system_error&) {
        // Out of threads: the existing workers will get to the job.
        if (_threads == 0) fatalThreadError("cannot start a worker thread");
    }
}

void WorkerPool::workerMain() {
    pthread_setname_np(pthread_self(), "base.worker");
    std::unique_lock<std::mutex> lock(_mutex);
    while (true) {
        Block job;
        for (auto& level : _jobs) {
            if (!level.empty()) {
                job = std::move(level.front());
                level.pop_front();
                break;
            }
        }
        if (job) {
            lock.unlock();
            runThreadHook();
            {
                AutoreleasePool pool;
                job();
                job = nullptr;  // what it captured goes inside the pool's lifetime
            }
            lock.lock();
            continue;
        }
        ++_idle;
        const bool woken = _work.wait_for(lock, kIdleTimeout, [&] { return waitingLocked() > 0; });
        --_idle;
        if (!woken) {
            --_threads;
            return;
        }
    }
}

}  // namespace base::detail
