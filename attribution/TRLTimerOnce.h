// A one-shot timer that can be re-armed: each startIn() replaces the pending firing. Any thread.
// Owned by the attribution handler; the block should hold its owner weakly.
#pragma once

#include <mutex>
#include <optional>

#include "attribution/TRLClock.h"

class TRLTimerOnce : public base::Object {
public:
    [[nodiscard]] static base::Ref<TRLTimerOnce> timerWithBlock(base::Block block, base::DispatchQueue* queue);
    ~TRLTimerOnce() override;

    // Fires the block on the queue seconds from now, once.
    void startIn(double seconds);
    // Seconds until the firing: 0 when never started, negative once past.
    [[nodiscard]] double fireIn() const;

private:
    base::Ref<base::DispatchQueue> _internalQueue;
    std::shared_ptr<base::Block> _block;
    mutable std::mutex _mutex;
    base::Ref<TRLClockTimer> _source;  // Guarded by _mutex
    std::optional<double> _fireDate;   // Guarded by _mutex; seconds since 1970
};
