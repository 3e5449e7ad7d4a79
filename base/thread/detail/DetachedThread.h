// Starting a thread that nobody joins. Any thread.
#pragma once

#include "base/thread/Block.h"

namespace base::detail {

// Runs body on a new thread made detached, not detached after it started (as std::thread::detach does): the
// address sanitizer's runtime keeps a thread detached late as joinable, so its record outlives it under its
// system id, and once the system gives that id to a new thread the leak checker takes the old record for the new
// thread, skips its stack and thread-local data, and reports what only they hold as leaked (seen in long runs).
// Throws std::system_error when the system refuses a new thread.
void startDetachedThread(Block body);

}  // namespace base::detail
