/*
 * Ties a text editor, a cached layout and a scroll view together into editable wrapped text. Typed
 * changes go through the editor, whose callbacks ask the delegate first and drop the layout
 * afterwards; layout() rebuilds it when next needed. Drawing, taps and caret geometry read that
 * one layout, shifted by textOrigin(). While editing, a change scrolls towards the caret;
 * otherwise it just pulls the offset back within the content.
 */
#include "host/TextView.h"

#include <algorithm>
#include <utility>

#include "base/core/NotificationCenter.h"
#include "base/text/Utf16.h"
#include "host/Drawing.h"
#include "host/Keyboard.h"

namespace host {

namespace {
// Room the lines keep on either side within the container inset.
constexpr float kLinePadding = 5;
}  // namespace

// Draws the owner's text and caret; the owner takes the touches.
class TextView::Content : public View {
public:
    explicit Content(TextView* owner) : _owner(owner) {}
    [[nodiscard]] bool hasContent() const override { return true; }
    void drawRect(cairo_t* cr, Rect) override {
        // The lock keeps the owner alive while drawing; a content view that outlives its text view
        // draws nothing.
        auto owner = _owner.lock();
        if (!owner) return;
        const Point origin = owner->textOrigin();
        const TextLayout& layout = owner->layout();
        layout.draw(cr, origin, owner->_textColor);
        if (!owner->_editing) return;
        const Rect caret = layout.caretRect(owner->_editor.caret());
        // A caret at the end of a full line could fall outside the view, so it is held 2 points
        // inside: at width 200, one at x 199 is drawn at 198.
        const float x = std::min(origin.x + caret.origin.x, bounds().maxX() - 2);
        cairo_rectangle(cr, x, origin.y + caret.origin.y, 2, caret.size.height);
        setSourceColor(cr, Color::colorWithRGBA(0, 0.478f, 1, 1));
        cairo_fill(cr);
    }

private:
    base::Weak<TextView> _owner;
};

base::Ref<TextView> TextView::textViewWithFrame(Rect frame) {
    auto view = base::make<TextView>();
    view->initWithFrame(frame);
    return view;
}

TextView::TextView() {
    _editor.shouldChange = [this](TextRange range, const std::string& replacement) {
        return !_delegate || _delegate->textViewShouldChangeTextInRange(this, range, replacement);
    };
    _editor.didChange = [this] {
        // Runs before the delegate and the observers hear of the change, so the geometry they ask
        // for belongs to the new text.
        textChanged();
        if (_delegate) _delegate->textViewDidChange(this);
        base::NotificationCenter::defaultCenter()->postNotificationName(std::string(UITextViewTextDidChangeNotification),
                                                                        this);
    };
}

TextView::~TextView() {
    if (_editing) Keyboard::hide();
}

bool TextView::initWithFrame(Rect frame) {
    if (!ScrollView::initWithFrame(frame)) return false;
    // Until this point _content is null, which is why the setters and layoutSubviews test it.
    _content = base::make<Content>(this);
    _content->initWithFrame({{0, 0}, frame.size});
    _content->setUserInteractionEnabled(false);
    addSubview(_content);
    setBackgroundColor(Color::whiteColor());
    return true;
}

void TextView::setText(const std::string& text) {
    // Equal text returns early and leaves the caret where it stands instead of moving it to the
    // end.
    if (text == _editor.text()) return;
    _editor.setText(text);
    textChanged();
}

void TextView::setFont(const Font& font) {
    _font = font;
    textChanged();
}

void TextView::setTextColor(Color color) {
    _textColor = color;
    // The colour is passed in at drawing and is no part of the layout, so a redraw is enough.
    if (_content) _content->setNeedsDisplay();
}

void TextView::setTextAlignment(TextAlignment alignment) {
    _alignment = alignment;
    textChanged();
}

void TextView::setTextContainerInset(EdgeInsets inset) {
    _inset = inset;
    textChanged();
}

// The editor counts bytes, the range UTF-16 units: after "a" and a four-byte emoji the caret is at
// byte 5, which gives 1 + 2 = 3.
TextRange TextView::selectedRange() const { return {utf16RangeOfBytes(_editor.text(), 0, _editor.caret()).length, 0}; }

void TextView::setSelectedRange(TextRange range) {
    // Only the location is used. One past the end puts the caret at the end.
    _editor.setCaret(base::utf8OffsetOfUnits(_editor.text(), range.location));
    caretMoved();
}

// The reference returned is good until the next rebuild or text change, so it must not be kept
// across either.
const TextLayout& TextView::layout() const {
    // With the default inset a view 200 wide gives lines of 190. The floor of 1 keeps the width
    // positive while the view has no size.
    const float width = std::max(1.0f, bounds().size.width - _inset.left - _inset.right - 2 * kLinePadding);
    if (!_layout || width != _layoutWidth) {
        _layout = std::make_unique<TextLayout>(_editor.text(), TextStyle{_font, _alignment, LineBreakMode::WordWrap, 0},
                                               width);
        _layoutWidth = width;
    }
    return *_layout;
}

Point TextView::textOrigin() const { return {_inset.left + kLinePadding, _inset.top}; }

Rect TextView::caretRect() const {
    const Rect caret = layout().caretRect(_editor.caret());
    const Point origin = textOrigin();
    return {{origin.x + caret.origin.x, origin.y + caret.origin.y}, {2, caret.size.height}};
}

void TextView::scrollCaretToVisible() {
    // The offset limits below depend on the content size, which has to match the current text
    // first.
    layoutIfNeeded();
    const Rect caret = caretRect();
    const Rect visible = bounds();
    Point offset = visible.origin;
    // The insets count as part of the first and last lines. With insets of 8, a height of 64 and
    // offset 0, a caret ending at 72 scrolls to 72 + 8 - 64 = 16.
    if (caret.origin.y - _inset.top < offset.y) offset.y = caret.origin.y - _inset.top;
    else if (caret.maxY() + _inset.bottom > offset.y + visible.size.height)
        offset.y = caret.maxY() + _inset.bottom - visible.size.height;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    offset.y = std::clamp(offset.y, min.y, max.y);
    if (offset != visible.origin) setContentOffset(offset);
}

void TextView::textChanged() {
    _layout.reset();
    setNeedsLayout();
    if (_content) _content->setNeedsDisplay();
    if (_editing) {
        caretMoved();
        return;
    }
    // Shorter text may leave the view scrolled past its end.
    layoutIfNeeded();
    const Point max = maximumContentOffset();
    if (contentOffset().y > max.y) setContentOffset({contentOffset().x, max.y});
}

void TextView::caretMoved() {
    // Forgets the column for up and down; moveCaret stores it again after a vertical move.
    _goalX.reset();
    if (_content) _content->setNeedsDisplay();
    if (_editing) scrollCaretToVisible();
}

void TextView::setBounds(Rect b) {
    // Scrolling moves only the origin of the bounds and needs no new layout. The comparison comes
    // before the base call, which replaces the old size.
    if (b.size.width != bounds().size.width || b.size.height != bounds().size.height) setNeedsLayout();
    ScrollView::setBounds(b);
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    if (!_content) return;
    const Size size = bounds().size;
    const float height = _inset.top + float(layout().size().height) + _inset.bottom;
    setContentSize({size.width, height});
    const Rect frame{{0, 0}, {size.width, std::max(size.height, height)}};
    if (frame != _content->frame()) {
        _content->setFrame(frame);
        _content->setNeedsDisplay();
    }
    // With the size unchanged the offset is left alone, so text pulled past its end is not snapped
    // back. Storing the size before scrolling also makes a nested layout pass stop here.
    if (std::exchange(_laidOutSize, size) == size) return;
    // An offset taken at the old size (a caret kept in sight while the view had no height yet) may
    // lie past the end now: the caret comes back into sight, or the offset within the content.
    if (_editing) {
        scrollCaretToVisible();
        return;
    }
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const float y = std::clamp(contentOffset().y, min.y, std::max(min.y, max.y));
    if (y != contentOffset().y) setContentOffset({contentOffset().x, y});
}

bool TextView::becomeFirstResponder() {
    if (_editing) return true;
    // Delegate calls may drop the last outside reference to the view; this one holds it until the
    // method returns.
    base::Ref<TextView> keep(this);
    if (_delegate && !_delegate->textViewShouldBeginEditing(this)) return false;
    if (!Responder::becomeFirstResponder()) return false;
    if (_editing) return true;  // the place was handed to us meanwhile, and editing began then
    _editing = true;
    _content->setNeedsDisplay();
    scrollCaretToVisible();
    Keyboard::show();
    if (_delegate) _delegate->textViewDidBeginEditing(this);
    return true;
}

bool TextView::canResignFirstResponder() const {
    return !_delegate || !_editing || _delegate->textViewShouldEndEditing(const_cast<TextView*>(this));
}

bool TextView::resignFirstResponder() {
    if (!_editing) return Responder::resignFirstResponder();
    base::Ref<TextView> keep(this);
    // When the base refuses, editing, caret and keyboard stay as they are.
    if (!Responder::resignFirstResponder()) return false;
    _editing = false;
    _content->setNeedsDisplay();
    Keyboard::hide();
    if (_delegate) _delegate->textViewDidEndEditing(this);
    return true;
}

void TextView::insertText(const std::string& text) {
    if (!_editing) return;
    base::Ref<TextView> keep(this);
    // The editor's callbacks do the rest: delegate, layout, scrolling and notification.
    _editor.insert(text);
}

void TextView::deleteBackward() {
    if (!_editing) return;
    base::Ref<TextView> keep(this);
    _editor.deleteBackward();
}

void TextView::deleteForward() {
    if (!_editing) return;
    base::Ref<TextView> keep(this);
    _editor.deleteForward();
}

void TextView::moveCaret(CaretMovement movement) {
    if (!_editing) return;
    const size_t caret = _editor.caret();
    switch (movement) {
        case CaretMovement::Left: _editor.moveLeft(); break;
        case CaretMovement::Right: _editor.moveRight(); break;
        case CaretMovement::LineStart: _editor.setCaret(layout().lineBounds(caret).first); break;
        case CaretMovement::LineEnd: _editor.setCaret(layout().lineBounds(caret).second); break;
        case CaretMovement::Up:
        case CaretMovement::Down: {
            // A run of up and down aims for the x it began at: from x 40 through a line only 20
            // long, the next line is again tried at 40.
            const float x = _goalX.value_or(layout().caretRect(caret).origin.x);
            _editor.setCaret(layout().indexOnOtherLine(caret, movement == CaretMovement::Up ? -1 : 1, x));
            caretMoved();
            // Has to follow caretMoved(), which clears the column; returning here avoids the
            // second call below.
            _goalX = x;
            return;
        }
    }
    caretMoved();
}

void TextView::tapped(Touch* touch) {
    base::Ref<TextView> keep(this);
    const Point p = touch->locationInView(_content.get());
    const Point origin = textOrigin();
    // From content to layout coordinates: with the default inset, a tap at (7, 32) becomes (2,
    // 24).
    const size_t index = layout().indexAtPoint({p.x - origin.x, p.y - origin.y});
    // The caret goes there before editing begins: beginning keeps the caret in sight, and one still where
    // it stood before (the end, or an earlier tap) would scroll the line tapped away from under the finger.
    const size_t before = _editor.caret();
    _editor.setCaret(index);
    if (!becomeFirstResponder()) {
        _editor.setCaret(before);
        return;
    }
    // Needed when editing was already on, since becomeFirstResponder() then returns without
    // redrawing or scrolling.
    caretMoved();
}

}  // namespace host
