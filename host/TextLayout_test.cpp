#include "host/TextLayout.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/AttributedString.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

// Layouts drawn in black on a white 240 × 160 picture, each at its own top left.
std::vector<uint8_t> picture(const std::vector<std::pair<const TextLayout*, Point>>& layouts) {
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 240, 160), cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    for (const auto& [layout, origin] : layouts) layout->draw(cr, origin, Color::blackColor());
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    return {data, data + 160 * cairo_image_surface_get_stride(surface.get())};
}

// Text cut after its line limit marks the last line shown with an ellipsis, wherever the limit falls: the
// lines read as these lines would each alone on one line, truncated as the mode says. Cut at a line break (or
// in a paragraph after the first, which the text engine limits on its own), the last line showed no
// ellipsis, and a label sized to fit its text measured no room for one.
TEST(TextLayout, TextCutAfterTheLineLimitEndsInAnEllipsis) {
    const Font font = Font::systemFontOfSize(17);
    const float full = TextLayout("Happy birthday", TextStyle{font}, 0).size().width;  // room for it and no more
    struct Case {
        std::string text;
        int limit;
        float width;
        LineBreakMode mode;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Hi\nthere", 1, 200, LineBreakMode::TruncatingTail, {"Hi\u2026"}},
        {"Hi\nthere", 1, 0, LineBreakMode::TruncatingTail, {"Hi\u2026"}},
        {"Hi\nHo\nthere", 2, 200, LineBreakMode::TruncatingTail, {"Hi", "Ho\u2026"}},
        {"Hi\nHo\nthere", 2, 0, LineBreakMode::TruncatingTail, {"Hi", "Ho\u2026"}},
        {"Hi\n\nthere", 2, 200, LineBreakMode::TruncatingTail, {"Hi", "\u2026"}},
        // The ellipsis takes the place of the line's end where it does not fit after it.
        {"Happy birthday\nto you", 1, full, LineBreakMode::TruncatingTail, {"Happy birthday\u2026"}},
        {"Hi\nHappy birthday\nto you", 2, full, LineBreakMode::TruncatingTail, {"Hi", "Happy birthday\u2026"}},
        // A later paragraph wrapped past the limit.
        {"Hi\nCake and candles and juice and gifts and songs", 2, 200, LineBreakMode::TruncatingTail,
         {"Hi", "Cake and candles and juice and gifts and songs"}},
        // At the head the mark begins the last line, which shows the end of the text; in the middle it stands
        // between the last line's paragraph and the end of the text (a button's title of two lines on one).
        {"Hi\nthere", 1, 200, LineBreakMode::TruncatingHead, {"\u2026there"}},
        {"Hi\nthere", 1, 0, LineBreakMode::TruncatingHead, {"\u2026there"}},
        {"Hi\nHo\nthere\n\n", 2, 200, LineBreakMode::TruncatingHead, {"Hi", "\u2026there"}},
        {"Hi\nthere", 1, 200, LineBreakMode::TruncatingMiddle, {"Hi\u2026there"}},
        {"Hi\nthere", 1, 0, LineBreakMode::TruncatingMiddle, {"Hi\u2026there"}},
        {"Hi\nHo\nand\nthere\n\n", 2, 200, LineBreakMode::TruncatingMiddle, {"Hi", "Ho\u2026there"}},
        {"Happy birthday\nto you", 1, full, LineBreakMode::TruncatingHead, {"\u2026to you"}},
        {"Happy birthday\nto you", 1, full, LineBreakMode::TruncatingMiddle, {"Happy birthday\u2026to you"}},
        {"Hi\nCake and candles and juice and gifts and songs", 2, 200, LineBreakMode::TruncatingHead,
         {"Hi", "Cake and candles and juice and gifts and songs"}},
        {"Hi\nCake and candles and juice and gifts and songs", 2, 200, LineBreakMode::TruncatingMiddle,
         {"Hi", "Cake and candles and juice and gifts and songs"}},
        // Nothing cut (empty lines at the end are nothing), or a mode that cuts without a sign.
        {"Hi\nthere", 2, 200, LineBreakMode::TruncatingTail, {"Hi", "there"}},
        {"Hi\n\n", 1, 200, LineBreakMode::TruncatingTail, {"Hi"}},
        {"Hi\n\n", 1, 0, LineBreakMode::TruncatingTail, {"Hi"}},
        {"Hi\nthere", 1, 200, LineBreakMode::WordWrap, {"Hi"}},
        {"Hi\nthere", 1, 200, LineBreakMode::Clip, {"Hi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.limit) + " " + std::to_string(c.width));
        const TextLayout layout(c.text, TextStyle{font, TextAlignment::Left, c.mode, c.limit}, c.width);
        EXPECT_EQ(layout.lineCount(), c.limit);
        std::vector<std::unique_ptr<TextLayout>> lines;
        std::vector<std::pair<const TextLayout*, Point>> expected;
        float top = 0, width = 0;
        for (const std::string& line : c.lines) {
            lines.push_back(std::make_unique<TextLayout>(
                line, TextStyle{font, TextAlignment::Left, c.mode, 1}, c.width));
            expected.emplace_back(lines.back().get(), Point{2, 2 + top});
            top += font.lineHeight();
            width = std::max(width, lines.back()->size().width);
        }
        EXPECT_EQ(layout.size().width, width);
        EXPECT_EQ(hosttest::pixelsDiffering(picture({{&layout, {2, 2}}}), picture(expected)), 0u);
    }
}

// The ellipsis is written as the character it stands beside: the last one kept before it (at the tail and in the
// middle), the first after it at the head. The next paragraph's larger font in another colour made it taller and
// coloured otherwise.
TEST(TextLayout, TheEllipsisOfCutTextIsWrittenAsTheCharacterBesideIt) {
    TextAttributes hi;
    hi.font = Font::boldSystemFontOfSize(17);
    hi.foregroundColor = Color::redColor();
    TextAttributes there;
    there.font = Font::systemFontOfSize(30);
    there.foregroundColor = Color::blueColor();
    AttributedString text("Hi", hi);
    text.append("\nthere", there);
    AttributedString middle("Hi\u2026", hi);
    middle.append("there", there);
    const std::vector<std::pair<LineBreakMode, AttributedString>> cases = {
        {LineBreakMode::TruncatingTail, AttributedString("Hi\u2026", hi)},
        {LineBreakMode::TruncatingMiddle, middle},
        {LineBreakMode::TruncatingHead, AttributedString("\u2026there", there)},
    };
    for (const auto& [mode, expectedText] : cases) {
        for (float width : {200.f, 0.f}) {
            SCOPED_TRACE(std::to_string(int(mode)) + " " + std::to_string(width));
            const TextStyle style{Font::systemFontOfSize(17), TextAlignment::Left, mode, 1};
            const TextLayout layout(text, style, width);
            const TextLayout expected(expectedText, style, width);
            EXPECT_EQ(layout.size(), expected.size());
            EXPECT_EQ(hosttest::pixelsDiffering(picture({{&layout, {2, 2}}}), picture({{&expected, {2, 2}}})), 0u);
        }
    }
}

// A line far taller than those after it (a title in a large font) keeps the text engine from ending the lines
// at the limit by their height: the ellipsis then ends the last line where it fits after it.
TEST(TextLayout, CutTextUnderATallLineEndsInAnEllipsis) {
    TextAttributes title, small;
    title.font = Font::systemFontOfSize(60);
    small.font = Font::systemFontOfSize(14);
    const TextStyle style{small.font, TextAlignment::Left, LineBreakMode::TruncatingTail, 3};
    AttributedString text("Big", title), expectedText("Big", title);
    text.append("\nsmall\nline\nmore", small);
    expectedText.append("\nsmall\nline\u2026", small);
    const TextLayout layout(text, style, 200), expected(expectedText, style, 200);
    EXPECT_EQ(layout.lineCount(), 3);
    EXPECT_EQ(layout.size(), expected.size());
    EXPECT_EQ(hosttest::pixelsDiffering(picture({{&layout, {2, 2}}}), picture({{&expected, {2, 2}}})), 0u);
}

}  // namespace
}  // namespace host
