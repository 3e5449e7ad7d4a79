// Test helpers: turn the calling thread's run loop until a condition holds.
// The thread whose loop is turned; tests only.
#pragma once

#include <memory>

#include "base/core/testing/HangBound.h"
#include "base/thread/Block.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/RunLoop.h"

namespace base::testing {

// Turns the current run loop until done() is true; false when `seconds` pass first. Left at its default, the
// limit only catches a hang (never a speed goal); a shorter one is for a test that means "not within this time".
template <class F>
bool turnUntil(F&& done, double seconds = kHangSeconds, Where where = {}) {
    const TimePoint deadline = timeAfter(seconds);
    while (!done()) {
        if (MonoClock::now() >= deadline) {
            reportHang(seconds, where);
            return false;
        }
        RunLoop::current()->runOnce(0.01);
    }
    return true;
}

// Turns the main run loop (call on the main thread) until every block queued on the main queue so far has run:
// what other threads handed to the main thread before the call has arrived. False only on a hang.
inline bool drainMainQueue(Where where = {}) {
    const auto ran = std::make_shared<bool>(false);  // set even after a hang gave up on it
    DispatchQueue::main()->async([ran] { *ran = true; });
    return turnUntil([&] { return *ran; }, kHangSeconds, where);
}

}  // namespace base::testing
