#include "base/text/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace base {

void secureRandomBytes(std::span<uint8_t> out) {
    while (!out.empty()) {
        const size_t chunk = std::min<size_t>(out.size(), INT_MAX);
        // Predictable keys or identifiers would be worse than stopping.
        if (RAND_bytes(out.data(), static_cast<int>(chunk)) != 1) {
            std::fprintf(stderr, "secure random source failed\n");
            std::abort();
        }
        out = out.subspan(chunk);
    }
}

std::vector<uint8_t> secureRandomBytes(size_t count) {
    std::vector<uint8_t> out(count);
    secureRandomBytes(std::span(out));
    return out;
}

}  // namespace base
