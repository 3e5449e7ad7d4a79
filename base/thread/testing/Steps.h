// Test helper: numbered steps that two threads reach in turn, so that one waits inside a call until the other
// has done its part. Any thread; tests only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "base/core/testing/HangBound.h"

namespace base::testing {

class Steps {
public:
    void reach(int step) {
        std::lock_guard lock(_mutex);
        _reached = step;
        _changed.notify_all();
    }
    // Whether step was reached within a generous limit (never a speed goal).
    bool await(int step) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kHang, [&] { return _reached >= step; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    int _reached = 0;
};

}  // namespace base::testing
