// The real display clock: a repeating timer on the run loop of the thread that starts it, at the
// display's refresh rate × frame interval, stamped with the monotonic clock. With a vsync'd window
// the presents themselves keep the pace. Main thread. Owned like any DisplayClock.
#pragma once

#include "base/thread/Timer.h"
#include "host/DisplayClock.h"

namespace host {

class RefreshClock : public DisplayClock {
public:
    // ratePerSecond below 1 means 60.
    [[nodiscard]] static base::Ref<RefreshClock> create(Callback callback, double ratePerSecond);
    ~RefreshClock() override;

    // The refresh rate of the display showing the window; 60 headless or when unknown.
    [[nodiscard]] static double displayRefreshRate();
    // Seconds on the monotonic clock, the timebase of every timestamp.
    [[nodiscard]] static double monotonicNow();

    double refreshPeriod() const override { return _period; }
    double currentTime() const override { return monotonicNow(); }

private:
    RefreshClock(Callback callback, double period) : DisplayClock(std::move(callback)), _period(period) {}
    void didStart() override;
    void didStop() override;

    double _period;
    base::Ref<base::Timer> _timer;
    int _timerInterval = 0;  // the frame interval the timer was made for
};

}  // namespace host
