// Runs a block once, seconds after now, on the display clock of the calling thread's run loop (the
// manual clock in tests). Main thread.
#pragma once

#include <functional>

namespace tally::detail {

void performAfterDisplayDelay(double seconds, std::function<void()> block);

}  // namespace tally::detail
