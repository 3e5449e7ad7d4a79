// The SDK's time source: wall-clock seconds since 1970 and timers that queue a block on a dispatch
// queue. Any thread. The system clock is used unless a test installs another (TRLManualClock).
#pragma once

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"
#include "base/thread/DispatchQueue.h"

// A timer made by a clock; made suspended. Any thread.
class TRLClockTimer : public base::Object {
public:
    virtual void resume() = 0;
    virtual void suspend() = 0;
    // No firing is queued after this.
    virtual void cancel() = 0;
};

class TRLClock : public base::Object {
public:
    // The clock in use; installing null restores the system clock.
    [[nodiscard]] static base::Ref<TRLClock> current();
    static void install(base::Ref<TRLClock> clock);

    // Seconds since 1970.
    [[nodiscard]] virtual double now() const;
    // First firing start seconds from now, then every interval seconds (0 or less: once); the block
    // is queued on queue. Made suspended.
    [[nodiscard]] virtual base::Ref<TRLClockTimer> makeTimer(base::DispatchQueue* queue, double start,
                                                             double interval, base::Block block);
    // Queues block on queue seconds from now.
    void after(base::DispatchQueue* queue, double seconds, base::Block block);
};
