/*
 * Reads CSS colour texts into host::Color and writes colours back as hex, rgb and hsl texts.
 * HTMLColorScanner walks a text with one position, _location: small scans for tokens and numbers
 * build up the scans for each notation, and resetOnFailure puts the position back so that the next
 * notation starts from the same place. The free colorWith... functions run one such scan and
 * accept it only if nothing but blanks is left over. HSL goes through hue, saturation and
 * brightness in both directions, as host::Color works with those.
 */
#include "xpromo/HTMLColors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/text/Format.h"

namespace {

// The views point at string literals, so copies of an entry stay valid for the whole run.
struct NamedColor {
    std::string_view name;
    std::string_view hex;
};

// Each hex must be "#" and six digits, as scanW3CNamedColor dereferences the parsed result without
// a check. Both spellings of the greys are listed, and some names share a value, such as Aqua and
// Cyan.
constexpr NamedColor kNamedColors[] = {
    {"AliceBlue", "#F0F8FF"}, {"AntiqueWhite", "#FAEBD7"}, {"Aqua", "#00FFFF"}, {"Aquamarine", "#7FFFD4"},
    {"Azure", "#F0FFFF"}, {"Beige", "#F5F5DC"}, {"Bisque", "#FFE4C4"}, {"Black", "#000000"},
    {"BlanchedAlmond", "#FFEBCD"}, {"Blue", "#0000FF"}, {"BlueViolet", "#8A2BE2"}, {"Brown", "#A52A2A"},
    {"BurlyWood", "#DEB887"}, {"CadetBlue", "#5F9EA0"}, {"Chartreuse", "#7FFF00"}, {"Chocolate", "#D2691E"},
    {"Coral", "#FF7F50"}, {"CornflowerBlue", "#6495ED"}, {"Cornsilk", "#FFF8DC"}, {"Crimson", "#DC143C"},
    {"Cyan", "#00FFFF"}, {"DarkBlue", "#00008B"}, {"DarkCyan", "#008B8B"}, {"DarkGoldenRod", "#B8860B"},
    {"DarkGray", "#A9A9A9"}, {"DarkGrey", "#A9A9A9"}, {"DarkGreen", "#006400"}, {"DarkKhaki", "#BDB76B"},
    {"DarkMagenta", "#8B008B"}, {"DarkOliveGreen", "#556B2F"}, {"DarkOrange", "#FF8C00"}, {"DarkOrchid", "#9932CC"},
    {"DarkRed", "#8B0000"}, {"DarkSalmon", "#E9967A"}, {"DarkSeaGreen", "#8FBC8F"}, {"DarkSlateBlue", "#483D8B"},
    {"DarkSlateGray", "#2F4F4F"}, {"DarkSlateGrey", "#2F4F4F"}, {"DarkTurquoise", "#00CED1"}, {"DarkViolet", "#9400D3"},
    {"DeepPink", "#FF1493"}, {"DeepSkyBlue", "#00BFFF"}, {"DimGray", "#696969"}, {"DimGrey", "#696969"},
    {"DodgerBlue", "#1E90FF"}, {"FireBrick", "#B22222"}, {"FloralWhite", "#FFFAF0"}, {"ForestGreen", "#228B22"},
    {"Fuchsia", "#FF00FF"}, {"Gainsboro", "#DCDCDC"}, {"GhostWhite", "#F8F8FF"}, {"Gold", "#FFD700"},
    {"GoldenRod", "#DAA520"}, {"Gray", "#808080"}, {"Grey", "#808080"}, {"Green", "#008000"},
    {"GreenYellow", "#ADFF2F"}, {"HoneyDew", "#F0FFF0"}, {"HotPink", "#FF69B4"}, {"IndianRed", "#CD5C5C"},
    {"Indigo", "#4B0082"}, {"Ivory", "#FFFFF0"}, {"Khaki", "#F0E68C"}, {"Lavender", "#E6E6FA"},
    {"LavenderBlush", "#FFF0F5"}, {"LawnGreen", "#7CFC00"}, {"LemonChiffon", "#FFFACD"}, {"LightBlue", "#ADD8E6"},
    {"LightCoral", "#F08080"}, {"LightCyan", "#E0FFFF"}, {"LightGoldenRodYellow", "#FAFAD2"}, {"LightGray", "#D3D3D3"},
    {"LightGrey", "#D3D3D3"}, {"LightGreen", "#90EE90"}, {"LightPink", "#FFB6C1"}, {"LightSalmon", "#FFA07A"},
    {"LightSeaGreen", "#20B2AA"}, {"LightSkyBlue", "#87CEFA"}, {"LightSlateGray", "#778899"}, {"LightSlateGrey", "#778899"},
    {"LightSteelBlue", "#B0C4DE"}, {"LightYellow", "#FFFFE0"}, {"Lime", "#00FF00"}, {"LimeGreen", "#32CD32"},
    {"Linen", "#FAF0E6"}, {"Magenta", "#FF00FF"}, {"Maroon", "#800000"}, {"MediumAquaMarine", "#66CDAA"},
    {"MediumBlue", "#0000CD"}, {"MediumOrchid", "#BA55D3"}, {"MediumPurple", "#9370DB"}, {"MediumSeaGreen", "#3CB371"},
    {"MediumSlateBlue", "#7B68EE"}, {"MediumSpringGreen", "#00FA9A"}, {"MediumTurquoise", "#48D1CC"},
    {"MediumVioletRed", "#C71585"}, {"MidnightBlue", "#191970"}, {"MintCream", "#F5FFFA"}, {"MistyRose", "#FFE4E1"},
    {"Moccasin", "#FFE4B5"}, {"NavajoWhite", "#FFDEAD"}, {"Navy", "#000080"}, {"OldLace", "#FDF5E6"},
    {"Olive", "#808000"}, {"OliveDrab", "#6B8E23"}, {"Orange", "#FFA500"}, {"OrangeRed", "#FF4500"},
    {"Orchid", "#DA70D6"}, {"PaleGoldenRod", "#EEE8AA"}, {"PaleGreen", "#98FB98"}, {"PaleTurquoise", "#AFEEEE"},
    {"PaleVioletRed", "#DB7093"}, {"PapayaWhip", "#FFEFD5"}, {"PeachPuff", "#FFDAB9"}, {"Peru", "#CD853F"},
    {"Pink", "#FFC0CB"}, {"Plum", "#DDA0DD"}, {"PowderBlue", "#B0E0E6"}, {"Purple", "#800080"},
    {"Red", "#FF0000"}, {"RosyBrown", "#BC8F8F"}, {"RoyalBlue", "#4169E1"}, {"SaddleBrown", "#8B4513"},
    {"Salmon", "#FA8072"}, {"SandyBrown", "#F4A460"}, {"SeaGreen", "#2E8B57"}, {"SeaShell", "#FFF5EE"},
    {"Sienna", "#A0522D"}, {"Silver", "#C0C0C0"}, {"SkyBlue", "#87CEEB"}, {"SlateBlue", "#6A5ACD"},
    {"SlateGray", "#708090"}, {"SlateGrey", "#708090"}, {"Snow", "#FFFAFA"}, {"SpringGreen", "#00FF7F"},
    {"SteelBlue", "#4682B4"}, {"Tan", "#D2B48C"}, {"Teal", "#008080"}, {"Thistle", "#D8BFD8"},
    {"Tomato", "#FF6347"}, {"Turquoise", "#40E0D0"}, {"Violet", "#EE82EE"}, {"Wheat", "#F5DEB3"},
    {"White", "#FFFFFF"}, {"WhiteSmoke", "#F5F5F5"}, {"Yellow", "#FFFF00"}, {"YellowGreen", "#9ACD32"},
};

// The names longest first, so that "DarkRed" is tried before "DarkRe…" prefixes such as "Red".
const std::vector<NamedColor>& namesForScanning() {
    // Sorted once, on the first call. Length order matters because scanString matches prefixes:
    // with "Blue" first, "BlueViolet" would scan as Blue and leave "Violet" behind.
    static const std::vector<NamedColor> names = [] {
        std::vector<NamedColor> sorted(std::begin(kNamedColors), std::end(kNamedColors));
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const NamedColor& a, const NamedColor& b) { return a.name.size() > b.name.size(); });
        return sorted;
    }();
    return names;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Returns -1 for anything but a hex digit, which scanHexColor uses to find the end of a run.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The colour of hue, saturation and lightness (each a fraction; the hue wraps), through brightness.
