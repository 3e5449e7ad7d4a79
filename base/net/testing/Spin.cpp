#include "base/net/testing/Spin.h"

#include "base/thread/RunLoop.h"

namespace base::testing {

bool spinUntil(const std::function<bool()>& done, double seconds) {
    TimePoint deadline = timeAfter(seconds);
    while (!done()) {
        if (MonoClock::now() >= deadline) return false;
        RunLoop::current()->runOnce(0.01);
    }
    return true;
}

void spinFor(double seconds) {
    TimePoint deadline = timeAfter(seconds);
    while (MonoClock::now() < deadline) RunLoop::current()->runOnce(0.01);
}

}  // namespace base::testing
