// Small string helpers over UTF-8: case-insensitive comparison, ASCII case
// mapping and trimming by the platform's whitespace and newline sets. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Compares with ASCII letters folded to lower case; other characters compare
// by code point. Returns <0, 0 or >0.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string asciiLowercase(std::string_view s);
std::string asciiUppercase(std::string_view s);

// Blanks and tabs: every space separator and U+0009.
bool isWhitespace(char32_t c);
// U+000A-U+000D, U+0085, U+2028 and U+2029.
bool isNewline(char32_t c);

std::string trimWhitespace(std::string_view s);
std::string trimWhitespaceAndNewlines(std::string_view s);
// Trims the code points found in `characters` (UTF-8) from both ends.
std::string trimCharacters(std::string_view s, std::string_view characters);

}  // namespace base
