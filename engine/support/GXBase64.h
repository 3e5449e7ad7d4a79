// Base64 decoding with the engine's rules for padding and unfinished groups (embedded texture
// and tile data). Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

// Characters outside the alphabet are skipped; decoding stops at the first "=". There a group of
// three or two characters gives two or one bytes, and a lone one prints "base64Decode: encoding
// incomplete: at least 2 bits missing" and answers 1. Without "=", an unfinished group is dropped.
// Answers 0 with the bytes in `out`.
int base64DecodeInto(std::string_view in, std::vector<uint8_t>& out);

// The decoded length, or 0 with `out` empty on error (after printing "Base64Utils: error decoding").
int32_t base64DecodeAlloc(std::string_view in, std::vector<uint8_t>& out);
