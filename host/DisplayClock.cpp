/*
 * Turns a stream of display refreshes into callbacks: a subclass feeds refresh(), which counts
 * them and fires on the last of each interval while the clock runs.
 */
#include "host/DisplayClock.h"

#include "host/RefreshClock.h"

namespace host {

namespace {
DisplayClock::Factory gFactory;  // main thread only
}

base::Ref<DisplayClock> DisplayClock::create(Callback callback) {
    if (gFactory) return gFactory(std::move(callback));
    return RefreshClock::create(std::move(callback), RefreshClock::displayRefreshRate());
}

void DisplayClock::setFactory(Factory factory) { gFactory = std::move(factory); }

DisplayClock::~DisplayClock() = default;

void DisplayClock::start() {
    if (!_valid || _running) return;
    _running = true;
    _refreshesSinceFire = 0;
    didStart();
}

void DisplayClock::stop() {
    if (!_running) return;
    _running = false;
    didStop();
}

void DisplayClock::invalidate() {
    // Runs first, so didStop() is still called for a running clock, before it becomes invalid.
    stop();
    _valid = false;
    _callback.reset();
}

void DisplayClock::refresh(double timestamp) {
    if (!_running) return;
    // With an interval of 3, refreshes 1 and 2 return here and the third fires.
    if (++_refreshesSinceFire < _frameInterval) return;
    _refreshesSinceFire = 0;
    _timestamp = timestamp;
    base::Ref<DisplayClock> keep(this);                    // the callback may drop its last reference to us
    const std::shared_ptr<const Callback> callback = _callback;  // and may invalidate us
    if (callback && *callback) (*callback)(timestamp);
}

}  // namespace host
