// CSS colour texts to colours and back: "#RGB" and "#RRGGBB", rgb()/rgba() with numbers or
// percentages, hsl()/hsla(), "transparent" and the 147 extended colour names, each case-insensitive.
// The scanner reads one colour in the middle of longer text; the free functions want the whole text
// (trailing blanks allowed). Pure; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Color.h"

class HTMLColorScanner {
public:
    explicit HTMLColorScanner(std::string_view text) : _text(text) {}

    [[nodiscard]] size_t scanLocation() const { return _location; }
    void setScanLocation(size_t location) { _location = location < _text.size() ? location : _text.size(); }
    // Whether only blanks and newlines are left.
    [[nodiscard]] bool isAtEnd() const;

    // Each answers whether a colour was read and stores it when color is given; on failure the scan
    // location is back where it was. Blanks and newlines before a token are skipped.
    // Hex, then RGB, then HSL, then "transparent", then a name.
    bool scanCSSColor(host::Color* color);
    // "#" and exactly three or six hex digits ("#f80" is "#ff8800"); a longer or shorter run is no colour.
    bool scanHexColor(host::Color* color);
    // "rgba(r, g, b, a)" or "rgb(r, g, b)": numbers out of 255 (alpha out of 1), or percentages. Not clamped.
    bool scanRGBColor(host::Color* color);
    // "hsla(h, s, l, a)" or "hsl(h, s, l)": the hue in degrees (it wraps), the others fractions or percentages.
    bool scanHSLColor(host::Color* color);
    // The longest colour name that the text starts with.
    bool scanW3CNamedColor(host::Color* color);
    bool scanTransparent(host::Color* color);

private:
    void skipBlanks();
    bool scanString(std::string_view token);
    bool scanNumber(double* value);
    // A number, then an optional "%": with it the value is a hundredth, without it value × scale.
    bool scanNum(double scale, double* value);
    // "(" n "," n "," n ["," n] ")" with the given scales; count is 3 or 4.
    bool scanFloats(const double* scales, size_t count, double* values);
    template <class F>
    bool resetOnFailure(F&& scan);

    std::string_view _text;
    size_t _location = 0;
};

[[nodiscard]] std::optional<host::Color> colorWithCSS(std::string_view text);
[[nodiscard]] std::optional<host::Color> colorWithHexString(std::string_view text);
[[nodiscard]] std::optional<host::Color> colorWithRGBString(std::string_view text);
[[nodiscard]] std::optional<host::Color> colorWithHSLString(std::string_view text);
[[nodiscard]] std::optional<host::Color> colorWithW3CNamedColor(std::string_view text);
// Every colour name, as capitalised in the table ("AliceBlue"), sorted.
[[nodiscard]] std::vector<std::string> W3CColorNames();

// "#RRGGBB" in upper case, components clamped to 0…1.
[[nodiscard]] std::string hexStringValue(const host::Color& color);
// "rgb(255, 128, 0)", or "rgba(255, 128, 0, 0.5)" when alpha is not exactly 1.
[[nodiscard]] std::string rgbStringValue(const host::Color& color);
// "hsl(240, 100%, 50%)", or "hsla(…, 0.5)" when alpha is not exactly 1.
[[nodiscard]] std::string hslStringValue(const host::Color& color);
