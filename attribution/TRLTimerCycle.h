// A repeating timer that queues its block on a queue; made suspended. Any thread.
// Owned by the activity handler; the block should hold its owner weakly.
#pragma once

#include <atomic>

#include "attribution/TRLClock.h"

class TRLTimerCycle : public base::Object {
public:
    // First firing start seconds from now, then every interval seconds.
    [[nodiscard]] static base::Ref<TRLTimerCycle> timerWithBlock(base::Block block, base::DispatchQueue* queue,
                                                                 double startTime, double intervalTime);
    ~TRLTimerCycle() override;

    // Repeated calls are harmless.
    void resume();
    void suspend();
    [[nodiscard]] bool suspended() const { return _suspended; }

private:
    base::Ref<TRLClockTimer> _source;
    std::atomic<bool> _suspended{true};
};
