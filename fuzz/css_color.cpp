// CSS colour texts as a web page reports its background: every form, and the colour a text names
// written as hex that reads back as the same (clamped) colour.
#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "xpromo/HTMLColors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    (void)colorWithHexString(text);
    (void)colorWithRGBString(text);
    (void)colorWithHSLString(text);
    (void)colorWithW3CNamedColor(text);
    const auto color = colorWithCSS(text);
    if (!color) return 0;
    (void)rgbStringValue(*color);
    (void)hslStringValue(*color);
    const auto again = colorWithHexString(hexStringValue(*color));
    if (!again) fuzz::fail("a colour's hex text does not read back");
    const auto near = [](float written, float read) {
        const float clamped = std::isnan(written) ? read : std::fmin(std::fmax(written, 0.0f), 1.0f);
        return std::fabs(clamped - read) <= 1.0f / 255;
    };
    if (!near(color->red, again->red) || !near(color->green, again->green) || !near(color->blue, again->blue))
        fuzz::fail("a colour's hex text reads back as another colour");
    return 0;
}
