// Text with runs of attributes (font, colours, underline, strike-through), as labels draw it and the
// HTML form carries it. Runs cover the text without gaps, in order, in UTF-8 bytes; neighbouring runs
// of equal attributes are one run. Plain value; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Color.h"
#include "host/Font.h"

namespace host {

struct TextAttributes {
    Font font;
    Color foregroundColor = Color::blackColor();
    // Behind the glyphs; none by default.
    std::optional<Color> backgroundColor = std::nullopt;
    bool underline = false;
    bool strikethrough = false;
    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

struct AttributedRun {
    size_t start = 0;   // byte offset into the text
    size_t length = 0;  // bytes
    TextAttributes attributes;
    friend bool operator==(const AttributedRun&, const AttributedRun&) = default;
};

class AttributedString {
public:
    AttributedString() = default;
    // The whole text in one run.
    AttributedString(std::string text, const TextAttributes& attributes);

    [[nodiscard]] const std::string& string() const { return _text; }
    [[nodiscard]] size_t length() const { return _text.size(); }
    [[nodiscard]] bool empty() const { return _text.empty(); }
    [[nodiscard]] const std::vector<AttributedRun>& runs() const { return _runs; }
    // The attributes at a byte offset; null past the end.
    [[nodiscard]] const TextAttributes* attributesAt(size_t offset) const;

    // Adds text with its attributes at the end (joined to the last run when they are equal).
    void append(std::string_view text, const TextAttributes& attributes);
    // Every run's font, or foreground colour, replaced (what a label's font and colour setters do).
    void setFont(const Font& font);
    void setForegroundColor(Color color);

    friend bool operator==(const AttributedString&, const AttributedString&) = default;

private:
    std::string _text;
    std::vector<AttributedRun> _runs;
};

}  // namespace host
