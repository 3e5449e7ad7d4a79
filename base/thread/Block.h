// Callable and clock types shared by threads, run loops, queues and operations.
// Plain types; any thread.
#pragma once

#include <chrono>
#include <functional>
#include <limits>

namespace base {

using Block = std::function<void()>;

// Timers and waits use the monotonic clock so that changes of the wall clock
// never make them fire early or late.
using MonoClock = std::chrono::steady_clock;
using TimePoint = MonoClock::time_point;

// Waits that take seconds accept this (or anything past about a century) as
// "no time-out".
inline constexpr double kForever = std::numeric_limits<double>::infinity();

// now + seconds; negative seconds give now; huge or infinite ones give the
// far future without overflowing.
[[nodiscard]] inline TimePoint timeAfter(double seconds, TimePoint now = MonoClock::now()) {
    if (!(seconds > 0)) return now;  // also catches NaN
    constexpr double kCentury = 100.0 * 365 * 24 * 3600;
    if (seconds > kCentury) return TimePoint::max();
    return now + std::chrono::duration_cast<MonoClock::duration>(std::chrono::duration<double>(seconds));
}

// Seconds from now until t (negative once t has passed).
[[nodiscard]] inline double secondsUntil(TimePoint t, TimePoint now = MonoClock::now()) {
    if (t == TimePoint::max()) return kForever;
    return std::chrono::duration<double>(t - now).count();
}

}  // namespace base
