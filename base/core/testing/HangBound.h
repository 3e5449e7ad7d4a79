// How long a test waits for something it expects before it takes the wait for a hang. Tests only.
#pragma once

#include <chrono>
#include <cstdio>

namespace base::testing {

// What tests wait for takes milliseconds, seconds at worst in a sanitizer build on a machine a parallel run
// loads. This bound only ends a wait that would never end, and leaves the failure room to show within the
// runner's ten minutes a test; no test waits for a shorter time unless it means "not within that time".
inline constexpr std::chrono::seconds kHang{120};
inline constexpr double kHangSeconds = kHang.count();

// Where a wait stands in a test: filled in at the call by default arguments. The compilers' own built-ins
// rather than std::source_location, which the clang of the fuzzing build lacks with this standard library.
struct Where {
    const char* file = __builtin_FILE();
    unsigned line = __builtin_LINE();
};

// Says on the error stream that the wait at `where` ran out of time, when `seconds` is the hang bound: the test's
// own check then tells what it waited for, this that it was a hang rather than a wrong result.
inline void reportHang(double seconds, const Where& where) {
    if (seconds < kHangSeconds) return;
    std::fprintf(stderr, "%s:%u: waited %.0f s for what the test expects here; taken for a hang\n", where.file,
                 where.line, seconds);
}

}  // namespace base::testing
