#include "host/Label.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <memory>
#include <vector>

#include "host/TextLayout.h"

namespace host {
namespace {

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

// The first and last rows (or columns, within rows from to to) with ink of the label drawn into rect on a
// fresh white surface 120 wide and `height` high (-1, -1 when none).
std::pair<int, int> inked(Label& label, Rect rect, int height, bool columns, int from = 0, int to = -1) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, height), cairo_surface_destroy);
    Context cr(cairo_create(surface.get()), cairo_destroy);
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    label.drawRect(cr.get(), rect);
    cairo_surface_flush(surface.get());
    const unsigned char* data = cairo_image_surface_get_data(surface.get());
    const int stride = cairo_image_surface_get_stride(surface.get());
    auto inkAt = [&](int x, int y) {
        const unsigned char* pixel = data + y * stride + x * 4;
        return pixel[0] != 0xff || pixel[1] != 0xff || pixel[2] != 0xff;
    };
    std::pair<int, int> lines{-1, -1};
    const int count = columns ? 120 : height, across = columns && to >= 0 ? std::min(to, height) : columns ? height : 120;
    for (int i = 0; i < count; ++i)
        for (int j = columns ? from : 0; j < across; ++j)
            if (columns ? inkAt(i, j) : inkAt(j, i)) {
                if (lines.first < 0) lines.first = i;
                lines.second = i;
                break;
            }
    return lines;
}

// The rows with ink, top to bottom.
std::pair<int, int> inkedRows(Label& label, Rect rect, int height = 160) { return inked(label, rect, height, false); }
// The columns with ink of a 40 high surface, left to right.
std::pair<int, int> inkedColumns(Label& label, Rect rect) { return inked(label, rect, 40, true); }
// The columns with ink in rows from to to of an 80 high surface.
std::pair<int, int> inkedColumnsInRows(Label& label, Rect rect, int from, int to) {
    return inked(label, rect, 80, true, from, to);
}

// Draws the label into rect on a fresh white 120 × 40 surface and tells whether any pixel changed.
bool drawsAnything(Label& label, Rect rect) { return inkedRows(label, rect, 40).first >= 0; }

TEST(Label, DrawsTextOnlyIntoARectOfSomeWidth) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 40}});
    label->setText("Cake");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(drawsAnything(*label, {{0, 0}, {120, 40}}));
    for (float width : {0.0f, -5.0f, nan}) {
        EXPECT_FALSE(drawsAnything(*label, {{0, 0}, {width, 40}})) << width;
    }
    // The layout cached for a width survives drawing at another one.
    EXPECT_TRUE(drawsAnything(*label, {{0, 0}, {60, 40}}));
    EXPECT_TRUE(drawsAnything(*label, {{0, 0}, {120, 40}}));
}

TEST(Label, TextTallerThanTheBoundsShowsTheLinesThatFitAndNothingOutside) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 160}});
    label->setText("Cake and candles and juice and gifts and songs for everybody at the table");
    label->setFont(Font::systemFontOfSize(14));
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    const Size full = label->sizeThatFits({120, 1000});
    ASSERT_GT(full.height, 60);  // four lines or more
    for (float height : {40.0f, 25.0f, 8.0f}) {
        const auto [top, bottom] = inkedRows(*label, {{0, 10}, {120, height}});
        // One line at least, even where less than one fits: its middle, cut at the label's edges.
        EXPECT_GE(top, 10) << height;
        EXPECT_LT(bottom, 10 + height) << height;
    }
    // Text that fits is drawn whole, centred.
    const auto [top, bottom] = inkedRows(*label, {{0, 0}, {120, 160}});
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom - top, full.height - 10);
}

