#include "host/TextLayout.h"

#include <fribidi.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "base/text/Utf16.h"
#include "host/Drawing.h"

namespace host {

namespace {

PangoContext* sharedContext() {
    static PangoContext* context = [] {
        PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(c, FALSE);
        return c;
    }();
    return context;
}

// Whether the first character with a strong direction, up to any NUL, is written right to left (none: left to
// right). The bidirectional types are the ones the text engine itself lays out by.
bool startsRightToLeft(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    for (size_t at = 0; at < text.size();) {
        const FriBidiCharType type = fribidi_get_bidi_type(FriBidiChar(base::decodeUtf8(text, at)));
        if (FRIBIDI_IS_STRONG(type)) return FRIBIDI_IS_RTL(type);
    }
    return false;
}

// The largest font size measured and drawn, in points: the text engine counts sizes and extents
// in 32-bit units of 1/1024, which larger sizes overflow, and the font rasteriser stops at 65535
// pixels a letter (this size at a scale of 4).
constexpr float kLargestFontSize = 16000;

// Where a truncating mode puts its ellipsis; none for the other modes.
PangoEllipsizeMode ellipsizeModeFor(LineBreakMode mode) {
    switch (mode) {
        case LineBreakMode::TruncatingHead: return PANGO_ELLIPSIZE_START;
        case LineBreakMode::TruncatingTail: return PANGO_ELLIPSIZE_END;
        case LineBreakMode::TruncatingMiddle: return PANGO_ELLIPSIZE_MIDDLE;
        default: return PANGO_ELLIPSIZE_NONE;
    }
}

// What ends a line after which text is cut.
constexpr std::string_view kEllipsis = "\u2026";

// Points in the text engine's units, 1/1024 of a point counted in an int: a value past what the int
// holds (about two million points, or infinite) stops at the largest one; not a number counts as 0.
int pangoUnits(double points) {
    const double units = points * PANGO_SCALE;
    if (std::isnan(units)) return 0;
    return int(std::clamp(units, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// The size text is measured and drawn at (half a point for NaN too).
float shownSize(const Font& font) {
    return font.pointSize >= 0.5f ? std::min(font.pointSize, kLargestFontSize) : 0.5f;
}

PangoFontDescription* describe(const Font& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName.c_str());
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Sizes are in the cairo context's units, which are points.
    pango_font_description_set_absolute_size(d, shownSize(font) * PANGO_SCALE);
    return d;
}

struct Metrics {
    float ascent, descent;
};

Metrics metricsOf(const Font& font) {
    PangoFontDescription* d = describe(font);
    PangoFontMetrics* m = pango_context_get_metrics(sharedContext(), d, nullptr);
    const Metrics out{float(pango_font_metrics_get_ascent(m)) / PANGO_SCALE,
                      float(pango_font_metrics_get_descent(m)) / PANGO_SCALE};
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return out;
}

}  // namespace

Font Font::fontWithName(const std::string& name, float size) {
    Font font{name, size, false, false};
    const size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash > 0) {
        const std::string style = name.substr(dash + 1);
        const bool bold = style.find("Bold") != std::string::npos;
        const bool italic = style.find("Italic") != std::string::npos || style.find("Oblique") != std::string::npos;
        if (bold || italic) font = {name.substr(0, dash), size, bold, italic};
    }
    return font;
}

float Font::lineHeight() const {
    const Metrics m = metricsOf(*this);
    return m.ascent + m.descent;
}

float Font::ascender() const { return metricsOf(*this).ascent; }

float Font::descender() const { return -metricsOf(*this).descent; }

namespace {

guint16 channel16(float v) { return guint16(std::lround(std::clamp(v, 0.f, 1.f) * 65535)); }

void addAttribute(PangoAttrList* list, PangoAttribute* attribute, const AttributedRun& run) {
    attribute->start_index = guint(run.start);
    attribute->end_index = guint(run.start + run.length);
    pango_attr_list_insert(list, attribute);
}

PangoAttrList* attributesOf(const AttributedString& text) {
    PangoAttrList* list = pango_attr_list_new();
    for (const AttributedRun& run : text.runs()) {
        const TextAttributes& a = run.attributes;
        PangoFontDescription* d = describe(a.font);
        addAttribute(list, pango_attr_font_desc_new(d), run);
        pango_font_description_free(d);
        const Color& fg = a.foregroundColor;
        addAttribute(list, pango_attr_foreground_new(channel16(fg.red), channel16(fg.green), channel16(fg.blue)), run);
        addAttribute(list, pango_attr_foreground_alpha_new(std::max<guint16>(channel16(fg.alpha), 1)), run);
        if (const auto& bg = a.backgroundColor) {
            addAttribute(list, pango_attr_background_new(channel16(bg->red), channel16(bg->green), channel16(bg->blue)), run);
            addAttribute(list, pango_attr_background_alpha_new(std::max<guint16>(channel16(bg->alpha), 1)), run);
        }
        if (a.underline) addAttribute(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), run);
        if (a.strikethrough) addAttribute(list, pango_attr_strikethrough_new(TRUE), run);
    }
    return list;
}

// Whether the engine ellipsized the line.
bool isEllipsized(const PangoLayoutLine* line) {
    for (const GSList* run = line->runs; run; run = run->next) {
        if (static_cast<const PangoGlyphItem*>(run->data)->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS) return true;
    }
    return false;
}

// The attributes of the text's bytes before keep, then a mark of markLength bytes, then its bytes from `from` to
// `to`: those of the character at byte like (kept or not) reach over the mark, and none of the bytes left out stays.
PangoAttrList* attributesSpliced(PangoAttrList* attributes, guint keep, guint markLength, guint from, guint to,
                                 guint like) {
    PangoAttrList* spliced = pango_attr_list_new();
    const auto add = [&](const PangoAttribute* attribute, guint start, guint end) {
        PangoAttribute* piece = pango_attribute_copy(attribute);
        piece->start_index = start;
        piece->end_index = end;
        pango_attr_list_insert(spliced, piece);
    };
    const guint moved = keep + markLength;  // where byte `from` stands after the splice
    GSList* all = pango_attr_list_get_attributes(attributes);
    for (GSList* item = all; item; item = item->next) {
        auto* attribute = static_cast<PangoAttribute*>(item->data);
        const guint start = attribute->start_index, end = attribute->end_index;
        const bool marks = markLength > 0 && start <= like && like < end;
        bool marked = false;
        if (start < keep) {
            marked = marks && like < keep;
            add(attribute, start, marked ? moved : std::min(end, keep));
        }
        if (from < to && start < to && end > from) {
            const bool marksHere = marks && !marked && like >= from;
            marked = marked || marksHere;
            add(attribute, marksHere ? keep : std::max(start, from) - from + moved, std::min(end, to) - from + moved);
        }
        if (marks && !marked) add(attribute, keep, moved);
        pango_attribute_destroy(attribute);
    }
    g_slist_free(all);
    return spliced;
}

}  // namespace

TextLayout::TextLayout(const std::string& text, const TextStyle& style, float width)
    : TextLayout(text, nullptr, style, width) {}

TextLayout::TextLayout(const AttributedString& text, const TextStyle& style, float width)
    : TextLayout(text.string(), attributesOf(text), style, width) {}

TextLayout::TextLayout(const std::string& text, PangoAttrList* attributes, const TextStyle& style, float width)
    : _layout(pango_layout_new(sharedContext())), _style(style), _width(width) {
    PangoFontDescription* d = describe(style.font);
    pango_layout_set_font_description(_layout, d);
    pango_font_description_free(d);
    pango_layout_set_text(_layout, text.c_str(), int(text.size()));
    if (attributes) {
        pango_layout_set_attributes(_layout, attributes);
        pango_attr_list_unref(attributes);
    }
    // The engine aligns each paragraph by its own direction: its left is the natural alignment, the right for
    // a paragraph written right to left. Left and right are the sides of the screen whatever the language, so
    // the lines of such paragraphs are moved to the side named (below).
    _rightToLeft = startsRightToLeft(text);
    switch (style.alignment) {
        case TextAlignment::Center: pango_layout_set_alignment(_layout, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Right: pango_layout_set_alignment(_layout, PANGO_ALIGN_RIGHT); break;
        case TextAlignment::Justified: pango_layout_set_justify(_layout, TRUE); break;
        default: pango_layout_set_alignment(_layout, PANGO_ALIGN_LEFT); break;
    }
    const bool oneLine = style.numberOfLines == 1;
    if (width > 0) {
        pango_layout_set_width(_layout, pangoUnits(width));
        pango_layout_set_wrap(_layout, style.lineBreakMode == LineBreakMode::CharWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        const PangoEllipsizeMode ellipsize = ellipsizeModeFor(style.lineBreakMode);
        if (ellipsize != PANGO_ELLIPSIZE_NONE && style.numberOfLines > 0) {
            pango_layout_set_ellipsize(_layout, ellipsize);
            pango_layout_set_height(_layout, -style.numberOfLines);
        } else if (oneLine && style.lineBreakMode == LineBreakMode::Clip) {
            pango_layout_set_width(_layout, -1);  // one line, cut at the width when drawn
        }
        // A single line that wraps (by word or character) is the first line of the text wrapped at the width,
        // the lines after it cut off below: it ends where it breaks, and stands where its alignment says.
    }
    const bool truncating = ellipsizeModeFor(style.lineBreakMode) != PANGO_ELLIPSIZE_NONE;
    if (truncating && style.numberOfLines > 0) markCut(style.numberOfLines);
    PangoRectangle logical;
    pango_layout_get_extents(_layout, nullptr, &logical);
    _shownWidth = logical.width;
    if (style.alignment == TextAlignment::Left || style.alignment == TextAlignment::Right) placeLines(logical);
    _lines = pango_layout_get_line_count(_layout);
    float height = float(logical.height) / PANGO_SCALE;
    float w = float(logical.width) / PANGO_SCALE;
    if (style.numberOfLines > 0 && _lines > style.numberOfLines) {
        // The bottom of the last line shown, and the span of the lines shown: a wider line cut off
        // (a later paragraph) takes no room.
        PangoLayoutIter* it = pango_layout_get_iter(_layout);
        int left = std::numeric_limits<int>::max(), right = std::numeric_limits<int>::min();
        for (int i = 0;; ++i) {
            PangoRectangle line;
            pango_layout_iter_get_line_extents(it, nullptr, &line);
            const int x = line.x + (_lineShifts.empty() ? 0 : _lineShifts[size_t(i)]);
            left = std::min(left, x);
            right = std::max(right, x + line.width);
            if (i + 1 == style.numberOfLines) break;
            pango_layout_iter_next_line(it);
        }
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        pango_layout_iter_free(it);
        height = float(y1) / PANGO_SCALE;
        _shownWidth = right - left;
        w = float(_shownWidth) / PANGO_SCALE;
        // Unbounded, the engine aligned the lines within the widest one, shown or not: the lines shown start
        // at the left.
        if (pango_layout_get_width(_layout) < 0) _originShift = -left;
        _lines = style.numberOfLines;
    }
    _visibleHeight = height;
    if (width > 0) w = std::min(w, width);
    _size = {std::ceil(w), std::ceil(height)};
}

TextLayout::~TextLayout() { g_object_unref(_layout); }

void TextLayout::markCut(int limit) {
    const int count = pango_layout_get_line_count(_layout);
    if (count <= limit) return;
    const PangoLayoutLine* last = pango_layout_get_line_readonly(_layout, limit - 1);
    if (isEllipsized(last)) return;
    // Empty lines after it (the text ends in line breaks) cut nothing.
    bool more = false;
    for (int i = limit; i < count && !more; ++i) more = pango_layout_get_line_readonly(_layout, i)->length > 0;
    if (!more) return;
    // The engine ellipsizes a paragraph that runs past the limit by itself only (it counts the lines of each
    // paragraph), and only a line too wide for the width: text cut at a line break, or in a later paragraph,
    // showed no sign of it. The text laid out ends with the last line marked as the mode says (below) instead,
    // and the lines' height ends at that line, so that the engine takes it for the last: it shows the ellipsis,
    // or the engine's own where the line is too wide.
    std::vector<int> starts;
    int top = 0, previousHeight = 0;
    PangoLayoutIter* it = pango_layout_get_iter(_layout);
    for (int i = 0; i < limit; ++i, pango_layout_iter_next_line(it)) {
        starts.push_back(pango_layout_iter_get_line_readonly(it)->start_index);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        if (i + 2 == limit) previousHeight = y1 - y0;
        top = y0;
    }
    pango_layout_iter_free(it);
    int end = last->start_index + last->length;
    for (int i = limit;; ++i) {
        const PangoLayoutLine* next = pango_layout_get_line_readonly(_layout, i);
        if (!next || next->is_paragraph_start) break;
        end = next->start_index + next->length;
    }
    // The last paragraph with anything on it, past the limit.
    int lastStart = 0, lastEnd = 0;
    for (int i = 0, paragraph = 0; i < count; ++i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(_layout, i);
        if (line->is_paragraph_start) paragraph = line->start_index;
        if (i >= limit && line->length > 0) {
            lastStart = paragraph;
            lastEnd = line->start_index + line->length;
        }
    }
    // Where the mark stands, as the mode puts it: the tail keeps the start of what is left and marks its end; the
    // head marks the start of the last line and shows the end of the text; the middle keeps the last line's
    // paragraph and the end of the text, the mark between them. When the last line's paragraph is the text's last
    // and runs on past the limit, the engine marks it in the middle or at the head itself once it is the last line.
    const std::string text = pango_layout_get_text(_layout);
    const LineBreakMode mode = _style.lineBreakMode;
    const bool spliced = mode != LineBreakMode::TruncatingTail && lastStart >= end;
    const int keep = mode == LineBreakMode::TruncatingHead && spliced ? starts.back() : end;
    const std::string_view mark = mode == LineBreakMode::TruncatingTail || spliced ? kEllipsis : std::string_view();
    const int from = spliced ? lastStart : end, to = spliced ? lastEnd : end;
    const int like = mode == LineBreakMode::TruncatingHead && spliced ? from : std::max(keep - 1, 0);
    std::string shown = text.substr(0, size_t(keep));
    shown.append(mark).append(text, size_t(from), size_t(to - from));
    PangoAttrList* attributes = pango_layout_get_attributes(_layout);
    if (attributes) pango_attr_list_ref(attributes);
    pango_layout_set_text(_layout, shown.c_str(), int(shown.size()));
    if (attributes) {
        PangoAttrList* cut =
            attributesSpliced(attributes, guint(keep), guint(mark.size()), guint(from), guint(to), guint(like));
        pango_layout_set_attributes(_layout, cut);
        pango_attr_list_unref(cut);
    }
    auto linesAsBefore = [&] {
        if (pango_layout_get_line_count(_layout) != limit) return false;
        for (int i = 0; i < limit; ++i) {
            if (pango_layout_get_line_readonly(_layout, i)->start_index != starts[size_t(i)]) return false;
        }
        return true;
    };
    // The engine takes a line for the last when the height left is less than twice that of the line before it:
    // this one, and none before it unless an earlier line is far taller than those after it.
    if (limit > 1) pango_layout_set_height(_layout, top + 2 * previousHeight - 1);
    if (!linesAsBefore()) {
        // Then the ellipsis ends the line where it fits after it. (The engine keeps lines laid out for another
        // height while they are within a limit on their number.)
        pango_layout_set_height(_layout, -limit);
        pango_layout_context_changed(_layout);
    }
    if (!linesAsBefore()) {
        // Else the text stays as it was, cut without the sign.
        pango_layout_set_text(_layout, text.c_str(), int(text.size()));
        if (attributes) pango_layout_set_attributes(_layout, attributes);
        pango_layout_set_height(_layout, -limit);
    }
    if (attributes) pango_attr_list_unref(attributes);
}

void TextLayout::placeLines(const PangoRectangle& logical) {
    // The sides lines are aligned between: the width, or the widest line when unbounded.
    const int width = pango_layout_get_width(_layout);
    const int left = width < 0 ? logical.x : 0;
    const int right = width < 0 ? logical.x + logical.width : width;
    std::vector<int> shifts;
    bool moved = false;
    PangoLayoutIter* it = pango_layout_get_iter(_layout);
    do {
        PangoRectangle line;
        pango_layout_iter_get_line_extents(it, nullptr, &line);
        const int x = _style.alignment == TextAlignment::Left ? left : right - line.width;
        shifts.push_back(x - line.x);
        moved = moved || shifts.back() != 0;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    if (moved) _lineShifts = std::move(shifts);
}

int TextLayout::shiftAt(int y) const {
    if (_lineShifts.empty()) return _originShift;
    // The line at y, as the engine finds it: the first that ends below y, else the last.
    size_t line = 0;
    PangoLayoutIter* it = pango_layout_get_iter(_layout);
    for (;; ++line) {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(it, &y0, &y1);
        if (y < y1 || !pango_layout_iter_next_line(it)) break;
    }
    pango_layout_iter_free(it);
    return _originShift + (line < _lineShifts.size() ? _lineShifts[line] : 0);
}

void TextLayout::draw(cairo_t* cr, Point origin, const Color& color) const {
    cairo_save(cr);
    // Cut after the last line shown and, for a single line, at the width; overhangs of slanted
    // glyphs stay.
    const bool cutWidth = _width > 0 && _style.numberOfLines == 1;
    const double overhang = shownSize(_style.font);
    const double x0 = cutWidth ? origin.x : origin.x - overhang;
    // Lines centred or right-aligned in a wider layout lie anywhere within its width.
    const double w = cutWidth ? _width : std::max<double>(_size.width, _width) + 2 * overhang;
    cairo_rectangle(cr, x0, origin.y, w, _visibleHeight);
    cairo_clip(cr);
    double x = origin.x + double(_originShift) / PANGO_SCALE;
    if (cutWidth && pango_layout_get_width(_layout) < 0) {
        // A line left unbounded (cut at the width instead) is aligned by the engine within its own width
        // only: narrower than the width, it is moved to where its alignment puts it.
        const double room = std::max(0.0, double(_width) - double(_shownWidth) / PANGO_SCALE);
        const TextAlignment alignment = _style.alignment;
        const bool natural = alignment == TextAlignment::Natural || alignment == TextAlignment::Justified;
        if (alignment == TextAlignment::Center) x += room / 2;
        if (alignment == TextAlignment::Right || (natural && _rightToLeft)) x += room;
    }
    setSourceColor(cr, color);
    if (_lineShifts.empty()) {
        cairo_move_to(cr, x, origin.y);
        pango_cairo_show_layout(cr, _layout);
    } else {
        // Line by line, as the engine draws a layout, each moved to its side.
        PangoLayoutIter* it = pango_layout_get_iter(_layout);
        size_t line = 0;
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            const int baseline = pango_layout_iter_get_baseline(it);
            cairo_move_to(cr, x + double(logical.x + _lineShifts[line++]) / PANGO_SCALE,
                          origin.y + double(baseline) / PANGO_SCALE);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    }
    cairo_restore(cr);
}

size_t TextLayout::indexAtPoint(Point point) const {
    int index = 0, trailing = 0;
    const int y = pangoUnits(point.y);
    pango_layout_xy_to_index(_layout, pangoUnits(point.x) - shiftAt(y), y, &index, &trailing);
    const char* text = pango_layout_get_text(_layout);
    // trailing counts the characters of the cluster when the point lies in its second half.
    const char* at = g_utf8_offset_to_pointer(text + index, trailing);
    return size_t(at - text);
}

int TextLayout::shownIndex(size_t index) const {
    return int(std::min(index, std::string_view(pango_layout_get_text(_layout)).size()));
}

Rect TextLayout::caretRect(size_t index) const {
    PangoRectangle strong{};
    pango_layout_get_cursor_pos(_layout, shownIndex(index), &strong, nullptr);
    const float x = float(strong.x + shiftAt(strong.y)) / PANGO_SCALE;
    return {{x, float(strong.y) / PANGO_SCALE}, {0, float(strong.height) / PANGO_SCALE}};
}

size_t TextLayout::indexOnOtherLine(size_t index, int lines, float x) const {
    int line = 0, ignored = 0;
    pango_layout_index_to_line_x(_layout, shownIndex(index), FALSE, &line, &ignored);
    const int target = line + lines;
    if (target < 0) return 0;
    if (target >= pango_layout_get_line_count(_layout)) return std::string_view(pango_layout_get_text(_layout)).size();
    PangoLayoutIter* it = pango_layout_get_iter(_layout);
    for (int i = 0; i < target; ++i) pango_layout_iter_next_line(it);
    int y0 = 0, y1 = 0;
    pango_layout_iter_get_line_yrange(it, &y0, &y1);
    pango_layout_iter_free(it);
    return indexAtPoint({x, float(y0 + y1) / 2 / PANGO_SCALE});
}

std::pair<size_t, size_t> TextLayout::lineBounds(size_t index) const {
    int line = 0, ignored = 0;
    pango_layout_index_to_line_x(_layout, shownIndex(index), FALSE, &line, &ignored);
    PangoLayoutLine* l = pango_layout_get_line_readonly(_layout, line);
    const size_t start = size_t(l->start_index);
    size_t end = start + size_t(l->length);
    const char* text = pango_layout_get_text(_layout);
    PangoLayoutLine* next = pango_layout_get_line_readonly(_layout, line + 1);
    if (next && !next->is_paragraph_start && end > start) {
        const char* last = g_utf8_prev_char(text + end);
        if (g_unichar_isspace(g_utf8_get_char(last))) end = size_t(last - text);
    }
    return {start, end};
}

Size TextLayout::sizeOfText(const std::string& text, const TextStyle& style, float width) {
    return TextLayout(text, style, width).size();
}

}  // namespace host
