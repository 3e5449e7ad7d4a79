// A one-line text field: text or a grey placeholder, a border style, and editing with the
// keyboard while it is first responder: typed text goes in at the caret, backspace and delete
// remove the character before or after it, the arrows, home and end move it, return asks the
// delegate. A tap starts editing and puts the caret at the nearest character boundary; text wider
// than the field slides so that the caret stays in sight. Changes are offered to the delegate
// first and reported as editing events. Main thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "host/Control.h"
#include "host/TextEditing.h"
#include "host/TextLayout.h"

namespace host {

class TextField;

inline constexpr std::string_view UITextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField*) { return true; }
    virtual void textFieldDidBeginEditing(TextField*) {}
    virtual bool textFieldShouldEndEditing(TextField*) { return true; }
    virtual void textFieldDidEndEditing(TextField*) {}
    // A change of range to replacement; false refuses it.
    virtual bool textFieldShouldChangeCharactersInRange(TextField*, TextRange, const std::string&) { return true; }
    // The return key; the field does nothing more either way.
    virtual bool textFieldShouldReturn(TextField*) { return true; }
};

// The platform's values.
enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4 };

class TextField : public Control {
public:
    [[nodiscard]] static base::Ref<TextField> textFieldWithFrame(Rect frame);
    TextField();
    // Freed while editing (in no window, so nothing ended the editing), it takes its keyboard away.
    ~TextField() override;

    [[nodiscard]] const std::string& text() const { return _editor.text(); }
    // Sets the text without asking the delegate or sending events; the caret goes to the end.
    void setText(const std::string& text);
    // The caret, in UTF-16 units (there is no wider selection: the length is 0).
    [[nodiscard]] TextRange selectedRange() const;
    [[nodiscard]] const std::string& placeholder() const { return _placeholder; }
    void setPlaceholder(const std::string& placeholder);
    // Light grey until set.
    [[nodiscard]] Color placeholderColor() const { return _placeholderColor; }
    void setPlaceholderColor(Color color);
    [[nodiscard]] const Font& font() const { return _font; }
    void setFont(const Font& font);
    [[nodiscard]] Color textColor() const { return _textColor; }
    void setTextColor(Color color);
    [[nodiscard]] TextAlignment textAlignment() const { return _alignment; }
    void setTextAlignment(TextAlignment alignment);
    [[nodiscard]] TextBorderStyle borderStyle() const { return _borderStyle; }
    void setBorderStyle(TextBorderStyle style);
    // Kept for the callers that choose one; every key reaches the field.
    [[nodiscard]] KeyboardType keyboardType() const { return _keyboardType; }
    void setKeyboardType(KeyboardType type) { _keyboardType = type; }
    // Borrowed; must outlive its registration.
    [[nodiscard]] TextFieldDelegate* delegate() const { return _delegate; }
    void setDelegate(TextFieldDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] bool isEditing() const { return _editing; }

    bool canBecomeFirstResponder() const override { return isEnabled(); }
    // Editing starts (keyboard shown, EditingDidBegin) unless the delegate says no.
    bool becomeFirstResponder() override;
    // Editing ends (EditingDidEnd, keyboard hidden) unless the delegate says no.
    bool resignFirstResponder() override;
    bool canResignFirstResponder() const override;
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    void deleteForward() override;
    // Left and right by a character; up and home to the start, down and end to the end.
    void moveCaret(CaretMovement movement) override;

    void touchesEnded(const TouchSet& touches, TouchEvent* event) override;
    void drawRect(cairo_t* cr, Rect rect) override;
    // Where the text (or the placeholder) and, while editing, the edited text stand in the bounds.
    [[nodiscard]] virtual Rect textRectForBounds(Rect bounds) const;
    [[nodiscard]] virtual Rect editingRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }
    [[nodiscard]] bool hasContent() const override { return true; }

private:
    // The one-line layout of what the field shows (text or placeholder) in area, and where its
    // top left stands.
    [[nodiscard]] std::unique_ptr<TextLayout> layoutShown(Rect area, Point* origin) const;
    // The edits the keys make are offered to the delegate and reported by these.
    bool shouldChange(TextRange range, const std::string& replacement);
    void didChange();

    TextEditor _editor;
    std::string _placeholder;
    Font _font = Font::systemFontOfSize(17);
    Color _textColor = Color::blackColor();
    Color _placeholderColor = Color::colorWithWhite(0.7f, 1);
    TextAlignment _alignment = TextAlignment::Natural;
    TextBorderStyle _borderStyle = TextBorderStyle::None;
    KeyboardType _keyboardType = KeyboardType::Default;
    TextFieldDelegate* _delegate = nullptr;
    bool _editing = false;
};

}  // namespace host
