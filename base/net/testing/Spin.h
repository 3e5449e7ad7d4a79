// Turns the calling thread's run loop until a condition holds, for tests that
// wait for callbacks delivered there. Call on the thread whose loop serves them.
#pragma once

#include <functional>

namespace base::testing {

// True once done() holds; false when `seconds` pass first.
bool spinUntil(const std::function<bool()>& done, double seconds = 10);
// Turns the loop for `seconds`, serving whatever arrives.
void spinFor(double seconds);

}  // namespace base::testing
