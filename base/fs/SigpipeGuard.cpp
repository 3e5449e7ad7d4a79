/*
 * Blocks SIGPIPE in the calling thread, then consumes one that became pending meanwhile before the
 * saved mask returns.
 */
#include "base/fs/SigpipeGuard.h"

#include <pthread.h>

#include <ctime>

namespace base {

namespace {

sigset_t onlySigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipePending() {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

SigpipeGuard::SigpipeGuard() : _wasPending(sigpipePending()) {
    const sigset_t pipe = onlySigpipe();
    pthread_sigmask(SIG_BLOCK, &pipe, &_old);
}

SigpipeGuard::~SigpipeGuard() {
    if (!_wasPending && sigpipePending()) {
        const sigset_t pipe = onlySigpipe();
        const timespec none{0, 0};
        // The zero timeout never waits. Taking the signal after the mask is restored would be too
        // late: unblocking delivers it.
        sigtimedwait(&pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &_old, nullptr);
}

}  // namespace base