// A label that wraps shows, on a single line (the one line that fits, or a limit of one), the first line of its
// text wrapped at its width, where its alignment puts it: the line that leads when more of them fit. It showed
// the whole first paragraph unwrapped instead, from the left edge and cut through a word at the right.
TEST(Label, ASingleWrappedLineIsTheFirstLineOfTheWrappedText) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 160}});
    label->setText("Cake and candles and juice and gifts and songs for everybody at the table");
    label->setFont(Font::systemFontOfSize(14));
    for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap}) {
        label->setLineBreakMode(mode);
        for (TextAlignment alignment : {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right}) {
            label->setTextAlignment(alignment);
            label->setNumberOfLines(0);
            const auto first = inkedColumnsInRows(*label, {{0, 0}, {120, 40}}, 0, 20);  // two lines fit
            ASSERT_GE(first.first, 0);
            if (mode == LineBreakMode::WordWrap) {
                ASSERT_LT(first.second - first.first, 100) << "it ends at a word";
            }
            for (int lines : {0, 1}) {
                label->setNumberOfLines(lines);
                EXPECT_EQ(inkedColumnsInRows(*label, {{0, 0}, {120, 22}}, 0, 22), first)
                    << int(mode) << " " << int(alignment) << " " << lines;
            }
        }
    }
}

// A single line taller than its label is centred on it and cut at its edges, as lines that do not all fit are.
TEST(Label, OneLineTallerThanTheLabelIsCentredAndDrawsNothingOutside) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 20}});
    label->setText("Hob");
    label->setFont(Font::systemFontOfSize(60));
    ASSERT_GT(label->sizeThatFits({120, 1000}).height, 50);
    const auto [top, bottom] = inkedRows(*label, {{0, 70}, {120, 20}});
    // The glyphs fill the label from edge to edge, nothing above or below.
    EXPECT_EQ(top, 70);
    EXPECT_EQ(bottom, 89);
}

// A one-line label stands its text where its alignment says, whatever its line-break mode: the modes
// that do not truncate left centred and right-aligned text at the left edge.
TEST(Label, OneLineOfTextKeepsItsAlignmentInEveryLineBreakMode) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 40}});
    label->setText("Hi");
    const auto [left, right] = inkedColumns(*label, {{0, 0}, {120, 40}});
    ASSERT_GE(left, 0);
    const int width = right - left;
    for (LineBreakMode mode : {LineBreakMode::WordWrap, LineBreakMode::CharWrap, LineBreakMode::Clip,
                               LineBreakMode::TruncatingHead, LineBreakMode::TruncatingTail,
                               LineBreakMode::TruncatingMiddle}) {
        label->setLineBreakMode(mode);
        label->setTextAlignment(TextAlignment::Left);
        EXPECT_EQ(inkedColumns(*label, {{0, 0}, {120, 40}}).first, left) << int(mode);
        label->setTextAlignment(TextAlignment::Center);
        EXPECT_NEAR(inkedColumns(*label, {{0, 0}, {120, 40}}).first, (120 - width) / 2, 2) << int(mode);
        label->setTextAlignment(TextAlignment::Right);
        EXPECT_NEAR(inkedColumns(*label, {{0, 0}, {120, 40}}).second, 119 - left, 2) << int(mode);
    }
}

