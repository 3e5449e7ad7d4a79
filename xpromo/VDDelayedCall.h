// A closure run once on the main thread at the first display refresh at least some seconds from now,
// unless cancelled first; the library's timers and delayed calls, driven in tests by the manual
// display clock. Main thread. A pending call keeps itself alive until it runs or is cancelled.
#pragma once

#include <functional>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/DisplayClock.h"

class VDDelayedCall : public base::Object {
public:
    static base::Ref<VDDelayedCall> after(double seconds, std::function<void()> block);
    // Drops the closure unrun; nothing once it has run.
    void cancel();
    [[nodiscard]] bool isPending() const { return _clock != nullptr; }

    // The time now on the display clock's scale (the manual time under tests), in seconds.
    [[nodiscard]] static double now();

private:
    VDDelayedCall() = default;
    void refresh(double timestamp);

    base::Ref<host::DisplayClock> _clock;
    std::function<void()> _block;
    double _due = 0;
};