host::Color colorFromHSL(double hue, double saturation, double lightness, double alpha) {
    // Keeps the fractional part: 480 degrees arrives as 1.333 and becomes 0.333, and -90 degrees
    // arrives as -0.25 and becomes 0.75.
    hue -= std::floor(hue);
    const double l2 = 2 * lightness;
    // s is half the spread between the strongest and weakest component, doubled like l2. For
    // saturation 1 and lightness 0.75, l2 is 1.5 and s is 0.5, which gives brightness 1 and HSB
    // saturation 2 * 0.5 / 2 = 0.5.
    const double s = saturation * (l2 <= 1 ? l2 : 2 - l2);
    const double brightness = (l2 + s) / 2;
    // Greys have s == 0 and black has a zero sum as well; the test avoids dividing 0 by 0.
    const double hsbSaturation = s != 0 && l2 + s != 0 ? 2 * s / (l2 + s) : 0;
    return host::Color::colorWithHSB(float(hue), float(hsbSaturation), float(brightness), float(alpha));
}

// Hands a colour made of numbers out of range on only when every component is still a number.
bool madeColor(const host::Color& made, host::Color* color) {
    // scanNumber lets through what a double holds, but a value such as 1e300 does not fit the
    // float it is narrowed to, so the finished colour is checked again.
    if (!std::isfinite(made.red) || !std::isfinite(made.green) || !std::isfinite(made.blue) || !std::isfinite(made.alpha))
        return false;
    // A null color asks only whether the text is a colour; the scans below keep to the same rule.
    if (color) *color = made;
    return true;
}

