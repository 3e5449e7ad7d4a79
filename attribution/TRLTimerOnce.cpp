/*
 * Arms a one-shot firing through TRLClock, so an installed clock decides both when it fires and
 * what fireIn() reports.
 */
#include "attribution/TRLTimerOnce.h"

base::Ref<TRLTimerOnce> TRLTimerOnce::timerWithBlock(base::Block block, base::DispatchQueue* queue) {
    auto timer = base::make<TRLTimerOnce>();
    timer->_internalQueue = queue;
    timer->_block = std::make_shared<base::Block>(std::move(block));
    return timer;
}

TRLTimerOnce::~TRLTimerOnce() {
    if (_source) _source->cancel();
}

void TRLTimerOnce::startIn(double seconds) {
    auto clock = TRLClock::current();
    std::lock_guard<std::mutex> guard(_mutex);
    _fireDate = clock->now() + seconds;
    if (_source) _source->cancel();
    // The firing holds the block itself, not this timer, so one already queued still has its block
    // after the timer is destroyed.
    auto block = _block;
    _source = clock->makeTimer(_internalQueue.get(), seconds, 0, [block] { (*block)(); });
    _source->resume();
}

double TRLTimerOnce::fireIn() const {
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_fireDate) return 0;
    return *_fireDate - TRLClock::current()->now();
}
