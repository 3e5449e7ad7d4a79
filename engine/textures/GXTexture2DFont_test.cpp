#include "engine/textures/GXTexture2DFont.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "host/TextLayout.h"

namespace {

using Lines = std::vector<std::string>;

// A monospaced font keeps the cases free of particular glyph widths.
base::Ref<GXTexture2DFont> mono() { return GXTexture2DFont::fontWithName("DejaVu Sans Mono", 20); }

}  // namespace

TEST(GXTexture2DFont, LookupAndMetrics) {
    auto font = mono();
    ASSERT_TRUE(font);
    EXPECT_EQ(font->size(), 20);
    EXPECT_GT(font->lineHeight(), 20);
    EXPECT_TRUE(GXTexture2DFont::fontWithName("Helvetica", 12)) << "a family that is not installed gets the nearest";
    EXPECT_FALSE(GXTexture2DFont::fontWithName("", 12));
    EXPECT_FALSE(GXTexture2DFont::fontWithName("DejaVu Sans", 0));
    EXPECT_FALSE(GXTexture2DFont::fontWithName("/no/such/font.ttf", 12));

    EXPECT_EQ(font->measure(""), CGSizeZero);
    const CGSize two = font->measure("ab\n\nabcd");
    EXPECT_EQ(two.height, 3 * font->lineHeight()) << "an empty line counts";
    EXPECT_EQ(two.width, std::ceil(font->widthOfLine("abcd")));
    EXPECT_FLOAT_EQ(font->widthOfLine("abcd"), 2 * font->widthOfLine("ab"));
}

TEST(GXTexture2DFont, LinesBreakAndTruncatePerMode) {
    auto font = mono();
    ASSERT_TRUE(font);
    const float c = font->widthOfLine("a");  // every character is this wide
    const struct {
        const char* text;
        float columns;  // the width in characters
        GXLineBreakMode mode;
        Lines lines;
    } cases[] = {
        {"aaa bbb ccc", 7.5f, kGXLineBreakModeWordWrap, {"aaa bbb", "ccc"}},
        {"aaa bbb ccc", 5.5f, kGXLineBreakModeWordWrap, {"aaa", "bbb", "ccc"}},
        {"abcdefgh ij", 3.5f, kGXLineBreakModeWordWrap, {"abc", "def", "gh", "ij"}},
        {"abcdef", 3.5f, kGXLineBreakModeCharacterWrap, {"abc", "def"}},
        {"abcdefgh", 3.5f, kGXLineBreakModeClip, {"abcdefgh"}},
        {"abcdefgh", 5.5f, kGXLineBreakModeTailTruncation, {"abcd\u2026"}},
        {"abcdefgh", 5.5f, kGXLineBreakModeHeadTruncation, {"\u2026efgh"}},
        {"abcdefgh", 5.5f, kGXLineBreakModeMiddleTruncation, {"ab\u2026gh"}},
        {"short\nab cd", 3.5f, kGXLineBreakModeWordWrap, {"sho", "rt", "ab", "cd"}},
        {"fits", 10, kGXLineBreakModeTailTruncation, {"fits"}},
        {"\u00e9t\u00e9 \U0001F382", 2.5f, kGXLineBreakModeCharacterWrap, {"\u00e9t", "\u00e9", "\U0001F382"}},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(font->layout(t.text, t.columns * c, t.mode), t.lines) << t.text << " mode " << t.mode;
    }
    EXPECT_EQ(font->layout("a b\nc", INFINITY, kGXLineBreakModeCharacterWrap), (Lines{"a b", "c"}));
    // A byte that starts no well-formed character is one replacement character; what follows it stays.
    EXPECT_FLOAT_EQ(font->widthOfLine("a\xC3" "Ab"), 4 * c);
    EXPECT_FLOAT_EQ(font->widthOfLine("\xE2\x82"), 2 * c);
    EXPECT_EQ(font->layout("ab\xC3" "cd", 2.5f * c, kGXLineBreakModeCharacterWrap), (Lines{"ab", "\uFFFD" "c", "d"}));
}

TEST(GXTexture2DFont, AProcessThatAlsoLaysOutTextWithTheHostEndsWithItsOwnStatus) {
    // The host's text keeps fonts of the shared font configuration until the process ends, so
    // these fonts must not tear that configuration down at exit under it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const host::TextLayout text("Happy birthday", host::TextStyle{}, 0);
            if (text.size().width > 0 && mono()) std::exit(3);
            std::exit(1);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(GXTexture2DFont, BitmapFontGlyphsDrawOnePixelPerBit) {
    // A 16-pixel bitmap font whose one glyph, "A", fills every other column: FreeType keeps it one bit
    // a pixel (two bytes a row), which must not be read as a byte a pixel.
    base::testing::TemporaryDirectory folder;
    const std::string path = (folder / "stripes.bdf").string();
    {
        std::ofstream bdf(path);
        bdf << "STARTFONT 2.1\nFONT -Darir-Stripes-Medium-R-Normal--16-160-72-72-C-160-ISO10646-1\n"
               "SIZE 16 72 72\nFONTBOUNDINGBOX 16 16 0 -2\nSTARTPROPERTIES 3\nFONT_ASCENT 14\nFONT_DESCENT 2\n"
               "PIXEL_SIZE 16\nENDPROPERTIES\nCHARS 1\nSTARTCHAR A\nENCODING 65\nSWIDTH 1000 0\nDWIDTH 16 0\n"
               "BBX 16 16 0 -2\nBITMAP\n";
        for (int row = 0; row < 16; ++row) bdf << "AAAA\n";
        bdf << "ENDCHAR\nENDFONT\n";
    }
    auto font = GXTexture2DFont::fontWithName(path, 16);
    ASSERT_TRUE(font);
    std::vector<uint8_t> grey(16 * 16, 0);
    font->draw("A", CGRect{{0, 0}, {16, 16}}, kGXTextAlignmentLeft, kGXLineBreakModeClip, grey, 16, 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(grey[size_t(y) * 16 + size_t(x)], x % 2 == 0 ? 255 : 0) << "at " << x << ", " << y;
        }
    }
}
