/*
 * Accumulates frame deltas and calls a target's member function or a stored block once enough time
 * has passed. Setup marks the timer as not started, the next update() arms it, and later updates
 * compare the running time with the delay or interval and call the virtual trigger(). A timer with
 * a finite repeat count ends by calling cancel(), which asks the scheduler to unschedule it. Both
 * subclasses share this counting and differ in what trigger() calls.
 */
#include "engine/timing/GXTimer.h"

#include <cstdio>
#include <cstring>

#include "engine/timing/GXScheduler.h"

void GXTimer::setupTimerWithInterval(float interval, uint32_t repeat, float delay) {
    // Running setup again restarts the timer: the next update() sees -1, then zeroes both the
    // elapsed time and the firing count.
    _elapsed = -1;
    _interval = interval;
    _delay = delay;
    // A zero or negative delay is ignored, so the first firing waits for the interval instead.
    _useDelay = delay > 0;
    _repeat = repeat;
    _runForever = repeat == kGXRepeatForever;
}

void GXTimer::setScheduler(GXScheduler* scheduler) { _scheduler = scheduler; }

void GXTimer::update(float dt) {
    if (_elapsed == -1) {
        // The first tick only starts the timer; its delta is not counted.
        _elapsed = 0;
        _nTimesExecuted = 0;
        return;
    }
    // This path neither counts firings nor cancels. An endless timer with a delay joins it after
    // its delayed firing.
    if (_runForever && !_useDelay) {
        _elapsed += dt;
        if (_elapsed >= _interval) {
            // Fires before the reset because trigger() passes _elapsed on. The timer must outlive
            // the call, as its fields are written afterwards.
            trigger();
            _elapsed = 0;
        }
        return;
    }
    _elapsed += dt;
    if (_useDelay) {
        if (_elapsed >= _delay) {
            trigger();
            // The first delayed firing keeps the excess; interval firings drop it.
            _elapsed -= _delay;
            ++_nTimesExecuted;
            _useDelay = false;
        }
    } else if (_elapsed >= _interval) {
        trigger();
        _elapsed = 0;
        ++_nTimesExecuted;
    }
    // The delayed firing counts too: with _repeat 2, the third firing makes 3 > 2 and cancels.
    if (!_runForever && _nTimesExecuted > _repeat) cancel();
}

base::Ref<GXTimerTargetSelector> GXTimerTargetSelector::timerWithTarget(base::Object* target, GXSelector selector,
                                                                        float interval) {
    auto t = base::make<GXTimerTargetSelector>();
    return t->initWithTarget(target, selector, interval, kGXRepeatForever, 0) ? t : nullptr;
}

bool GXTimerTargetSelector::initWithTarget(base::Object* target, GXSelector selector) {
    return initWithTarget(target, selector, 0, kGXRepeatForever, 0);
}

bool GXTimerTargetSelector::initWithTarget(base::Object* target, GXSelector selector, float interval,
                                           uint32_t repeat, float delay) {
    _target = target;
    _selector = selector;
    setupTimerWithInterval(interval, repeat, delay);
    return true;
}

void GXTimerTargetSelector::trigger() {
    if (_target && _selector) (_target->*_selector)(_elapsed);
}

void GXTimerTargetSelector::cancel() {
    // The scheduler is held weakly; if it is gone, cancelling does nothing.
    if (auto scheduler = _scheduler.lock()) scheduler->unscheduleTimer(this, _target);
}

std::string GXTimerTargetSelector::description() const {
    // A member-function pointer has no name; its bytes identify it.
    unsigned char bytes[sizeof(GXSelector)];
    std::memcpy(bytes, &_selector, sizeof bytes);
    std::string selector;
    // Two hex digits and the terminating null.
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        selector += hex;
    }
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + " = " + address + " | target:" + (_target ? _target->className() : "(null)") +
           " selector:(" + selector + ")>";
}

base::Ref<GXTimerBlock> GXTimerBlock::timerWithTarget(base::Object* target, float interval, const std::string& key,
                                                      Block block) {
    auto t = base::make<GXTimerBlock>();
    return t->initWithTarget(target, interval, kGXRepeatForever, 0, key, std::move(block)) ? t : nullptr;
}

bool GXTimerBlock::initWithTarget(base::Object* target, float interval, uint32_t repeat, float delay,
                                  const std::string& key, Block block) {
    _block = std::move(block);
    _key = key;
    _target = target;
    setupTimerWithInterval(interval, repeat, delay);
    return true;
}

void GXTimerBlock::trigger() {
    if (_block) _block(_elapsed);
}

void GXTimerBlock::cancel() {
    if (auto scheduler = _scheduler.lock()) scheduler->unscheduleTimer(this, _target);
}

std::string GXTimerBlock::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + " = " + address + " | block>";
}
