// Text measured and drawn with pango (pangocairo, fontconfig fonts): alignment, line breaks,
// truncation and a limit on the number of lines, as labels and buttons need it. Metrics do not
// depend on the device scale (no hinting), so text measures the same at every scale.
// Main thread only.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "host/AttributedString.h"
#include "host/Color.h"
#include "host/Font.h"
#include "host/Geometry.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoAttrList PangoAttrList;
typedef struct _PangoRectangle PangoRectangle;

namespace host {

// The platform's values.
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode { WordWrap = 0, CharWrap, Clip, TruncatingHead, TruncatingTail, TruncatingMiddle };

struct TextStyle {
    Font font;
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    int numberOfLines = 0;  // 0: as many as the text needs
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One laid-out text: made once for a text, style and width, then measured and drawn.
class TextLayout {
public:
    // width 0 or less: one unbounded line per paragraph.
    TextLayout(const std::string& text, const TextStyle& style, float width);
    // Text whose runs bring their own fonts, colours and lines; style gives the rest and the font of
    // nothing else.
    TextLayout(const AttributedString& text, const TextStyle& style, float width);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    // The size the text takes, in points (width and height rounded up), within the line limit.
    [[nodiscard]] Size size() const { return _size; }
    [[nodiscard]] int lineCount() const { return _lines; }
    // The text reads right to left (its first letter with a direction of its own is written so): its
    // natural alignment is the right.
    [[nodiscard]] bool isRightToLeft() const { return _rightToLeft; }
    // Draws the text with its top left at origin, cut after the line limit.
    void draw(cairo_t* cr, Point origin, const Color& color) const;

    // The size text takes with style within width (0: unbounded).
    [[nodiscard]] static Size sizeOfText(const std::string& text, const TextStyle& style, float width);

    // For editing: indexes are byte offsets into the UTF-8 text; points are relative to the
    // layout's top left. The cursor position (a grapheme cluster boundary) nearest to point.
    [[nodiscard]] size_t indexAtPoint(Point point) const;
    // The caret before index: zero width, as high as its line.
    [[nodiscard]] Rect caretRect(size_t index) const;
    // The cursor position on the line above (lines < 0) or below, nearest to x; the start or the
    // end of the text when there is no such line.
    [[nodiscard]] size_t indexOnOtherLine(size_t index, int lines, float x) const;
    // The start and end of the line that index stands on; a wrapped line ends before the space it
    // breaks at, a paragraph before its line break.
    [[nodiscard]] std::pair<size_t, size_t> lineBounds(size_t index) const;

private:
    // Takes attributes (may be null).
    TextLayout(const std::string& text, PangoAttrList* attributes, const TextStyle& style, float width);
    // index as the engine's own text counts it: that text ends at a NUL byte, so places past one
    // stand at its end.
    [[nodiscard]] int shownIndex(size_t index) const;
    // Text cut after the line limit (more lines than limit) marks the last line shown with an ellipsis where its
    // truncating mode puts it.
    void markCut(int limit);
    // For left or right alignment: how far each line stands from where the engine aligned it.
    void placeLines(const PangoRectangle& logical);
    // How far the line at y (from the layout's top) is moved, in the engine's units (_originShift included).
    [[nodiscard]] int shiftAt(int y) const;

    PangoLayout* _layout;
    Size _size;
    int _lines = 0;
    float _visibleHeight = 0;
    TextStyle _style;
    float _width;
    bool _rightToLeft = false;  // the text reads right to left, as isRightToLeft() tells
    // Per line, in the engine's units: lines of paragraphs written the other way are moved to the side
    // their alignment names (the engine aligns each by its own direction). Empty when none moves.
    std::vector<int> _lineShifts;
    // In the engine's units: the width of the lines shown, and how far every line is moved so that the lines
    // shown of an unbounded layout cut after its line limit start at its left.
    int _shownWidth = 0;
    int _originShift = 0;
};

}  // namespace host
