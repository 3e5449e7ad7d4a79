// Base64 as the analytics body and the A/B designer's messages use it. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/value/Value.h"

// Standard alphabet, "=" padding, no line breaks.
[[nodiscard]] std::string tl_base64EncodedString(std::span<const uint8_t> bytes);
// Skips every character outside the alphabet ("=", blanks, line breaks, bytes of 128 and up); a last
// group of n < 4 characters gives n - 1 bytes. Never fails.
[[nodiscard]] base::Data tl_dataFromBase64String(std::string_view text);
