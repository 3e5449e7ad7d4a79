// Bytes from the system's cryptographically secure random source. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace base {

void secureRandomBytes(std::span<uint8_t> out);
std::vector<uint8_t> secureRandomBytes(size_t count);

}  // namespace base
