// Base64 with the standard alphabet and "=" padding. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// No line breaks; empty input gives "".
std::string base64Encode(std::span<const uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

enum class Base64Decoding {
    // Alphabet and final padding only (length a multiple of 4); line breaks
    // (CR, LF) are skipped.
    Strict,
    // Every character outside the alphabet is skipped, "=" included; a group
    // of n < 4 characters at the end gives n - 1 bytes (a lone one gives none).
    IgnoreUnknownCharacters,
};

// Nothing when Strict decoding meets anything else; the other mode never fails.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text,
                                                 Base64Decoding mode = Base64Decoding::Strict);

}  // namespace base
