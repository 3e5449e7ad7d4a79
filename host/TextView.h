// A multi-line text view: a scroll view of text wrapped at its width, edited like a text field
// while it is first responder (typed text at the caret, backspace and delete, the arrows, home and
// end of the line) where up and down move between lines and return inserts a line break, asking
// the delegate first (it may take return as something else and refuse the change). The view
// scrolls to keep the caret in sight. Its background and border are the view's look. A tap starts
// editing and puts the caret at the nearest character boundary. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/ScrollView.h"
#include "host/TextEditing.h"
#include "host/TextLayout.h"

namespace host {

class TextView;

inline constexpr std::string_view UITextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView*) { return true; }
    virtual void textViewDidBeginEditing(TextView*) {}
    virtual bool textViewShouldEndEditing(TextView*) { return true; }
    virtual void textViewDidEndEditing(TextView*) {}
    // A change of range (UTF-16 units) to text, "\n" for the return key; false refuses it.
    virtual bool textViewShouldChangeTextInRange(TextView*, TextRange, const std::string&) { return true; }
    // After a change the user made (not after setText).
    virtual void textViewDidChange(TextView*) {}
};

class TextView : public ScrollView {
public:
    [[nodiscard]] static base::Ref<TextView> textViewWithFrame(Rect frame);
    TextView();
    // Freed while editing (in no window, so nothing ended the editing), it takes its keyboard away.
    ~TextView() override;
    bool initWithFrame(Rect frame) override;

    [[nodiscard]] const std::string& text() const { return _editor.text(); }
    // Sets the text without asking the delegate; the caret goes to the end.
    void setText(const std::string& text);
    [[nodiscard]] const Font& font() const { return _font; }
    void setFont(const Font& font);
    [[nodiscard]] Color textColor() const { return _textColor; }
    void setTextColor(Color color);
    [[nodiscard]] TextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(TextAlignment alignment);
    // Space between the bounds and the text: 8 above and below by default; the lines keep 5 more
    // points on either side.
    [[nodiscard]] EdgeInsets textContainerInset() const { return _inset; }
    void setTextContainerInset(EdgeInsets inset);
    // The caret, in UTF-16 units (no wider selection: the length is 0).
    [[nodiscard]] TextRange selectedRange() const;
    void setSelectedRange(TextRange range);
    // Borrowed; must outlive its registration.
    [[nodiscard]] TextViewDelegate* delegate() const { return _delegate; }
    void setDelegate(TextViewDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] bool isEditing() const { return _editing; }

    // The caret's rectangle in the view's (scrolled) coordinates.
    [[nodiscard]] Rect caretRect() const;
    // Scrolls the least that shows the caret.
    void scrollCaretToVisible();

    bool canBecomeFirstResponder() const override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool canResignFirstResponder() const override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void deleteForward() override;
    void moveCaret(CaretMovement movement) override;

    void setBounds(Rect bounds) override;
    void layoutSubviews() override;

protected:
    void tapped(Touch* touch) override;

private:
    class Content;
    // The text laid out at the current width, made when first needed after a change.
    const TextLayout& layout() const;
    // Where the layout's top left stands in the content.
    [[nodiscard]] Point textOrigin() const;
    void textChanged();
    void caretMoved();

    TextEditor _editor;
    Font _font = Font::systemFontOfSize(12);
    Color _textColor = Color::blackColor();
    TextAlignment _alignment = TextAlignment::Natural;
    EdgeInsets _inset{8, 0, 8, 0};
    TextViewDelegate* _delegate = nullptr;
    bool _editing = false;
    base::Ref<Content> _content;
    mutable std::unique_ptr<TextLayout> _layout;
    mutable float _layoutWidth = -1;
    // Up and down keep to the column they started from.
    std::optional<float> _goalX;
    Size _laidOutSize;  // the size at the last layout
};

}  // namespace host
