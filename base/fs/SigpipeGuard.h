// Holds SIGPIPE back on the calling thread while it lives, and takes away one that a write raised meanwhile:
// a write to a pipe or socket whose reader went away then fails with EPIPE instead of ending the process.
// A SIGPIPE already pending when it was made stays pending. On the stack, on one thread.
#pragma once

#include <signal.h>

namespace base {

class SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t _old;
    bool _wasPending = false;
};

}  // namespace base
