#include "base/text/Utf16.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(Utf16, LengthCountsCodeUnits) {
    struct Case {
        const char* text;
        size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},                    // é, precomposed
        {"e\xCC\x81", 2},                   // e + combining acute
        {"\xE6\x97\xA5\xE6\x9C\xAC", 2},    // two CJK characters
        {"\xF0\x9F\x98\x80", 2},            // one emoji outside the BMP
        {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 4},  // thumbs up + skin tone
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 8},  // family joined by ZWJ
        // Malformed bytes count one each: stray continuation, cut-short, overlong, encoded surrogate, too high.
        {"\x80", 1},
        {"a\xE6\x97", 3},
        {"\xC0\xAF", 2},
        {"\xED\xA0\x80", 3},
        {"\xF4\x90\x80\x80", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16Length(c.text), c.units) << c.text;
}

TEST(Utf16, ConversionRoundTripsAndRepairsLoneSurrogates) {
    const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";
    const std::u16string units = toUtf16(text);
    EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x65E5, 0xD83D, 0xDE00}));
    EXPECT_EQ(toUtf8(units), text);
    EXPECT_EQ(toUtf8(std::u16string{u'x', 0xD83D}), "x\xEF\xBF\xBD");
    EXPECT_EQ(toUtf8(std::u16string{0xDE00, u'y'}), "\xEF\xBF\xBDy");
    EXPECT_EQ(toUtf16("\xFF"), std::u16string(1, 0xFFFD));
}

TEST(Utf16, IndexingByCodeUnit) {
    const std::string text = "a\xF0\x9F\x98\x80" "b";
    EXPECT_EQ(utf16At(text, 0), u'a');
    EXPECT_EQ(utf16At(text, 1), 0xD83D);
    EXPECT_EQ(utf16At(text, 2), 0xDE00);
    EXPECT_EQ(utf16At(text, 3), u'b');
    EXPECT_EQ(utf16At(text, 4), 0);
}

TEST(Utf16, SubstringByCodeUnits) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string text = "a" + emoji + "b";
    const std::string half = "\xEF\xBF\xBD";
    struct Case {
        size_t location, length;
        std::string want;
    };
    const Case cases[] = {
        {0, 1, "a"},
        {1, 2, emoji},
        {0, 2, "a" + half},  // cut inside the pair keeps the unit count
        {2, 2, half + "b"},
        {1, 0, ""},
        {3, 100, "b"},
        {10, 1, ""},
        {0, std::string::npos, text},
        {1, std::string::npos, emoji + "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16Substring(text, c.location, c.length), c.want) << c.location << "+" << c.length;

    // Truncating to a unit limit never exceeds it.
    const std::string longText = std::string(99, 'x') + emoji + "tail";
    const std::string cut = utf16Substring(longText, 0, 100);
    EXPECT_EQ(utf16Length(cut), 100u);
}

}  // namespace
}  // namespace base
