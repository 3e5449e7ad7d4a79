// How long tests wait for web pages: they load in processes of their own, which a busy machine under the
// sanitizers starts slowly. Tests only.
#pragma once

#include <functional>

#include "base/net/testing/Spin.h"

namespace hosttest {

// Turns the calling thread's run loop until done() holds; false after a minute.
inline bool spinUntilPage(const std::function<bool()>& done) { return base::testing::spinUntil(done, 60); }

}  // namespace hosttest
