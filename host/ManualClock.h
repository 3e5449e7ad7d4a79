// A display clock that tests drive: one process-wide manual display whose refreshes happen only
// when a test calls refresh() or advance(), ticking every running ManualClock in turn.
// Main thread only. Instances are owned like any DisplayClock.
#pragma once

#include "host/DisplayClock.h"

namespace host {

class ManualClock : public DisplayClock {
public:
    [[nodiscard]] static base::Ref<ManualClock> create(Callback callback);
    ~ManualClock() override;

    // Makes DisplayClock::create() hand out manual clocks, and resets the manual time to 0 and the
    // period to 1/60 s; uninstall() restores the real clock.
    static void install();
    static void uninstall();

    // One refresh at timestamp (which may even go backwards); the manual time becomes timestamp.
    static void refreshAt(double timestamp);
    // count refreshes, each one period after the last.
    static void advance(int count = 1);
    // The manual time: the timestamp of the last refresh.
    [[nodiscard]] static double now();
    static void setPeriod(double seconds);
    // Manual clocks alive and running.
    [[nodiscard]] static int runningCount();

    double refreshPeriod() const override;
    double currentTime() const override { return now(); }

private:
    explicit ManualClock(Callback callback);
};

}  // namespace host
