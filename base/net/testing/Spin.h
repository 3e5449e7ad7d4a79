// Turns the calling thread's run loop until a condition holds, for tests that
// wait for callbacks delivered there. Call on the thread whose loop serves them.
#pragma once

#include <functional>

#include "base/thread/testing/TurnUntil.h"

namespace base::testing {

// True once done() holds; false when `seconds` pass first (by default only a hang: see turnUntil).
bool spinUntil(const std::function<bool()>& done, double seconds = kHangSeconds, Where where = {});
// Turns the loop for `seconds`, serving whatever arrives.
void spinFor(double seconds);

}  // namespace base::testing
