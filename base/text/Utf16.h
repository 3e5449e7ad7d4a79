// UTF-16 views of UTF-8 strings: lengths, indexes and substrings in UTF-16
// code units, as the platform's strings count them. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// Reads the code point at pos and moves pos past it. A byte that does not
// start well-formed UTF-8 (overlong, surrogate, above U+10FFFF, cut short)
// reads as U+FFFD and moves pos by one. pos must be below utf8.size().
char32_t decodeUtf8(std::string_view utf8, size_t& pos);
void appendUtf8(std::string& out, char32_t codePoint);
// Whether every byte is part of well-formed UTF-8 (no overlong form, surrogate or value above U+10FFFF).
bool isValidUtf8(std::string_view utf8);

// Malformed bytes count as one unit each (they read as U+FFFD).
size_t utf16Length(std::string_view utf8);
std::u16string toUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// The code unit at index, or 0 when index is past the end.
char16_t utf16At(std::string_view utf8, size_t index);
// The units [location, location + length), clamped to the string. Half of a
// surrogate pair cut by either end becomes U+FFFD, so the result keeps the
// requested number of units.
std::string utf16Substring(std::string_view utf8, size_t location, size_t length = std::string::npos);
// The byte offset where the first `units` units end; a code point they cut ends before it, and the
// text's size stands for any count past its end.
size_t utf8OffsetOfUnits(std::string_view utf8, size_t units);

}  // namespace base