// A label shows the lines within its limit: lines cut off after them (a later, wider paragraph) take no
// room, but for the ellipsis that ends the last line shown. Such a label measured as wide as its widest
// paragraph, and drawn at the size it fits, its one line centred or right-aligned stood within that width,
// out of the label.
TEST(Label, LinesCutOffTakeNoRoom) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 40}});
    label->setText("Hi\u2026");
    const Size one = label->sizeThatFits({120, 40});
    label->setText("Hi\nthe second paragraph is much wider");
    EXPECT_EQ(label->sizeThatFits({120, 40}).width, one.width);
    for (LineBreakMode mode : {LineBreakMode::Clip, LineBreakMode::WordWrap, LineBreakMode::TruncatingTail}) {
        label->setLineBreakMode(mode);
        for (TextAlignment alignment : {TextAlignment::Left, TextAlignment::Center, TextAlignment::Right}) {
            label->setTextAlignment(alignment);
            const auto [left, right] = inkedColumns(*label, {{0, 0}, one});
            EXPECT_GE(left, 0) << int(mode) << " " << int(alignment);
            EXPECT_LT(right, one.width) << int(mode) << " " << int(alignment);
        }
    }
    // Several lines, wrapped at a width or not, in a mode that marks no cut.
    label->setText("Hi");
    const Size hi = label->sizeThatFits({120, 40});
    for (float width : {0.f, 300.f}) {
        const TextLayout two("Hi\nHi\nthe third paragraph is much wider", TextStyle{label->font(), TextAlignment::Center,
                                                                                       LineBreakMode::WordWrap, 2},
                             width);
        EXPECT_EQ(two.size().width, hi.width) << width;
        EXPECT_EQ(two.lineCount(), 2);
    }
}

// Left and right are the sides of the label for text written right to left too (the parental lock's
// "Year" stands right-aligned against its field in Hebrew or Arabic as in English); the natural alignment
// of such text is the right. The text engine swapped left and right for it, and a single line left
// unbounded stood at the left in its natural alignment.
TEST(Label, RightToLeftTextStandsOnTheSideItsAlignmentNames) {
    auto label = Label::labelWithFrame({{0, 0}, {120, 40}});
    // Digits and spaces before the first letter have no direction of their own: the letter decides.
    for (const char* text : {"\u05E9\u05E0\u05D4", "12 \u05E9\u05E0\u05D4"})
    for (const auto& [mode, lines] : {std::pair{LineBreakMode::TruncatingTail, 1}, std::pair{LineBreakMode::Clip, 1},
                                      std::pair{LineBreakMode::WordWrap, 0}}) {
        label->setText(text);
        label->setLineBreakMode(mode);
        label->setNumberOfLines(lines);
        for (const auto& [alignment, atRight] : {std::pair{TextAlignment::Left, false}, std::pair{TextAlignment::Right, true},
                                                 std::pair{TextAlignment::Natural, true}}) {
            label->setTextAlignment(alignment);
            const auto [left, right] = inkedColumns(*label, {{0, 0}, {120, 40}});
            ASSERT_GE(left, 0);
            if (atRight) EXPECT_GE(right, 115) << text << " " << int(mode) << " " << int(alignment);
            else EXPECT_LE(left, 4) << text << " " << int(mode) << " " << int(alignment);
        }
    }
}

// Left and right alignment stand every paragraph on the side they name, whichever way it is written, and a
// caret or a tap finds a paragraph's characters where they are drawn; the natural alignment stands each on
// its own side. A paragraph written the other way from the first stood on the far side in left or right.
TEST(Label, EveryParagraphStandsOnTheSideItsAlignmentNames) {
    const std::string hebrew = "\u05E9\u05E0\u05D4", year = "Year";
    const Rect rect{{0, 0}, {120, 80}};
    for (const bool hebrewFirst : {false, true}) {
        const std::string text = hebrewFirst ? hebrew + "\n" + year : year + "\n" + hebrew;
        const size_t second = (hebrewFirst ? hebrew : year).size() + 1;
        auto label = Label::labelWithFrame(rect);
        label->setText(text);
        label->setNumberOfLines(0);
        for (TextAlignment alignment : {TextAlignment::Left, TextAlignment::Right, TextAlignment::Natural}) {
            label->setTextAlignment(alignment);
            const TextLayout layout(text, {label->font(), alignment, LineBreakMode::WordWrap, 0}, rect.size.width);
            const float top = (rect.size.height - layout.size().height) / 2;
            for (const auto& [start, end] : {std::pair{size_t(0), second - 1}, std::pair{second, text.size()}}) {
                const bool isHebrew = (start == 0) == hebrewFirst;
                SCOPED_TRACE(std::string(hebrewFirst ? "hebrew first, " : "year first, ") + (isHebrew ? "hebrew " : "year ") +
                             std::to_string(int(alignment)));
                const Rect line = layout.caretRect(start);
                const auto [left, right] =
                    inkedColumnsInRows(*label, rect, int(top + line.minY()) + 1, int(top + line.maxY()) - 1);
                ASSERT_GE(left, 0);
                if (alignment == TextAlignment::Right || (alignment == TextAlignment::Natural && isHebrew))
                    EXPECT_GE(right, 115);
                else EXPECT_LE(left, 4);
                for (size_t i = start; i <= end; i += isHebrew ? 2 : 1) {
                    const Rect caret = layout.caretRect(i);
                    EXPECT_GE(caret.minX(), left - 3) << i;
                    EXPECT_LE(caret.minX(), right + 3) << i;
                    EXPECT_EQ(layout.indexAtPoint({caret.minX(), caret.minY() + caret.size.height / 2}), i);
                }
            }
        }
    }
}

