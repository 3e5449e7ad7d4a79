/*
 * Checks colour texts in both directions against fixed values. A table drives colorWithCSS through
 * accepted and refused texts; the scanner test then watches the scan location, which must move
 * past a colour that was read and stay put when none was. The formatting test goes from components
 * to text, and the last one feeds the listed names back into the parser. Parsed components are
 * floats and compared within 1e-4, whereas written texts must match exactly.
 */
#include "xpromo/HTMLColors.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr host::Color kRed{1, 0, 0, 1};
constexpr host::Color kBlue{0, 0, 1, 1};
constexpr host::Color kWhite{1, 1, 1, 1};

// The ASSERT has to come before the dereferences: on an empty optional it returns from this
// helper, though not from the calling test, so the table loop goes on to its next case.
void expectNear(const std::optional<host::Color>& color, const host::Color& expected, const char* text) {
    ASSERT_TRUE(color.has_value()) << text;
    EXPECT_NEAR(color->red, expected.red, 1e-4) << text;
    EXPECT_NEAR(color->green, expected.green, 1e-4) << text;
    EXPECT_NEAR(color->blue, expected.blue, 1e-4) << text;
    EXPECT_NEAR(color->alpha, expected.alpha, 1e-4) << text;
}

TEST(HTMLColors, CSSTextsAsTheyAreWritten) {
    struct Case {
        const char* text;
        std::optional<host::Color> expected;
    };
    // nullopt marks a text that must be refused. Values out of range are kept: 510 / 255 gives a
    // red of 2. A hue wraps, so 600 - 360 = 240 is blue, and 1e2% is 100%, a red of 1.
    const Case cases[] = {
        {"#FFF", kWhite},
        {"#fff", kWhite},
        {"#FFFFFF", kWhite},
        {"#f80", host::Color{1, 0x88 / 255.f, 0, 1}},
        {"  #0000ff \n", kBlue},
        {"#FFFF", std::nullopt},
        {"#FFFFF", std::nullopt},
        {"#FF", std::nullopt},
        {"#1234567", std::nullopt},
        {"RGB(255,0,0)", kRed},
        {"rgb( 255 , 0 , 0 )", kRed},
        {"rgb(100%, 50%, 0%)", host::Color{1, 0.5f, 0, 1}},
        {"rgba(255, 255, 255, 0.5)", kWhite.colorWithAlphaComponent(0.5f)},
        {"rgba(255, 255, 255, 50%)", kWhite.colorWithAlphaComponent(0.5f)},
        {"rgb(510, 0, 0)", host::Color{2, 0, 0, 1}},
        {"rgb(255, 0, 0, 1)", std::nullopt},
        {"rgba(255, 0, 0)", std::nullopt},
        {"hsl(240, 100%, 50%)", kBlue},
        {"hsl(600, 100%, 50%)", kBlue},
        {"HSLA(0, 0%, 0%, 0.5)", host::Color{0, 0, 0, 0.5f}},
        {"hsl(0, 0%, 100%)", kWhite},
        {"TransPARent", host::Color{0, 0, 0, 0}},
        {"lightgoldenrodyellow", host::Color{0xFA / 255.f, 0xFA / 255.f, 0xD2 / 255.f, 1}},
        {"DARKGREY", host::Color{0xA9 / 255.f, 0xA9 / 255.f, 0xA9 / 255.f, 1}},
        {"darkgray", host::Color{0xA9 / 255.f, 0xA9 / 255.f, 0xA9 / 255.f, 1}},
        {"  Red  ", kRed},
        {"Redx", std::nullopt},
        {"", std::nullopt},
        {"rgb(1e2%, 0, 0)", kRed},
        {"rgb(nan, 0, 0)", std::nullopt},
        // Numbers past a double's range, or colours that come out as no number, are no colour.
        {"rgb(1e400, 0, 0)", std::nullopt},
        {"hsl(-12e777, 0%, 0)", std::nullopt},
        {"hsl(0, 1e300, 1e300)", std::nullopt},
        {"hsl(0, -100%, 50%)", host::Color{0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const auto color = colorWithCSS(c.text);
        if (c.expected)
            expectNear(color, *c.expected, c.text);
        else
            EXPECT_FALSE(color.has_value()) << c.text;
    }
}

TEST(HTMLColors, TheScannerReadsOneColourInLongerTextAndRewindsOnFailure) {
    HTMLColorScanner scanner("background: #abc; rgb(1, 2");
    // Index 11 is the blank after the colon, which the scan skips; "#" stands at 12 and the digits
    // at 13 to 15, so the scan ends on the semicolon at 16.
    scanner.setScanLocation(11);
    host::Color color;
    ASSERT_TRUE(scanner.scanCSSColor(&color));
    EXPECT_EQ(scanner.scanLocation(), 16u);
    EXPECT_EQ(hexStringValue(color), "#AABBCC");

    // The unfinished "rgb(" fails after some tokens were consumed, and the location must return to
    // 17, before the skipped blank.
    scanner.setScanLocation(17);
    EXPECT_FALSE(scanner.scanCSSColor(&color));
    EXPECT_EQ(scanner.scanLocation(), 17u);

    // A longer name wins over its prefix; a name is read as a prefix of the text.
    HTMLColorScanner names("DarkRedish");
    ASSERT_TRUE(names.scanW3CNamedColor(&color));
    EXPECT_EQ(hexStringValue(color), "#8B0000");
    EXPECT_EQ(names.scanLocation(), 7u);
    EXPECT_FALSE(colorWithHexString("red").has_value());
    EXPECT_FALSE(colorWithW3CNamedColor("#fff").has_value());
}

TEST(HTMLColors, StringValuesClampAndRound) {
    EXPECT_EQ(hexStringValue(kWhite), "#FFFFFF");
    EXPECT_EQ(rgbStringValue(kWhite), "rgb(255, 255, 255)");
    EXPECT_EQ(hslStringValue(kWhite), "hsl(0, 0%, 100%)");
    EXPECT_EQ(rgbStringValue(kWhite.colorWithAlphaComponent(0.5f)), "rgba(255, 255, 255, 0.5)");
    EXPECT_EQ(hslStringValue(kBlue.colorWithAlphaComponent(0.25f)), "hsla(240, 100%, 50%, 0.25)");
    // 2 and -1 clamp to FF and 00; 0.5 × 255 = 127.5 rounds up to 128, which is 80 in hex.
    EXPECT_EQ(hexStringValue(host::Color{2, -1, 0.5f, 1}), "#FF0080");
    EXPECT_EQ(hslStringValue(*colorWithCSS("hsl(120, 50%, 25%)")), "hsl(120, 50%, 25%)");
}

TEST(HTMLColors, NamesListTheWholeTableSorted) {
    const auto names = W3CColorNames();
    // An ASSERT, since front() and back() on an empty vector would be undefined.
    ASSERT_EQ(names.size(), 147u);
    EXPECT_EQ(names.front(), "AliceBlue");
    EXPECT_EQ(names.back(), "YellowGreen");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const auto& name : names) EXPECT_TRUE(colorWithW3CNamedColor(name).has_value()) << name;
}

}  // namespace
