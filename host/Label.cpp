/*
 * Turns text and style into a TextLayout that is built on demand, kept for one width, and used for
 * both measuring and drawing. Setters that affect the shape of the text drop that layout, while
 * those that affect only the colour ask for a redraw. Drawing starts from the layout at the
 * rectangle's width, swaps in a shorter one if the lines are too tall, then centres and clips the
 * result.
 */
#include "host/Label.h"

#include <algorithm>
#include <cmath>

namespace host {

base::Ref<Label> Label::labelWithFrame(Rect frame) {
    auto label = base::make<Label>();
    if (!label->initWithFrame(frame)) return nullptr;
    return label;
}

bool Label::initWithFrame(Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    setUserInteractionEnabled(false);
    return true;
}

// Every change to text, font, alignment, line breaks or line count must come through here, or
// measuring and drawing would go on using the old layout.
void Label::changed() {
    _layout.reset();
    _layoutWidth = -1;
    setNeedsDisplay();
}

void Label::setText(const std::string& text) {
    // Equal text still goes on when attributes are set, since they have to be removed.
    if (text == _text && !_attributedText) return;
    _text = text;
    _attributedText.reset();
    changed();
}

AttributedString Label::attributedText() const {
    if (_attributedText) return *_attributedText;
    TextAttributes attributes;
    attributes.font = _style.font;
    attributes.foregroundColor = _textColor;
    return {_text, attributes};
}

void Label::setAttributedText(const AttributedString& text) {
    _attributedText = text;
    _text = text.string();
    changed();
}

void Label::setFont(const Font& font) {
    if (_attributedText) _attributedText->setFont(font);
    // With attributed text, equality with the label's own font proves nothing about the runs, so
    // the layout is dropped anyway.
    if (font == _style.font && !_attributedText) return;
    _style.font = font;
    changed();
}

void Label::setTextColor(Color color) {
    if (_attributedText) _attributedText->setForegroundColor(color);
    if (color == _textColor && !_attributedText) return;
    _textColor = color;
    // Attributed runs carry their colours in the layout.
    if (_attributedText) changed();
    else setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    if (alignment == _style.alignment) return;
    _style.alignment = alignment;
    changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    if (mode == _style.lineBreakMode) return;
    _style.lineBreakMode = mode;
    changed();
}

void Label::setNumberOfLines(int lines) {
    lines = std::max(lines, 0);
    if (lines == _style.numberOfLines) return;
    _style.numberOfLines = lines;
    changed();
}

void Label::setHighlighted(bool highlighted) {
    if (highlighted == _highlighted) return;
    _highlighted = highlighted;
    // Highlighting only picks the colour handed to draw, so the layout stays valid.
    setNeedsDisplay();
}

void Label::setHighlightedTextColor(Color color) {
    _highlightedTextColor = color;
    if (_highlighted) setNeedsDisplay();
}

void Label::setEnabled(bool enabled) {
    if (enabled == _enabled) return;
    _enabled = enabled;
    setNeedsDisplay();
}

// The reference lasts until a call with another width or a change to the label replaces the
// layout.
const TextLayout& Label::layoutForWidth(float width) const {
    if (!_layout || _layoutWidth != width) {
        _layout = _attributedText ? std::make_unique<TextLayout>(*_attributedText, _style, width)
                                  : std::make_unique<TextLayout>(_text, _style, width);
        _layoutWidth = width;
    }
    return *_layout;
}

Size Label::sizeThatFits(Size size) const {
    if (_text.empty()) return {0, 0};
    // Width 0 asks the layout for unbounded text.
    const float width = _style.numberOfLines == 1 ? 0 : size.width;
    return layoutForWidth(width).size();
}

Rect Label::textRectForBounds(Rect b) const {
    const Size text = layoutForWidth(b.size.width).size();
    const float height = std::min(text.height, b.size.height);
    // Text 20 high in bounds 40 high starts 10 down; taller text is limited to the bounds.
    return {{b.origin.x, b.origin.y + (b.size.height - height) / 2}, {b.size.width, height}};
}

std::unique_ptr<TextLayout> Label::layoutOfLinesThatFit(const TextLayout& full, Rect bounds) const {
    if (full.lineCount() < 2 || !(full.size().height > bounds.size.height)) return nullptr;
    const float lineHeight = full.size().height / float(full.lineCount());
    TextStyle style = _style;
    style.numberOfLines = std::max(1, int(std::floor(bounds.size.height / lineHeight)));
    return _attributedText ? std::make_unique<TextLayout>(*_attributedText, style, bounds.size.width)
                           : std::make_unique<TextLayout>(_text, style, bounds.size.width);
}

void Label::drawRect(cairo_t* cr, Rect rect) {
    // Written as a negation so that a NaN width is turned away too.
    if (_text.empty() || !(rect.size.width > 0)) return;
    Color color = _highlighted ? _highlightedTextColor : _textColor;
    // Scales the colour's own alpha, so a half-transparent colour becomes 0.22.
    if (!_enabled) color = color.colorWithAlphaComponent(color.alpha * 0.44f);
    // Text taller than the bounds shows the lines that fit (one at least), centred, the last one ended
    // as the line-break mode says and all of them cut at the label's edges: nothing is drawn outside it.
    auto fitted = layoutOfLinesThatFit(layoutForWidth(rect.size.width), rect);
    // Measured from the full text, so when a fitted layout is used this is the whole height of the
    // rectangle.
    const Rect where = textRectForBounds(rect);
    // The cached layout is taken last: asking for one of another width replaces it.
    const TextLayout& layout = fitted ? *fitted : layoutForWidth(rect.size.width);
    const float height = layout.size().height;
    const bool cut = height > where.size.height;
    if (cut) {
        cairo_save(cr);
        cairo_rectangle(cr, where.origin.x, where.origin.y, where.size.width, where.size.height);
        cairo_clip(cr);
    }
    layout.draw(cr, {where.origin.x, where.origin.y + (where.size.height - height) / 2}, color);
    if (cut) cairo_restore(cr);
}

}  // namespace host
