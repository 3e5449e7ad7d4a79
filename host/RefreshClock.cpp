#include "host/RefreshClock.h"

#include <SDL2/SDL.h>

#include <chrono>

#include "host/Platform.h"

namespace host {

base::Ref<RefreshClock> RefreshClock::create(Callback callback, double ratePerSecond) {
    const double rate = ratePerSecond >= 1 ? ratePerSecond : 60;
    return base::Ref<RefreshClock>::adopt(new RefreshClock(std::move(callback), 1.0 / rate));
}

RefreshClock::~RefreshClock() {
    if (_timer) _timer->invalidate();
}

double RefreshClock::displayRefreshRate() {
    if (Platform::isHeadless() || !Platform::videoStarted()) return 60;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) != 0 || mode.refresh_rate <= 0) return 60;
    return mode.refresh_rate;
}

double RefreshClock::monotonicNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void RefreshClock::didStart() {
    // One timer firing per callback: the refreshes in between would only be counted.
    const int interval = frameInterval();
    _timerInterval = interval;
    base::Weak<RefreshClock> weak(this);
    _timer = base::Timer::scheduledTimerWithTimeInterval(_period * interval, true, [weak](base::Timer*) {
        base::Ref<RefreshClock> self = weak.lock();
        if (!self) return;
        const double now = monotonicNow();
        // The frame interval changed since the timer was made: remake it at the new pace.
        if (self->frameInterval() != self->_timerInterval) {
            self->didStop();
            self->didStart();
        }
        for (int i = 0; i < self->_timerInterval; ++i) self->refresh(now);
    });
}

void RefreshClock::didStop() {
    if (_timer) _timer->invalidate();
    _timer.reset();
}

}  // namespace host
