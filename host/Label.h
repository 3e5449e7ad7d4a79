// A view that shows text: font, colour, alignment, line breaks and a number of lines, centred
// vertically in its bounds. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/TextLayout.h"
#include "host/View.h"

namespace host {

class Label : public View {
public:
    [[nodiscard]] static base::Ref<Label> labelWithFrame(Rect frame);
    bool initWithFrame(Rect frame) override;

    [[nodiscard]] const std::string& text() const { return _text; }
    // Replaces any attributed text with the plain text in the label's font and colour.
    void setText(const std::string& text);
    // The text with its attributes: what setAttributedText gave, else the text in one run of the
    // label's font and colour.
    [[nodiscard]] AttributedString attributedText() const;
    // Shows the text with its own attributes; text() becomes its string. The label's font and colour
    // setters then apply to every run.
    void setAttributedText(const AttributedString& text);
    [[nodiscard]] const Font& font() const { return _style.font; }
    void setFont(const Font& font);
    [[nodiscard]] Color textColor() const { return _textColor; }
    void setTextColor(Color color);
    [[nodiscard]] TextAlignment textAlignment() const { return _style.alignment; }
    void setTextAlignment(TextAlignment alignment);
    // Truncating the tail by default.
    [[nodiscard]] LineBreakMode lineBreakMode() const { return _style.lineBreakMode; }
    void setLineBreakMode(LineBreakMode mode);
    // 1 by default; 0 means as many lines as the text needs.
    [[nodiscard]] int numberOfLines() const { return _style.numberOfLines; }
    void setNumberOfLines(int lines);
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted);
    [[nodiscard]] Color highlightedTextColor() const { return _highlightedTextColor; }
    void setHighlightedTextColor(Color color);
    [[nodiscard]] bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled);

    // The text's size within size.width (for one line: unbounded), rounded up.
    [[nodiscard]] Size sizeThatFits(Size size) const override;
    // Where the text is drawn in bounds.
    [[nodiscard]] Rect textRectForBounds(Rect bounds) const;

    void drawRect(cairo_t* cr, Rect rect) override;
    [[nodiscard]] bool hasContent() const override { return !_text.empty() || View::hasContent(); }

private:
    const TextLayout& layoutForWidth(float width) const;
    // A layout of as many lines of the text as bounds holds (at least one), or null when it all fits.
    std::unique_ptr<TextLayout> layoutOfLinesThatFit(const TextLayout& full, Rect bounds) const;
    void changed();

    std::string _text;
    std::optional<AttributedString> _attributedText;
    TextStyle _style{Font::systemFontOfSize(17), TextAlignment::Natural, LineBreakMode::TruncatingTail, 1};
    Color _textColor = Color::blackColor();
    Color _highlightedTextColor = Color::whiteColor();
    bool _highlighted = false;
    bool _enabled = true;
    // The last layout, kept while text, style and width stay.
    mutable std::unique_ptr<TextLayout> _layout;
    mutable float _layoutWidth = -1;
};

}  // namespace host
