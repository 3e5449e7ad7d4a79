#include "host/TextEditing.h"

#include <pango/pango.h>

#include <algorithm>

#include "base/text/Utf16.h"

namespace host {

std::vector<size_t> cursorPositions(std::string_view text) {
    std::vector<size_t> positions;
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        // Text that is not UTF-8 moves by code points (a malformed byte is one).
        for (size_t i = 0; i < text.size();) {
            positions.push_back(i);
            base::decodeUtf8(text, i);
        }
        positions.push_back(text.size());
        return positions;
    }
    const glong characters = g_utf8_strlen(text.data(), gssize(text.size()));
    std::vector<PangoLogAttr> attrs(size_t(characters) + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(), attrs.data(),
                        int(attrs.size()));
    const char* p = text.data();
    for (glong i = 0; i <= characters; ++i) {
        if (attrs[size_t(i)].is_cursor_position || i == 0 || i == characters) positions.push_back(size_t(p - text.data()));
        if (i < characters) p = g_utf8_next_char(p);
    }
    return positions;
}

TextRange utf16RangeOfBytes(std::string_view text, size_t begin, size_t end) {
    const size_t location = base::utf16Length(text.substr(0, begin));
    return {location, base::utf16Length(text.substr(begin, end - begin))};
}

void TextEditor::setText(const std::string& text) {
    _text = text;
    _caret = _text.size();
}

void TextEditor::setCaret(size_t index) {
    const std::vector<size_t> positions = cursorPositions(_text);
    _caret = *std::prev(std::upper_bound(positions.begin(), positions.end(), index));
}

bool TextEditor::replace(size_t begin, size_t end, const std::string& replacement) {
    const std::string before = _text;
    if (shouldChange && !shouldChange(utf16RangeOfBytes(_text, begin, end), replacement)) return false;
    // The owner changed the text while it was asked: its change stands.
    if (_text != before) return false;
    _text.replace(begin, end - begin, replacement);
    const size_t after = begin + replacement.size();
    if (replacement.empty()) {
        setCaret(after);
    } else {
        // After what was put in, also when it joined the character after it into one (a flag's first half
        // typed before its second, a letter before a combining accent): rounded down, the caret went back
        // before it, and the next key typed landed ahead of it.
        const std::vector<size_t> positions = cursorPositions(_text);
        _caret = *std::lower_bound(positions.begin(), positions.end(), after);
    }
    if (didChange) didChange();
    return true;
}

bool TextEditor::insert(const std::string& text) {
    if (text.empty()) return false;
    return replace(_caret, _caret, text);
}

bool TextEditor::deleteBackward() {
    if (_caret == 0) return false;
    const std::vector<size_t> positions = cursorPositions(_text);
    const size_t start = *std::prev(std::lower_bound(positions.begin(), positions.end(), _caret));
    return replace(start, _caret, "");
}

bool TextEditor::deleteForward() {
    if (_caret >= _text.size()) return false;
    const std::vector<size_t> positions = cursorPositions(_text);
    return replace(_caret, *std::upper_bound(positions.begin(), positions.end(), _caret), "");
}

bool TextEditor::moveLeft() {
    if (_caret == 0) return false;
    const std::vector<size_t> positions = cursorPositions(_text);
    _caret = *std::prev(std::lower_bound(positions.begin(), positions.end(), _caret));
    return true;
}

bool TextEditor::moveRight() {
    if (_caret >= _text.size()) return false;
    const std::vector<size_t> positions = cursorPositions(_text);
    _caret = *std::upper_bound(positions.begin(), positions.end(), _caret);
    return true;
}

}  // namespace host
