// The desktop's requests to end the program (SIGTERM from the session or a service manager, SIGINT
// from a terminal) as an ordinary quit: the handler only wakes the main run loop, which then calls
// back there, so the application resigns, goes to the background and terminates as when its window
// closes, and the services keep what they would keep then. Without it a headless game, which has no
// window system to turn the signal into a quit, ended on the spot and lost what it had not yet saved.
#pragma once

#include <csignal>
#include <functional>
#include <iterator>

#include "base/thread/RunLoop.h"

namespace host {

class TerminationSignals {
public:
    // Catches the signals until destroyed; onSignal runs on the main run loop's thread, once per signal
    // that reaches it. Each handler is there for the first signal only: a second one ends the program
    // as it would have without us, should the way out hang. Main thread; one at a time.
    explicit TerminationSignals(std::function<void()> onSignal);
    // Puts back the actions there were before.
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    static constexpr int kSignals[] = {SIGTERM, SIGINT};

private:
    int _wakeFd = -1;  // borrowed: one for the process
    base::RunLoop::WatchId _watch{};
    struct sigaction _previous[std::size(kSignals)]{};
};

}  // namespace host