// Clamps before scaling, so an out-of-range component cannot spill into a third hex digit. Rounds
// to nearest: 0.5 gives 127.5 and so 128.
unsigned byteOf(float component) { return unsigned(std::lround(std::clamp(component, 0.f, 1.f) * 255)); }

unsigned percentOf(double fraction) { return unsigned(std::lround(std::clamp(fraction, 0.0, 1.0) * 100)); }

// The scan is a pointer to a member of HTMLColorScanner, so one body serves every notation. " #FFF
// " is accepted, while "#FFF;" gives nullopt because of the semicolon left over.
template <class Scan>
std::optional<host::Color> wholeText(std::string_view text, Scan scan) {
    HTMLColorScanner scanner(text);
    host::Color color;
    if (!(scanner.*scan)(&color) || !scanner.isAtEnd()) return std::nullopt;
    return color;
}

}  // namespace

// Looks past trailing blanks without moving the position.
bool HTMLColorScanner::isAtEnd() const {
    for (size_t i = _location; i < _text.size(); ++i)
        if (!isBlank(_text[i])) return false;
    return true;
}

void HTMLColorScanner::skipBlanks() {
    while (_location < _text.size() && isBlank(_text[_location])) ++_location;
}

// Matches without regard to case, after any blanks. The position moves past the token only on a
// full match, but the blanks stay skipped even on failure; callers that need the exact start back
// use resetOnFailure.
bool HTMLColorScanner::scanString(std::string_view token) {
    skipBlanks();
    // The position is at most the text's length, so the subtraction cannot wrap.
    if (_text.size() - _location < token.size()) return false;
    for (size_t i = 0; i < token.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(_text[_location + i])) != std::tolower(static_cast<unsigned char>(token[i])))
            return false;
    _location += token.size();
    return true;
}

// On failure value is left alone and the position has moved over leading blanks at most.
bool HTMLColorScanner::scanNumber(double* value) {
    skipBlanks();
    // Sign, digits, an optional fraction and exponent: what a decimal number is, and nothing more
    // (no "inf", "nan" or hexadecimal).
    size_t end = _location;
    if (end < _text.size() && (_text[end] == '+' || _text[end] == '-')) ++end;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" fail.
    size_t digits = 0;
    while (end < _text.size() && std::isdigit(static_cast<unsigned char>(_text[end]))) ++end, ++digits;
    if (end < _text.size() && _text[end] == '.') {
        ++end;
        while (end < _text.size() && std::isdigit(static_cast<unsigned char>(_text[end]))) ++end, ++digits;
    }
    if (digits == 0) return false;
    if (end < _text.size() && (_text[end] == 'e' || _text[end] == 'E')) {
        // The exponent is taken only if a digit follows. In "1em" the number ends after the 1 and
        // "em" is left for the next scan.
        size_t exponent = end + 1;
        if (exponent < _text.size() && (_text[exponent] == '+' || _text[exponent] == '-')) ++exponent;
        if (exponent < _text.size() && std::isdigit(static_cast<unsigned char>(_text[exponent]))) {
            while (exponent < _text.size() && std::isdigit(static_cast<unsigned char>(_text[exponent]))) ++exponent;
            end = exponent;
        }
    }
    // strtod needs a terminated string, which a view into the text is not, hence the copy.
    const double number = std::strtod(std::string(_text.substr(_location, end - _location)).c_str(), nullptr);
    if (!std::isfinite(number)) return false;  // past what a double holds: no number a colour can use
    *value = number;
    _location = end;
    return true;
}

