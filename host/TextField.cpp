/*
 * Connects a text editor, which holds the text and the caret, to the keyboard, the delegate and
 * the screen. Key input is dropped unless the field is editing; otherwise it goes to the editor,
 * which calls back first to ask whether a change may happen and then to report it. Drawing and hit
 * testing share one layout routine, so a tap is measured against the text as it is drawn. Delegate
 * calls and control events can run code that releases the field, so the methods that begin or end
 * editing or take input hold a reference to it until they return.
 */
#include "host/TextField.h"

#include <algorithm>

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

TextField::TextField() {
    // Both callbacks capture this, so they are valid only as long as the field that owns the
    // editor.
    _editor.shouldChange = [this](TextRange range, const std::string& replacement) {
        return shouldChange(range, replacement);
    };
    _editor.didChange = [this] { didChange(); };
}

TextField::~TextField() {
    // Ending editing clears the flag first, so the keyboard is hidden here only for a field that
    // is still editing.
    if (_editing) Keyboard::hide();
}

void TextField::setText(const std::string& text) {
    // Setting the text already held changes nothing: the caret stays and no redraw is asked for.
    if (text == _editor.text()) return;
    _editor.setText(text);
    setNeedsDisplay();
}

TextRange TextField::selectedRange() const {
    // The caret is a byte offset, so the location is the UTF-16 length of the text before it:
    // after "Hi é" the caret is at byte 5 and the location is 4.
    return {utf16RangeOfBytes(_editor.text(), 0, _editor.caret()).length, 0};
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
    // A field giving up the place runs its delegate during this call, and that delegate may hand
    // the place to another field; this then fails and no editing begins here.
    if (!Responder::becomeFirstResponder()) return false;
    if (_editing) return true;  // the place was handed to us meanwhile, and editing began then
    // Set before the keyboard and the delegate are told, so a nested call from either returns at
    // the first check instead of beginning twice.
    _editing = true;
    setNeedsDisplay();
    Keyboard::show();
    if (_delegate) _delegate->textFieldDidBeginEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool TextField::canResignFirstResponder() const {
    // The delegate is asked only during editing. The cast is needed because it takes a non-const
    // field.
    return !_delegate || !_editing || _delegate->textFieldShouldEndEditing(const_cast<TextField*>(this));
}

bool TextField::resignFirstResponder() {
    if (!_editing) return Responder::resignFirstResponder();
    base::Ref<TextField> keep(this);
    if (!Responder::resignFirstResponder()) return false;
    // Cleared before the delegate hears of it, so the delegate may start editing again here or in
    // another field.
    _editing = false;
    setNeedsDisplay();
    Keyboard::hide();
    if (_delegate) _delegate->textFieldDidEndEditing(this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

// Without a delegate every change is allowed. The range counts UTF-16 units: backspace after "Hi
// é" asks about location 3, length 1, with an empty replacement.
bool TextField::shouldChange(TextRange range, const std::string& replacement) {
    return !_delegate || _delegate->textFieldShouldChangeCharactersInRange(this, range, replacement);
}

void TextField::didChange() {
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(UITextFieldTextDidChangeNotification),
                                                                    this);
}

void TextField::insertText(const std::string& text) {
    if (!_editing) return;
    base::Ref<TextField> keep(this);
    // Only a lone line break counts as the return key. It is never inserted, and editing goes on
    // unless a handler ends it.
    if (text == "\n") {
        if (!_delegate || _delegate->textFieldShouldReturn(this)) sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
        return;
    }
    _editor.insert(text);
}

void TextField::deleteBackward() {
    if (!_editing) return;
    base::Ref<TextField> keep(this);
    _editor.deleteBackward();
}

void TextField::deleteForward() {
    if (!_editing) return;
    base::Ref<TextField> keep(this);
    _editor.deleteForward();
}

void TextField::moveCaret(CaretMovement movement) {
    if (!_editing) return;
    switch (movement) {
        case CaretMovement::Left: _editor.moveLeft(); break;
        case CaretMovement::Right: _editor.moveRight(); break;
        case CaretMovement::Up:
        case CaretMovement::LineStart: _editor.setCaret(0); break;
        case CaretMovement::Down:
        case CaretMovement::LineEnd: _editor.setCaret(_editor.text().size()); break;
    }
    setNeedsDisplay();
}

void TextField::touchesEnded(const TouchSet& touches, TouchEvent* event) {
    const bool inside = !touches.empty() && isTouchInside(touches.front().get());
    // The caret goes where the text under the touch stands now, before editing may slide it.
    size_t index = _editor.text().size();
    // With no text the placeholder is what is laid out, and its indexes mean nothing in the
    // editor, so the index stays 0.
    if (inside && !_editor.text().empty()) {
        Point origin;
        const auto layout = layoutShown(_editing ? editingRectForBounds(bounds()) : textRectForBounds(bounds()), &origin);
        const Point p = touches.front()->locationInView(this);
        index = layout->indexAtPoint({p.x - origin.x, p.y - origin.y});
    }
    base::Ref<TextField> keep(this);
    Control::touchesEnded(touches, event);
    // This also returns true when the field is already editing, so a later tap just moves the
    // caret.
    if (inside && becomeFirstResponder()) {
        _editor.setCaret(index);
        setNeedsDisplay();
    }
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
            // The half-unit offset puts the one-unit stroke wholly inside the rectangle: centred
            // on 0.5, it covers 0 to 1.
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
    Point origin;
    const auto layout = layoutShown(area, &origin);
    const bool empty = _editor.text().empty();
    cairo_save(cr);
    // The layout has no width limit, so the clip is what keeps long or slid text within the text
    // area. Vertically the whole field stays open.
    cairo_rectangle(cr, area.origin.x, rect.origin.y, area.size.width, rect.size.height);
    cairo_clip(cr);
    layout->draw(cr, origin, empty ? _placeholderColor : _textColor);
    cairo_restore(cr);
    if (!_editing) return;
    float caretX = origin.x + layout->caretRect(_editor.caret()).origin.x;
    // For an empty field the layout is the placeholder's, and its start is not where centred or
    // right-aligned typing would begin, so the caret is placed from the area instead.
    if (empty && _alignment == TextAlignment::Center) caretX = area.origin.x + area.size.width / 2;
    if (empty && _alignment == TextAlignment::Right) caretX = area.maxX();
    // Keeps the two-unit caret inside the area: with an area from 7 to 193 it starts at 191 at the
    // latest.
    caretX = std::max(area.origin.x, std::min(caretX, area.maxX() - 2));
    cairo_rectangle(cr, caretX, origin.y, 2, _font.lineHeight());
    setSourceColor(cr, Color::colorWithRGBA(0, 0.478f, 1, 1));
    cairo_fill(cr);
}

std::unique_ptr<TextLayout> TextField::layoutShown(Rect area, Point* origin) const {
    const bool empty = _editor.text().empty();
    // A width of 0 leaves the line unbounded, so the alignment is worked out below rather than by
    // the layout.
    auto layout = std::make_unique<TextLayout>(empty ? _placeholder : _editor.text(),
                                               TextStyle{_font, TextAlignment::Left, LineBreakMode::Clip, 1}, 0);
    // Capped at the area, so text that is too wide has no spare room and starts at the left edge.
    // In an area 186 wide, text 100 wide moves 43 to be centred and 86 to stand at the right.
    const float width = std::min(layout->size().width, area.size.width);
    float x = area.origin.x;
    // Text written right to left stands at the right in its natural alignment, as in a label.
    const bool natural = _alignment == TextAlignment::Natural || _alignment == TextAlignment::Justified;
    if (_alignment == TextAlignment::Center) x += (area.size.width - width) / 2;
    if (_alignment == TextAlignment::Right || (natural && layout->isRightToLeft())) x += area.size.width - width;
    if (_editing && !empty) {
        // Text wider than the field slides left to keep the caret in sight.
        const float caret = x + layout->caretRect(_editor.caret()).origin.x;
        // With the area ending at 193, a caret at 250 moves the text left by 59 and lands at 191,
        // leaving room for its width.
        if (caret > area.maxX() - 2) x -= caret - (area.maxX() - 2);
    }
    *origin = {x, area.origin.y + (area.size.height - _font.lineHeight()) / 2};
    return layout;
}

}  // namespace host
