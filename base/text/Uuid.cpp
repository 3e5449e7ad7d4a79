/*
 * Makes a UUID by forcing the version and variant bits into 16 random bytes and printing them as
 * grouped hex.
 */
#include "base/text/Uuid.h"

#include <array>
#include <cstdint>

#include "base/text/Hex.h"
#include "base/text/SecureRandom.h"

namespace base {

std::string uuidString() {
    std::array<uint8_t, 16> b;
    secureRandomBytes(b);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
    // The top two bits become 10, so 0x7F turns into 0xBF and the digit printed first is 8, 9, A
    // or B.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    const std::string hex = hexEncode(b, HexCase::Upper);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

}  // namespace base
