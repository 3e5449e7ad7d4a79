#include "host/TextField.h"

#include "base/core/NotificationCenter.h"
#include "base/text/Utf16.h"
#include "host/Drawing.h"
#include "host/Keyboard.h"

namespace host {

base::Ref<TextField> TextField::textFieldWithFrame(Rect frame) {
    auto field = base::make<TextField>();
    field->initWithFrame(frame);
    return field;
}

void TextField::setText(const std::string& text) {
    if (text == _text) return;
    _text = text;
    setNeedsDisplay();
}

void TextField::setPlaceholderColor(Color color) {
    _placeholderColor = color;
    setNeedsDisplay();
}

void TextField::setPlaceholder(const std::string& placeholder) {
    _placeholder = placeholder;
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    _font = font;
    setNeedsDisplay();
}

void TextField::setTextColor(Color color) {
    _textColor = color;
    setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
    _alignment = alignment;
    setNeedsDisplay();
}

void TextField::setBorderStyle(TextBorderStyle style) {
    _borderStyle = style;
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
    if (_editing) return true;
    if (!canBecomeFirstResponder()) return false;
    base::Ref<TextField> keep(this);
    if (_delegate && !_delegate->textFieldShouldBeginEditing(this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    _editing = true;
    setNeedsDisplay();
    Keyboard::show();
    if (_delegate) _delegate->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::canResignFirstResponder() const {
    return !_delegate || !_editing || _delegate->textFieldShouldEndEditing(const_cast<TextField*>(this));
}

bool TextField::resignFirstResponder() {
    if (!_editing) return Responder::resignFirstResponder();
    base::Ref<TextField> keep(this);
    if (!Responder::resignFirstResponder()) return false;
    _editing = false;
    setNeedsDisplay();
    Keyboard::hide();
    if (_delegate) _delegate->textFieldDidEndEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

bool TextField::replace(TextRange range, const std::string& replacement) {
    base::Ref<TextField> keep(this);
    if (_delegate && !_delegate->textFieldShouldChangeCharactersInRange(this, range, replacement)) return false;
    const std::string before = base::utf16Substring(_text, 0, range.location);
    const std::string after = base::utf16Substring(_text, range.location + range.length);
    setText(before + replacement + after);
    sendActionsForControlEvents(ControlEventEditingChanged);
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(UITextFieldTextDidChangeNotification),
                                                                    this);
    return true;
}

void TextField::insertText(const std::string& text) {
    if (!_editing) return;
    if (text == "\n") {
        base::Ref<TextField> keep(this);
        if (!_delegate || _delegate->textFieldShouldReturn(this)) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
        return;
    }
    replace({base::utf16Length(_text), 0}, text);
}

void TextField::deleteBackward() {
    if (!_editing || _text.empty()) return;
    // The last character, which may be two UTF-16 units.
    size_t start = _text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(_text[start]) & 0xC0) == 0x80) --start;
    const size_t location = base::utf16Length(std::string_view(_text).substr(0, start));
    replace({location, base::utf16Length(_text) - location}, "");
}

void TextField::touchesEnded(const TouchSet& touches, TouchEvent* event) {
    const bool inside = !touches.empty() && isTouchInside(touches.front().get());
    Control::touchesEnded(touches, event);
    if (inside) becomeFirstResponder();
}

Rect TextField::textRectForBounds(Rect b) const {
    const float inset = _borderStyle == TextBorderStyle::None ? 0 : 7;
    return b.insetBy(inset, 0);
}

void TextField::drawRect(cairo_t* cr, Rect rect) {
    switch (_borderStyle) {
        case TextBorderStyle::None: break;
        case TextBorderStyle::Line:
        case TextBorderStyle::Bezel:
            cairo_rectangle(cr, rect.origin.x + 0.5, rect.origin.y + 0.5, rect.size.width - 1, rect.size.height - 1);
            setSourceColor(cr, Color::darkGrayColor());
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            break;
        case TextBorderStyle::RoundedRect:
            addRoundedRect(cr, rect.insetBy(0.5f, 0.5f), 5);
            setSourceColor(cr, Color::whiteColor());
            cairo_fill_preserve(cr);
            setSourceColor(cr, Color::colorWithWhite(0.8f, 1));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            break;
    }
    const Rect area = _editing ? editingRectForBounds(rect) : textRectForBounds(rect);
    const bool empty = _text.empty();
    const std::string& shown = empty ? _placeholder : _text;
    const TextStyle style{_font, _alignment, LineBreakMode::Clip, 1};
    float caretX = area.origin.x;
    const float lineHeight = _font.lineHeight();
    const float y = area.origin.y + (area.size.height - lineHeight) / 2;
    if (!shown.empty()) {
        TextLayout layout(shown, style, area.size.width);
        const Size size = layout.size();
        float x = area.origin.x;
        if (_alignment == TextAlignment::Center) x += (area.size.width - size.width) / 2;
        if (_alignment == TextAlignment::Right) x += area.size.width - size.width;
        TextLayout(shown, {_font, TextAlignment::Left, LineBreakMode::Clip, 1}, area.maxX() - x)
            .draw(cr, {x, y}, empty ? _placeholderColor : _textColor);
        if (!empty) caretX = std::min(x + size.width, area.maxX() - 2);
        else if (_alignment == TextAlignment::Center) caretX = area.origin.x + area.size.width / 2;
    }
    if (_editing) {
        cairo_rectangle(cr, caretX, y, 2, lineHeight);
        setSourceColor(cr, Color::colorWithRGBA(0, 0.478f, 1, 1));
        cairo_fill(cr);
    }
}

}  // namespace host
