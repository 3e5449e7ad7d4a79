/*
 * Checks comparison, ASCII case mapping and trimming on text that mixes ASCII with multi-byte
 * characters. The comparison table also checks that equality agrees with a zero result.
 */
#include "base/text/StringUtils.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(StringUtils, CaseInsensitiveComparison) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"application/JSON", "application/json", 0},
        {"UTF-8", "utf-8", 0},
        {"", "", 0},
        {"a", "B", -1},
        {"B", "a", 1},
        {"abc", "ABCD", -1},
        {"abcd", "ABC", 1},
        {"\xC3\x89", "\xC3\xA9", -1},  // non-ASCII letters are not folded
    };
    for (const Case& c : cases) {
        const int got = caseInsensitiveCompare(c.a, c.b);
        // The contract fixes only the sign of the result, so it is reduced to -1, 0 or 1 first.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.sign == 0);
    }
    EXPECT_EQ(asciiLowercase("AbC-9\xC3\x89"), "abc-9\xC3\x89");
    EXPECT_EQ(asciiUppercase("f47ac10b-58cc"), "F47AC10B-58CC");
}

TEST(StringUtils, Trimming) {
    const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80", lineSep = "\xE2\x80\xA8";
    EXPECT_EQ(trimWhitespace(" \t word  word\t "), "word  word");
    // The blanks take two bytes in front and three behind, so trimming has to step by code point
    // to pass.
    EXPECT_EQ(trimWhitespace(nbsp + "x" + ideographic), "x");
    EXPECT_EQ(trimWhitespace("\nx\n"), "\nx\n");  // newlines are not whitespace
    EXPECT_EQ(trimWhitespaceAndNewlines("\r\n {\"a\":1} \n" + lineSep), "{\"a\":1}");
    EXPECT_EQ(trimWhitespaceAndNewlines(" \n\t "), "");
    EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
    EXPECT_EQ(trimCharacters("<0a1b 2c3d>", "<>"), "0a1b 2c3d");
    // The first literal is split because the hex escape would otherwise take in the letters a, b
    // and c as digits.
    EXPECT_EQ(trimCharacters("\xC3\xA9" "abc\xC3\xA9", "\xC3\xA9"), "abc");
}

}  // namespace
}  // namespace base
