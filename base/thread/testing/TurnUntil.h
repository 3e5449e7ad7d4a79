// Test helpers: turn the calling thread's run loop until a condition holds.
// The thread whose loop is turned; tests only.
#pragma once

#include "base/thread/Block.h"
#include "base/thread/RunLoop.h"

namespace base::testing {

// Turns the current run loop until done() is true or seconds pass (a generous
// limit, never a speed goal). Returns whether done() became true.
template <class F>
bool turnUntil(F&& done, double seconds = 10) {
    const TimePoint deadline = timeAfter(seconds);
    while (!done()) {
        if (MonoClock::now() >= deadline) return false;
        RunLoop::current()->runOnce(0.01);
    }
    return true;
}

}  // namespace base::testing
