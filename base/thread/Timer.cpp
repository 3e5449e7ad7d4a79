#include "base/thread/Timer.h"

#include <atomic>
#include <cmath>

#include "base/thread/RunLoop.h"

namespace base {
namespace {

std::atomic<uint64_t> gTimerOrder{0};

// The smallest interval, used for 0 or less, and the largest, which keeps
// the schedule arithmetic in range (a timer that far out never fires anyway).
constexpr double kMinInterval = 0.0001;
constexpr double kMaxInterval = 100.0 * 365 * 24 * 3600;

double usableInterval(double seconds) {
    if (!(seconds > 0)) return kMinInterval;  // also NaN
    return seconds < kMaxInterval ? seconds : kMaxInterval;
}

}  // namespace

Timer::Timer(double seconds, bool repeats, TimerBlock block)
    : _interval(usableInterval(seconds)),
      _repeats(repeats),
      _order(gTimerOrder.fetch_add(1)),
      _block(std::make_shared<const TimerBlock>(std::move(block))),
      _fireDate(timeAfter(_interval)) {}

Ref<Timer> Timer::timerWithTimeInterval(double seconds, bool repeats, TimerBlock block) {
    return make<Timer>(seconds, repeats, std::move(block));
}

Ref<Timer> Timer::scheduledTimerWithTimeInterval(double seconds, bool repeats, TimerBlock block) {
    Ref<Timer> timer = timerWithTimeInterval(seconds, repeats, std::move(block));
    timer->scheduleOnCurrentRunLoop();
    return timer;
}

void Timer::scheduleOnCurrentRunLoop() { RunLoop::current()->addTimer(this); }

void Timer::fire() {
    Ref<Timer> self(this);  // the block may invalidate us and drop the last reference
    std::shared_ptr<const TimerBlock> block;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_valid) return;
        block = _block;
    }
    if (*block) (*block)(this);
    if (!_repeats) invalidate();
}

bool Timer::fireFromRunLoop(TimePoint now) {
    Ref<Timer> self(this);
    std::shared_ptr<const TimerBlock> block;
    TimePoint scheduled;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // A turn run from inside the block must not fire us again.
        if (!_valid || _firing || _fireDate > now) return false;
        _firing = true;
        block = _block;
        scheduled = _fireDate;
    }
    if (*block) (*block)(this);
    if (!_repeats) {
        invalidate();
        return true;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    _firing = false;
    // The block may have moved the fire date itself; keep its choice.
    if (!_valid || _fireDate != scheduled) return true;
    const auto interval = std::chrono::duration_cast<MonoClock::duration>(std::chrono::duration<double>(_interval));
    const TimePoint after = MonoClock::now();
    // The next slot on the original grid that is still ahead.
    const auto missed = (after - scheduled) / interval;
    _fireDate = TimePoint::max() - scheduled > interval * (missed + 1) ? scheduled + interval * (missed + 1)
                                                                       : TimePoint::max();
    return true;
}

void Timer::invalidate() {
    Ref<RunLoop> loop;
    std::shared_ptr<const TimerBlock> block;  // released outside the lock, after us
    Ref<Object> target;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_valid) return;
        _valid = false;
        loop = std::move(_runLoop);
        block = std::move(_block);
        target = std::move(_target);
    }
    // May drop the loop's reference to us, the last one: touch no member after.
    if (loop) loop->removeTimer(this);
}

bool Timer::isValid() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _valid;
}

TimePoint Timer::fireDate() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _fireDate;
}

TimePoint Timer::nextLoopFireDate() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _firing ? TimePoint::max() : _fireDate;
}

void Timer::setFireDate(TimePoint date) {
    Ref<RunLoop> loop;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_valid) return;
        _fireDate = date;
        loop = _runLoop;
    }
    if (loop) loop->timerChanged(date);
}

}  // namespace base
