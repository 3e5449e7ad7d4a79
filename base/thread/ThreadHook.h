// Set-up that every thread base runs does before its work: the crash kit gives each such thread an
// alternate signal stack this way. Any thread; the hook is process-wide.
#pragma once

namespace base {

using ThreadHook = void (*)();

// The hook runs once on each of base's threads (base::Thread bodies, run loops, queue and operation
// workers), the next time that thread starts a body, a run-loop turn or a queued block; threads that
// already run pick it up then. Null removes it. Threads that base did not start never run it.
void setThreadHook(ThreadHook hook);
// Called by base's threads before their work: cheap once the calling thread has run the current hook.
void runThreadHook();

}  // namespace base