bool HTMLColorScanner::scanNum(double scale, double* value) {
    if (!scanNumber(value)) return false;
    *value *= scanString("%") ? 0.01 : scale;
    return true;
}

// Reads exactly count numbers between parentheses, separated by commas. On failure the values read
// so far stay written, and the position is left for the caller to restore.
bool HTMLColorScanner::scanFloats(const double* scales, size_t count, double* values) {
    if (!scanString("(")) return false;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0 && !scanString(",")) return false;
        if (!scanNum(scales[i], &values[i])) return false;
    }
    return scanString(")");
}

template <class F>
bool HTMLColorScanner::resetOnFailure(F&& scan) {
    // The start is taken before any blanks are skipped, so a failed scan leaves no trace in the
    // position. Values the scan wrote elsewhere are not undone.
    const size_t start = _location;
    if (scan()) return true;
    _location = start;
    return false;
}

// Each alternative restores the position when it fails, so the next one sees the same text, and if
// all fail the position is unchanged.
bool HTMLColorScanner::scanCSSColor(host::Color* color) {
    return scanHexColor(color) || scanRGBColor(color) || scanHSLColor(color) || scanTransparent(color) ||
           scanW3CNamedColor(color);
}

bool HTMLColorScanner::scanHexColor(host::Color* color) {
    return resetOnFailure([&] {
        // Blanks may come before the "#" but not after it: the run of digits is counted from the
        // very next character.
        if (!scanString("#")) return false;
        size_t run = 0;
        while (_location + run < _text.size() && hexValue(_text[_location + run]) >= 0) ++run;
        // Only a whole run of three or six digits is a colour: "#FFFF" is not "#FFF" and an "F".
        if (run != 3 && run != 6) return false;
        std::array<int, 3> bytes{};
        for (size_t i = 0; i < 3; ++i) {
            if (run == 6)
                bytes[i] = hexValue(_text[_location + 2 * i]) * 16 + hexValue(_text[_location + 2 * i + 1]);
            else
                bytes[i] = hexValue(_text[_location + i]) * 17;
        }
        _location += run;
        if (color) *color = host::Color::colorWithRGBA(bytes[0] / 255.f, bytes[1] / 255.f, bytes[2] / 255.f, 1);
        return true;
    });
}

bool HTMLColorScanner::scanRGBColor(host::Color* color) {
    // Colour components are out of 255 and alpha is already a fraction.
    static constexpr double kScales[] = {1 / 255.0, 1 / 255.0, 1 / 255.0, 1};
    // Alpha starts at 1 and keeps that value in the three-number form.
    double values[4] = {0, 0, 0, 1};
    return resetOnFailure([&] {
        // The longer word goes first. If "rgba" matches but its numbers do not, "rgb" cannot
        // succeed on the same text, as it would meet the "a" instead of "(", so half-read values
        // are not used.
        const bool found = resetOnFailure([&] { return scanString("rgba") && scanFloats(kScales, 4, values); }) ||
                           resetOnFailure([&] { return scanString("rgb") && scanFloats(kScales, 3, values); });
        // Still inside the outer resetOnFailure, so a colour that madeColor turns down also gives
        // the position back.
        return found && madeColor(host::Color::colorWithRGBA(float(values[0]), float(values[1]), float(values[2]), float(values[3])), color);
    });
}

