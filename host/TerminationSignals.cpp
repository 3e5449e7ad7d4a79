/*
 * Turns a termination signal into a callback on the main run loop. The handler adds one to a
 * process-wide eventfd, whose readability wakes the loop; the watch set up by the constructor then
 * reads the counter and calls back. The destructor restores the earlier signal actions before it
 * removes the watch.
 */
#include "host/TerminationSignals.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "base/text/Log.h"

namespace host {

namespace {

// The descriptor the handler writes to, made once and never closed: a handler still running on another
// thread while the signals are given back must not write into a descriptor number used again meanwhile.
std::atomic<int> gWakeFd{-1};

// Made on the first call; a failure is kept too, so later calls also return -1.
int wakeDescriptor() {
    static const int fd = [] {
        const int made = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        gWakeFd.store(made);
        return made;
    }();
    return fd;
}

void wakeMainLoop(int) {
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    if (const int fd = gWakeFd.load(std::memory_order_relaxed); fd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(fd, &one, sizeof one);
    }
    errno = savedErrno;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) {
    _wakeFd = wakeDescriptor();
    if (_wakeFd < 0) {
        base::log("Termination signals not caught: %s", std::strerror(errno));
        return;
    }
    const int fd = _wakeFd;
    uint64_t stale = 0;
    // A count left over would fire the new watch at once; with none, the non-blocking read returns
    // immediately.
    [[maybe_unused]] const ssize_t drained = read(fd, &stale, sizeof stale);  // from an earlier instance
    _watch = base::RunLoop::main()->addWatch(fd, base::RunLoop::Readable,
                                             [fd, onSignal = std::move(onSignal)](unsigned) {
                                                 uint64_t count = 0;
                                                 // Reading resets the counter: SIGTERM and SIGINT
                                                 // arriving before the loop wakes give count 2 and
                                                 // one call.
                                                 if (read(fd, &count, sizeof count) == sizeof count && onSignal) {
                                                     onSignal();
                                                 }
                                             });
    struct sigaction action{};
    action.sa_handler = wakeMainLoop;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND works per signal: after a SIGTERM, SIGINT still has its handler.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &_previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (_wakeFd < 0) return;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &_previous[i], nullptr);
    base::RunLoop::main()->removeWatch(_watch);
}

}  // namespace host
