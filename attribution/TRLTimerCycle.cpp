/*
 * Wraps a timer from the current clock, passes on only real changes between suspended and running,
 * and cancels it on destruction.
 */
#include "attribution/TRLTimerCycle.h"

base::Ref<TRLTimerCycle> TRLTimerCycle::timerWithBlock(base::Block block, base::DispatchQueue* queue,
                                                       double startTime, double intervalTime) {
    auto timer = base::make<TRLTimerCycle>();
    timer->_source = TRLClock::current()->makeTimer(queue, startTime, intervalTime, std::move(block));
    return timer;
}

TRLTimerCycle::~TRLTimerCycle() {
    if (_source) _source->cancel();
}

void TRLTimerCycle::resume() {
    // The atomic exchange lets one caller through: a second resume in a row returns here.
    if (!_suspended.exchange(false)) return;
    _source->resume();
}

void TRLTimerCycle::suspend() {
    if (_suspended.exchange(true)) return;
    _source->suspend();
}
