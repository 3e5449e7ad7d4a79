#include "base/text/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace base {

// Straight from the kernel: no library state, so it also works while the
// process exits and libraries tear themselves down under other threads.
void secureRandomBytes(std::span<uint8_t> out) {
    while (!out.empty()) {
        const ssize_t n = ::getrandom(out.data(), out.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // Predictable keys or identifiers would be worse than stopping.
        if (n <= 0) {
            std::fprintf(stderr, "secure random source failed\n");
            std::abort();
        }
        out = out.subspan(static_cast<size_t>(n));
    }
}

std::vector<uint8_t> secureRandomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    secureRandomBytes(std::span(out));
    return out;
}

}  // namespace base
