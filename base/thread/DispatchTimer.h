// A timer source that queues its handler on a dispatch queue, once or at a
// fixed interval. Any thread. Made suspended: call resume() to start it.
// The source keeps its queue alive; cancel() lets go of its handler.
#pragma once

#include <memory>
#include <mutex>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"
#include "base/thread/DispatchQueue.h"

namespace base {

class Timer;

class DispatchTimer : public Object {
public:
    static Ref<DispatchTimer> create(DispatchQueue* queue);
    explicit DispatchTimer(DispatchQueue* queue);
    ~DispatchTimer() override;

    // First firing start seconds from now, then every interval seconds (an
    // interval of 0 or less fires once). Leeway is accepted and ignored.
    // Replaces any earlier schedule.
    void setTimer(double start, double interval, double leeway = 0);
    void setEventHandler(Block handler);
    // Suspension counts like a queue's. While suspended, firings that come
    // due are merged into one, delivered on resume.
    void resume();
    void suspend();
    // No handler is queued after this; one already queued still runs.
    void cancel();
    [[nodiscard]] bool isCancelled() const;

private:
    // On the timer thread; firings of a timer no longer ours are dropped.
    void fired(Timer* timer);
    void queueHandlerLocked();

    const Ref<DispatchQueue> _queue;
    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::shared_ptr<Block> _handler;
    Ref<Timer> _timer;
    int _suspendCount = 1;
    bool _cancelled = false;
    bool _firedWhileSuspended = false;
    bool _handlerQueued = false;
};

}  // namespace base
