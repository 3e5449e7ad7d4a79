/*
 * Compares, case-maps and trims UTF-8 text. Comparison and trimming walk whole code points through
 * decodeUtf8, which moves its position by at least one byte per call, so the loops end even on
 * malformed input. The ASCII case mappers change single bytes in a copy. The trim functions share
 * trimIf and differ only in the predicate they pass.
 */
#include "base/text/StringUtils.h"

#include "base/text/Utf16.h"

namespace base {
namespace {

char32_t foldAscii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

template <class Pred>
std::string trimIf(std::string_view s, Pred drop) {
    size_t begin = 0;
    while (begin < s.size()) {
        size_t next = begin;
        if (!drop(decodeUtf8(s, next))) break;
        begin = next;
    }
    // Walk forward from begin to find where the last kept code point ends.
    size_t end = begin;
    size_t pos = begin;
    while (pos < s.size()) {
        const char32_t c = decodeUtf8(s, pos);
        // Each kept code point pulls end up behind it, so blanks inside the text stay and only the
        // trailing run is lost. For " a b " begin is 1 and end stops at 4, which gives "a b".
        if (!drop(c)) end = pos;
    }
    return std::string(s.substr(begin, end - begin));
}

}  // namespace

int caseInsensitiveCompare(std::string_view a, std::string_view b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = foldAscii(decodeUtf8(a, i));
        const char32_t y = foldAscii(decodeUtf8(b, j));
        if (x != y) return x < y ? -1 : 1;
    }
    // No difference was found up to the shorter end, so the string with text left sorts last:
    // "abc" against "ABCD" gives -1.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return caseInsensitiveCompare(a, b) == 0; }

std::string asciiLowercase(std::string_view s) {
    std::string out(s);
    // Bytes of multi-byte sequences are 0x80 or above, outside the letter range, so they pass
    // through unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

std::string asciiUppercase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    return out;
}

bool isWhitespace(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

std::string trimWhitespace(std::string_view s) { return trimIf(s, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view s) {
    return trimIf(s, [](char32_t c) { return isWhitespace(c) || isNewline(c); });
}

std::string trimCharacters(std::string_view s, std::string_view characters) {
    // Decoding the set first makes a multi-byte character match as a whole and not by a byte it
    // shares with another.
    std::u32string set;
    for (size_t pos = 0; pos < characters.size();) set += decodeUtf8(characters, pos);
    return trimIf(s, [&](char32_t c) { return set.find(c) != std::u32string::npos; });
}

}  // namespace base
