// Hexadecimal text of bytes and back. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

enum class HexCase { Lower, Upper };

// Two digits per byte, no separators.
std::string hexEncode(std::span<const uint8_t> bytes, HexCase letters = HexCase::Lower);
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);
// Digits of either case; empty when the length is odd or a character is not a digit.
std::optional<std::vector<uint8_t>> hexDecode(std::string_view text);

}  // namespace base
