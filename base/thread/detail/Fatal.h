// Reports a misuse of the thread machinery that would otherwise hang or
// corrupt state, then aborts. Any thread.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace base::detail {

[[noreturn]] inline void fatalThreadError(const char* message) {
    std::fprintf(stderr, "base: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

}  // namespace base::detail
