/*
 * Counts tokens under one mutex: signal() adds one and wakes a waiter, wait() sleeps until the
 * count is positive and takes one.
 */
#include "base/thread/DispatchSemaphore.h"

namespace base {

bool DispatchSemaphore::signal() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_value;
    if (_waiters == 0) return false;
    _available.notify_one();
    return true;
}

bool DispatchSemaphore::wait(double seconds) {
    std::unique_lock<std::mutex> lock(_mutex);
    const auto available = [&] { return _value > 0; };
    const TimePoint deadline = timeAfter(seconds);
    ++_waiters;
    bool taken;
    if (deadline == TimePoint::max()) {
        _available.wait(lock, available);
        taken = true;
    } else {
        taken = _available.wait_until(lock, deadline, available);
    }
    // Dropped on time-out too, or a later signal() would report a waiter that had left.
    --_waiters;
    if (taken) --_value;
    return taken;
}

}  // namespace base
