/*
 * Runs a handler on a queue when a run loop timer on one shared thread comes due. setTimer()
 * installs a Timer whose firing reaches fired(), which notes it while suspended or else passes it
 * to queueHandlerLocked(); resume() delivers the noted one. _mutex guards this state between the
 * callers, the timer thread and the queue.
 */
#include "base/thread/DispatchTimer.h"

#include "base/thread/RunLoop.h"
#include "base/thread/Thread.h"
#include "base/thread/Timer.h"
#include "base/thread/detail/Fatal.h"

namespace base {
namespace {

// The thread whose run loop keeps the time of every timer source.
RunLoop* sourceLoop() {
    static Thread* const thread = Thread::detachRunLoopThread("base.dispatch.timer").detach();
    return thread->runLoop();
}

}  // namespace

Ref<DispatchTimer> DispatchTimer::create(DispatchQueue* queue) { return make<DispatchTimer>(queue); }

DispatchTimer::DispatchTimer(DispatchQueue* queue) : _queue(queue) {}

DispatchTimer::~DispatchTimer() {
    if (_timer) _timer->invalidate();
}

void DispatchTimer::setTimer(double start, double interval, double /*leeway*/) {
    Ref<Timer> old;
    Ref<Timer> timer;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_cancelled) return;
        old = std::move(_timer);
        _firedWhileSuspended = false;
        // Held weakly, so a scheduled timer does not keep the source alive; a firing after the
        // source is gone does nothing.
        Weak<DispatchTimer> weak(this);
        timer = Timer::timerWithTimeInterval(interval > 0 ? interval : 0, interval > 0, [weak](Timer* firing) {
            if (Ref<DispatchTimer> self = weak.lock()) self->fired(firing);
        });
        timer->setFireDate(timeAfter(start));
        _timer = timer;
    }
    if (old) old->invalidate();
    sourceLoop()->addTimer(timer);
}

void DispatchTimer::setEventHandler(Block handler) {
    std::lock_guard<std::mutex> lock(_mutex);
    _handler = handler ? std::make_shared<Block>(std::move(handler)) : nullptr;
}

void DispatchTimer::fired(Timer* timer) {
    std::lock_guard<std::mutex> lock(_mutex);
    // A replaced timer can still be firing, or come due before setTimer invalidates it.
    if (_cancelled || timer != _timer.get()) return;
    if (_suspendCount > 0) {
        _firedWhileSuspended = true;
        return;
    }
    queueHandlerLocked();
}

void DispatchTimer::queueHandlerLocked() {
    // Firings that come while the handler still waits to run merge into it.
    if (_handlerQueued || !_handler) return;
    _handlerQueued = true;
    // The block holds the source and the handler set at this moment, so a later setEventHandler()
    // or cancel() does not change what it runs.
    _queue->async([self = Ref<DispatchTimer>(this), handler = _handler] {
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            // Cleared before the handler runs, so a firing during a long handler queues another
            // run instead of being lost.
            self->_handlerQueued = false;
        }
        (*handler)();
    });
}

void DispatchTimer::resume() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_suspendCount == 0) detail::fatalThreadError("resume of a timer source that is not suspended");
    // From a count of 2, the first resume() leaves 1 and returns; the second reaches 0 and queues
    // one run, however many firings were noted.
    if (--_suspendCount > 0 || !_firedWhileSuspended || _cancelled) return;
    _firedWhileSuspended = false;
    queueHandlerLocked();
}

void DispatchTimer::suspend() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_suspendCount;
}

void DispatchTimer::cancel() {
    Ref<Timer> timer;
    // Moved out so that what the handler captured is destroyed after _mutex is let go; a
    // destructor there may call into this source.
    std::shared_ptr<Block> handler;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_cancelled) return;
        _cancelled = true;
        timer = std::move(_timer);
        handler = std::move(_handler);
    }
    if (timer) timer->invalidate();
}

bool DispatchTimer::isCancelled() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _cancelled;
}

}  // namespace base
