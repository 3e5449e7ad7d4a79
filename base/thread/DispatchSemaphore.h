// A counting semaphore with a time-out on waiting. Any thread.
#pragma once

#include <condition_variable>
#include <mutex>

#include "base/core/Object.h"
#include "base/thread/Block.h"

namespace base {

class DispatchSemaphore : public Object {
public:
    explicit DispatchSemaphore(long value = 0) : _value(value) {}

    // Adds one; wakes a waiter if there is one. Returns whether it woke one.
    bool signal();
    // Takes one, waiting up to seconds for it (0 only tries). Returns true
    // when taken, false on time-out.
    bool wait(double seconds = kForever);

private:
    std::mutex _mutex;
    std::condition_variable _available;
    long _value;   // Guarded by _mutex.
    long _waiters = 0;  // Guarded by _mutex.
};

}  // namespace base
