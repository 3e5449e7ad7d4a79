// A closure run once on the main thread at the first display refresh at least some seconds from now,
// unless cancelled first; the library's timers and delayed calls, driven in tests by the manual
// display clock. Main thread. A pending call keeps itself alive until it runs or is cancelled.
#pragma once

#include <functional>
#include <optional>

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
    // now() plus the time the system has spent suspended, which the display clock's monotonic time
    // leaves out: for ages of data, which grow while the machine sleeps.
    [[nodiscard]] static double nowCountingSleep();
    // Tests: the seconds the system is taken to have slept; none: what the system says.
    static void setSleepForTesting(std::optional<double> seconds);

private:
    VDDelayedCall() = default;
    void refresh(double timestamp);

    base::Ref<host::DisplayClock> _clock;
    std::function<void()> _block;
    double _due = 0;
};
