/*
 * Hands conditional waits to turnUntil and does timed ones by turning the current loop until a
 * deadline passes.
 */
#include "base/net/testing/Spin.h"

#include "base/thread/RunLoop.h"

namespace base::testing {

bool spinUntil(const std::function<bool()>& done, double seconds, Where where) {
    return turnUntil(done, seconds, where);
}

void spinFor(double seconds) {
    TimePoint deadline = timeAfter(seconds);
    while (MonoClock::now() < deadline) RunLoop::current()->runOnce(0.01);
}

}  // namespace base::testing