bool HTMLColorScanner::scanHSLColor(host::Color* color) {
    // Hue is in degrees, turned into a fraction of the circle. Saturation and lightness have scale
    // 1, so "50%" and "0.5" mean the same.
    static constexpr double kScales[] = {1 / 360.0, 1, 1, 1};
    double values[4] = {0, 0, 0, 1};
    return resetOnFailure([&] {
        const bool found = resetOnFailure([&] { return scanString("hsla") && scanFloats(kScales, 4, values); }) ||
                           resetOnFailure([&] { return scanString("hsl") && scanFloats(kScales, 3, values); });
        return found && madeColor(colorFromHSL(values[0], values[1], values[2], values[3]), color);
    });
}

bool HTMLColorScanner::scanW3CNamedColor(host::Color* color) {
    for (const NamedColor& named : namesForScanning()) {
        if (resetOnFailure([&] { return scanString(named.name); })) {
            // Goes through a second scanner on the table's hex text, leaving this one just after
            // the name.
            if (color) *color = *colorWithHexString(named.hex);
            return true;
        }
    }
    return false;
}

bool HTMLColorScanner::scanTransparent(host::Color* color) {
    if (!resetOnFailure([&] { return scanString("transparent"); })) return false;
    // White 0 with alpha 0, which is black with no opacity.
    if (color) *color = host::Color::colorWithWhite(0, 0);
    return true;
}

// These wrappers differ only in which notations they accept; this one takes all of them.
std::optional<host::Color> colorWithCSS(std::string_view text) { return wholeText(text, &HTMLColorScanner::scanCSSColor); }

std::optional<host::Color> colorWithHexString(std::string_view text) {
    return wholeText(text, &HTMLColorScanner::scanHexColor);
}

std::optional<host::Color> colorWithRGBString(std::string_view text) {
    return wholeText(text, &HTMLColorScanner::scanRGBColor);
}

std::optional<host::Color> colorWithHSLString(std::string_view text) {
    return wholeText(text, &HTMLColorScanner::scanHSLColor);
}

std::optional<host::Color> colorWithW3CNamedColor(std::string_view text) {
    return wholeText(text, &HTMLColorScanner::scanW3CNamedColor);
}

std::vector<std::string> W3CColorNames() {
    std::vector<std::string> names;
    for (const NamedColor& named : kNamedColors) names.emplace_back(named.name);
    // The table is only roughly alphabetical, with DarkGrey before DarkGreen, so the names are
    // sorted here.
    std::sort(names.begin(), names.end());
    return names;
}

// Alpha is not written: a half-transparent red gives "#FF0000" as an opaque one does.
std::string hexStringValue(const host::Color& color) {
    return base::checkedFormat("#%02X%02X%02X", byteOf(color.red), byteOf(color.green), byteOf(color.blue));
}

std::string rgbStringValue(const host::Color& color) {
    // Only an alpha of exactly 1 gets the short form, which scanRGBColor reads back as opaque.
    if (color.alpha == 1)
        return base::checkedFormat("rgb(%u, %u, %u)", byteOf(color.red), byteOf(color.green), byteOf(color.blue));
    return base::checkedFormat("rgba(%u, %u, %u, %g)", byteOf(color.red), byteOf(color.green), byteOf(color.blue),
                               double(color.alpha));
}

std::string hslStringValue(const host::Color& color) {
    float h = 0, s = 0, b = 0;
    color.getHSB(&h, &s, &b);
    // Undoes colorFromHSL: l2 is twice the lightness. Saturation 0.5 and brightness 1 give l2 1.5,
    // divisor 0.5 and HSL saturation 0.5 / 0.5 = 1, with lightness 75%.
    const double l2 = (2 - double(s)) * b;
    const double divisor = l2 <= 1 ? l2 : 2 - l2;
    // The divisor is 0 for black and for white, where the product s * b is 0 as well.
    const double saturation = divisor != 0 ? s * b / divisor : s * b;
    // Rounding can reach 360, for instance from 359.6 degrees; the remainder turns that into 0,
    // the same hue.
    const unsigned hue = unsigned(std::lround(double(h) * 360)) % 360;
    if (color.alpha == 1)
        return base::checkedFormat("hsl(%u, %u%%, %u%%)", hue, percentOf(saturation), percentOf(l2 / 2));
    return base::checkedFormat("hsla(%u, %u%%, %u%%, %g)", hue, percentOf(saturation), percentOf(l2 / 2),
                               double(color.alpha));
}
