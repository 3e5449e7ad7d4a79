#include "xpromo/VDDelayedCall.h"

#include <time.h>

#include <algorithm>
#include <utility>

namespace {
// Refresh timestamps add up periods in floating point: 60 periods of 1/60 s may fall a hair short of 1.
constexpr double kDueTolerance = 1e-6;
std::optional<double> gSleepForTesting;  // main thread
}  // namespace

base::Ref<VDDelayedCall> VDDelayedCall::after(double seconds, std::function<void()> block) {
    base::Ref<VDDelayedCall> call = base::Ref<VDDelayedCall>::adopt(new VDDelayedCall());
    call->_block = std::move(block);
    // The clock's callback holds the call until it fires or is cancelled (invalidate lets go of it).
    call->_clock = host::DisplayClock::create([call](double timestamp) { call->refresh(timestamp); });
    call->_due = call->_clock->currentTime() + std::max(seconds, 0.0);
    call->_clock->start();
    return call;
}

void VDDelayedCall::cancel() {
    std::function<void()> dropped = std::exchange(_block, nullptr);
    if (_clock) std::exchange(_clock, nullptr)->invalidate();
}

void VDDelayedCall::refresh(double timestamp) {
    if (timestamp + kDueTolerance < _due) return;
    base::Ref<VDDelayedCall> keep(this);
    std::function<void()> block = std::exchange(_block, nullptr);
    if (_clock) std::exchange(_clock, nullptr)->invalidate();
    if (block) block();
}

double VDDelayedCall::now() { return host::DisplayClock::create([](double) {})->currentTime(); }

double VDDelayedCall::nowCountingSleep() {
    if (gSleepForTesting) return now() + *gSleepForTesting;
    // The boot-time clock is the monotonic one plus the time suspended.
    timespec boot{}, monotonic{};
    clock_gettime(CLOCK_BOOTTIME, &boot);
    clock_gettime(CLOCK_MONOTONIC, &monotonic);
    const double slept = double(boot.tv_sec - monotonic.tv_sec) + double(boot.tv_nsec - monotonic.tv_nsec) * 1e-9;
    return now() + std::max(slept, 0.0);
}

void VDDelayedCall::setSleepForTesting(std::optional<double> seconds) { gSleepForTesting = seconds; }
