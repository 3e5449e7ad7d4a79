// The text and caret that text fields and text views edit, and the edits their keys make: the
// caret stands at cursor positions (grapheme cluster boundaries, so an accented letter made of two
// code points or an emoji sequence moves and deletes as one), and every change is offered to the
// owner first with its range in UTF-16 code units, as the platform's delegates count them.
// Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A range of a string in UTF-16 code units, as the platform counts them.
struct TextRange {
    size_t location = 0;
    size_t length = 0;
    friend bool operator==(const TextRange&, const TextRange&) = default;
};

// The byte offsets of every cursor position of UTF-8 text, 0 and text.size() included.
[[nodiscard]] std::vector<size_t> cursorPositions(std::string_view text);
// The UTF-16 range of the bytes [begin, end) of UTF-8 text.
[[nodiscard]] TextRange utf16RangeOfBytes(std::string_view text, size_t begin, size_t end);

class TextEditor {
public:
    // Asked before each change (range in UTF-16 units, replacement); false refuses it. Empty: allowed.
    std::function<bool(TextRange, const std::string&)> shouldChange;
    // After each change made through the editor.
    std::function<void()> didChange;

    [[nodiscard]] const std::string& text() const { return _text; }
    // Replaces the text without asking; the caret goes to the end.
    void setText(const std::string& text);
    // A byte offset into the text, always a cursor position.
    [[nodiscard]] size_t caret() const { return _caret; }
    // Moves the caret to index, or the cursor position before it.
    void setCaret(size_t index);

    // Edits at the caret, each offered to shouldChange first; false when refused or nothing to do.
    bool insert(const std::string& text);
    bool deleteBackward();
    bool deleteForward();
    // The caret one cursor position left or right (false at the end of the text).
    bool moveLeft();
    bool moveRight();

private:
    bool replace(size_t begin, size_t end, const std::string& replacement);

    std::string _text;
    size_t _caret = 0;
};

}  // namespace host