// A font size past what the text engine can measure (a server's A/B value may be any finite
// number) measures as the largest size, not as garbage from an overflow.
TEST(Label, AFontTooLargeToMeasureMeasuresAsTheLargestSize) {
    auto label = Label::labelWithFrame({{0, 0}, {100, 20}});
    label->setText("Hi");
    label->setFont(Font::systemFontOfSize(1000));
    const Size large = label->sizeThatFits({100, 20});
    label->setFont(Font::systemFontOfSize(3e38f));
    const Size huge = label->sizeThatFits({100, 20});
    EXPECT_GT(huge.height, large.height);
    EXPECT_GT(huge.width, large.width);
    EXPECT_TRUE(std::isfinite(huge.width) && std::isfinite(huge.height));
}

// ... and is drawn as the largest size too: the room kept around the text for slanted glyphs was
// reckoned from the size asked for, a clip far past what the drawing engine can hold, so nothing showed.
TEST(Label, AFontTooLargeToMeasureDrawsAsTheLargestSize) {
    // Seen from far away: a label of 40000 × 30000 points drawn 400 × 300 pixels large.
    auto picture = [](float fontSize) {
        auto label = Label::labelWithFrame({{0, 0}, {40000, 30000}});
        label->setText("Hi");
        label->setNumberOfLines(0);
        label->setFont(Font::systemFontOfSize(fontSize));
        Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 300), cairo_surface_destroy);
        Context cr(cairo_create(surface.get()), cairo_destroy);
        cairo_scale(cr.get(), 0.01, 0.01);
        label->drawRect(cr.get(), label->bounds());
        cairo_surface_flush(surface.get());
        const unsigned char* data = cairo_image_surface_get_data(surface.get());
        return std::vector<unsigned char>(data, data + 300 * cairo_image_surface_get_stride(surface.get()));
    };
    const std::vector<unsigned char> largest = picture(16000);
    ASSERT_NE(std::count(largest.begin(), largest.end(), 0), std::ptrdiff_t(largest.size()));  // it shows
    EXPECT_TRUE(picture(3e38f) == largest);
}

// A width past what the text engine counts (its units overflow 32 bits past about two million
// points; an A/B value may be any finite number) lays the text out as an unbounded width does.
TEST(Label, AWidthTooLargeToCountLaysOutAsAnUnboundedOne) {
    auto label = Label::labelWithFrame({{0, 0}, {100, 20}});
    label->setText("Happy birthday to you");
    label->setNumberOfLines(0);
    const Size unbounded = label->sizeThatFits({0, 0});
    ASSERT_GT(unbounded.width, 0);
    for (float width : {2.2e6f, 3e9f, 3e38f, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(label->sizeThatFits({width, 0}), unbounded);
        EXPECT_EQ(TextLayout("Happy birthday to you", TextStyle{}, width).lineCount(), 1);
    }
}

}  // namespace
}  // namespace host
