// A clock for tests: time stands still until advance(), which queues every timer that came due.
// Any thread. Install with TRLClock::install(make<TRLManualClock>(start)).
#pragma once

#include <mutex>
#include <vector>

#include "attribution/TRLClock.h"

class TRLManualClock : public TRLClock {
public:
    explicit TRLManualClock(double now = 1.7e9) : _now(now) {}

    [[nodiscard]] double now() const override;
    void setNow(double now);
    // Moves time forward and queues the blocks of the timers that came due, in time order; a
    // repeating timer fires once however many of its intervals passed.
    void advance(double seconds);
    [[nodiscard]] base::Ref<TRLClockTimer> makeTimer(base::DispatchQueue* queue, double start, double interval,
                                                     base::Block block) override;
    // Timers that are running (armed and not suspended or cancelled).
    [[nodiscard]] size_t activeTimers() const;

    class Timer;

private:
    friend class Timer;
    mutable std::mutex _mutex;
    double _now;                            // Guarded by _mutex
    std::vector<base::Weak<Timer>> _timers;  // Guarded by _mutex
};
