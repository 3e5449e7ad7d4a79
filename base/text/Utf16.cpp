/*
 * Converts between UTF-8 and UTF-16 and answers questions counted in UTF-16 units straight from
 * the UTF-8 bytes. The functions that count or index units walk the text from its start through
 * forEachCodePoint and decodeUtf8, so their cost grows with the distance walked and they agree on
 * how malformed bytes count. isValidUtf8 has a walk of its own because a decoded U+FFFD does not
 * tell whether the text was malformed or really held that character.
 */
#include "base/text/Utf16.h"

#include <algorithm>

namespace base {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Visits each code point with the number of UTF-16 units it takes.
template <class F>
void forEachCodePoint(std::string_view utf8, F&& visit) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        const size_t start = pos;
        const char32_t c = decodeUtf8(utf8, pos);
        // start and pos bound the bytes that c was read from, so a visitor can copy them;
        // returning false ends the walk early.
        if (!visit(c, start, pos)) return;
    }
}

unsigned unitsOf(char32_t c) { return c >= 0x10000 ? 2 : 1; }

}  // namespace

char32_t decodeUtf8(std::string_view utf8, size_t& pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    const unsigned char b0 = s[pos];
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    size_t need;
    char32_t c;
    char32_t min;
    // The lead bytes C0 and C1 could only begin overlong forms, and F5 and above would exceed
    // U+10FFFF, so they fall to the last branch together with stray continuation bytes. min is the
    // smallest value that needs the chosen length.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1, c = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2, c = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3, c = b0 & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    for (size_t i = 1; i <= need; ++i) {
        if (pos + i >= n || !isContinuation(s[pos + i])) {
            // Only the lead byte is consumed, so decoding resumes at the byte after it.
            // "a\xE6\x97" reads as a, U+FFFD and U+FFFD, the last one for 0x97 on its own.
            ++pos;
            return kReplacement;
        }
        c = (c << 6) | (s[pos + i] & 0x3F);
    }
    // E0 80 AF adds up to 0x2F, below 0x800, and is refused as overlong; ED A0 80 gives 0xD800, a
    // surrogate.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += need + 1;
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    // Values that UTF-8 cannot carry are replaced before the length is chosen, so what gets
    // appended is well-formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // U+00E9 splits into 3 and 0x29, giving the bytes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    forEachCodePoint(utf8, [&](char32_t c, size_t, size_t) {
        units += unitsOf(c);
        return true;
    });
    return units;
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    // No code point takes more UTF-16 units than UTF-8 bytes, so this one reservation is enough.
    out.reserve(utf8.size());
    forEachCodePoint(utf8, [&](char32_t c, size_t, size_t) {
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and whose low ten bits 0x200
            // give DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        return true;
    });
    return out;
}

std::string toUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as lone.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, c);  // a lone surrogate becomes U+FFFD
    }
    return out;
}

char16_t utf16At(std::string_view utf8, size_t index) {
    size_t unit = 0;
    char16_t found = 0;
    forEachCodePoint(utf8, [&](char32_t c, size_t, size_t) {
        if (index == unit) {
            found = c >= 0x10000 ? static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)) : static_cast<char16_t>(c);
            return false;
        }
        // The index falls on the second half of this pair. In "a", U+1F600, "b" the pair starts at
        // unit 1, so index 2 gives DE00.
        if (c >= 0x10000 && index == unit + 1) {
            found = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            return false;
        }
        unit += unitsOf(c);
        return true;
    });
    return found;
}

std::string utf16Substring(std::string_view utf8, size_t location, size_t length) {
    std::string out;
    // length may be npos, so the sum is tested for wrap-around before it is formed.
    const size_t end = length > std::string::npos - location ? std::string::npos : location + length;
    size_t unit = 0;
    forEachCodePoint(utf8, [&](char32_t c, size_t from, size_t to) {
        if (unit >= end) return false;
        const size_t next = unit + unitsOf(c);
        const size_t lo = std::max(unit, location);
        const size_t hi = std::min(next, end);
        // lo and hi bound the units of this code point that lie in the range. Taking two units
        // from 0 of "a", U+1F600, "b" leaves the pair at units 1 to 3 with an end of 2, so one of
        // its two units overlaps and U+FFFD stands in for it.
        if (hi > lo && hi - lo == next - unit) {
            if (c == kReplacement) appendUtf8(out, c);  // malformed input is not copied raw
            else out.append(utf8.substr(from, to - from));
        } else if (hi > lo) {
            appendUtf8(out, kReplacement);  // one half of a pair
        }
        unit = next;
        return true;
    });
    return out;
}

size_t utf8OffsetOfUnits(std::string_view utf8, size_t units) {
    size_t offset = 0, counted = 0;
    forEachCodePoint(utf8, [&](char32_t c, size_t, size_t to) {
        counted += unitsOf(c);
        // The test comes before offset moves, so a pair across the limit is left out: for "a" and
        // U+1F600 with 2 units the count goes from 1 to 3 and the result stays 1.
        if (counted > units) return false;
        offset = to;
        return true;
    });
    return offset;
}

// The accepted ranges must stay the same as in decodeUtf8, or text reported as valid could still
// decode to replacements.
bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // This places the last byte of the sequence inside the text, so the loop below reads
        // without a bound check.
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t minimum = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace base
