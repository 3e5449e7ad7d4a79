/*
 * Converts bytes to hexadecimal digits through a lookup string, and back by turning each pair of
 * digits into one byte.
 */
#include "base/text/Hex.h"

namespace base {
namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hexEncode(std::span<const uint8_t> bytes, HexCase letters) {
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        // The high half comes first: 0xFE gives index 15, then 14, so "fe".
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::string hexEncode(std::string_view bytes, HexCase letters) {
    return hexEncode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), letters);
}

std::optional<std::vector<uint8_t>> hexDecode(std::string_view text) {
    // An even length also guarantees that text[i + 1] exists in the loop.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digitValue(text[i]);
        const int lo = digitValue(text[i + 1]);
        // Tested before combining, since -1 marks a non-digit; "A0" passes as 10 and 0 and gives
        // 160.
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace base
