/*
 * Holds the time as a plain number and fires timers by hand: makeTimer() notes an absolute due
 * time, and advance() finds the armed timers that fall due and queues their blocks. The clock's
 * one mutex guards the time, the list and the timers' changing fields. The clock knows its timers
 * weakly while each timer holds the clock, so a timer lasts only while someone outside keeps it.
 */
#include "attribution/testing/TRLManualClock.h"

#include <algorithm>
#include <cmath>

class TRLManualClock::Timer : public TRLClockTimer {
public:
    Timer(TRLManualClock* clock, base::DispatchQueue* queue, double fire, double interval, base::Block block)
        : _clock(clock), _queue(queue), _fire(fire), _interval(interval), _block(std::make_shared<base::Block>(std::move(block))) {}
    void resume() override {
        std::lock_guard<std::mutex> guard(_clock->_mutex);
        _suspended = false;
    }
    void suspend() override {
        std::lock_guard<std::mutex> guard(_clock->_mutex);
        _suspended = true;
    }
    // Final: resume() does not undo it. A block that advance() has already queued still runs.
    void cancel() override {
        std::lock_guard<std::mutex> guard(_clock->_mutex);
        _cancelled = true;
    }

    // Called with the clock's mutex held.
    bool dueLocked(double now) const { return !_suspended && !_cancelled && _fire <= now; }
    bool activeLocked() const { return !_suspended && !_cancelled; }

    base::Ref<TRLManualClock> _clock;
    base::Ref<base::DispatchQueue> _queue;
    double _fire;
    double _interval;
    // Shared with queued firings, so a queued block outlives its timer.
    std::shared_ptr<base::Block> _block;
    // Nothing fires until resume().
    bool _suspended = true;
    bool _cancelled = false;
};

double TRLManualClock::now() const {
    std::lock_guard<std::mutex> guard(_mutex);
    return _now;
}

// Fires nothing; timers passed over come due at the next advance(), even advance(0).
void TRLManualClock::setNow(double now) {
    std::lock_guard<std::mutex> guard(_mutex);
    _now = now;
}

void TRLManualClock::advance(double seconds) {
    // Gathered under the mutex but queued after its release, so no queue is entered with it held.
    std::vector<std::pair<base::Ref<base::DispatchQueue>, std::shared_ptr<base::Block>>> due;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        const double target = _now + seconds;
        while (true) {
            base::Ref<Timer> next;
            for (auto& weak : _timers) {
                auto t = weak.lock();
                // The strict comparison lets the timer made first win a tie.
                if (t && t->dueLocked(target) && (!next || t->_fire < next->_fire)) next = t;
            }
            if (!next) break;
            due.emplace_back(next->_queue, next->_block);
            if (next->_interval > 0) {
                // Firings missed within one advance merge into one, as a dispatch timer's do.
                const double missed = std::floor((target - next->_fire) / next->_interval) + 1;
                // Due at 10, every 5, target 22: floor(12 / 5) + 1 = 3, so next due at 25. The
                // result lies past the target, which ends the loop for this timer.
                next->_fire += missed * next->_interval;
            } else {
                next->_cancelled = true;
            }
        }
        _now = target;
        std::erase_if(_timers, [](const base::Weak<Timer>& w) { return w.expired(); });
    }
    for (auto& [queue, block] : due) {
        queue->async([block] { (*block)(); });
    }
}

base::Ref<TRLClockTimer> TRLManualClock::makeTimer(base::DispatchQueue* queue, double start, double interval,
                                                   base::Block block) {
    std::lock_guard<std::mutex> guard(_mutex);
    auto timer = base::make<Timer>(this, queue, _now + std::max(0.0, start), interval, std::move(block));
    _timers.emplace_back(timer.get());
    return timer;
}

size_t TRLManualClock::activeTimers() const {
    std::lock_guard<std::mutex> guard(_mutex);
    size_t n = 0;
    for (auto& weak : _timers) {
        auto t = weak.lock();
        if (t && t->activeLocked()) ++n;
    }
    return n;
}
