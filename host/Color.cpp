/*
 * Converts between hue, saturation and brightness and the red, green and blue that Color stores,
 * cutting the hue circle into six sectors by which component is largest and which smallest.
 */
#include "host/Color.h"

#include <algorithm>
#include <cmath>

namespace host {

Color Color::colorWithHSB(float hue, float saturation, float brightness, float alpha) {
    // A hue that is no number (an infinite one wraps to none) is taken as 0 rather than cast to a sector.
    const float h = std::isfinite(hue) ? (hue - std::floor(hue)) * 6 : 0;
    // A tiny negative hue can round up to exactly 6 here; the remainder brings it back to sector
    // 0, where f is 0 as well.
    const int sector = int(h) % 6;
    const float f = h - std::floor(h);
    const float v = brightness, p = v * (1 - saturation), q = v * (1 - saturation * f),
                t = v * (1 - saturation * (1 - f));
    switch (sector) {
        case 0: return {v, t, p, alpha};
        case 1: return {q, v, p, alpha};
        case 2: return {p, v, t, alpha};
        case 3: return {p, q, v, alpha};
        case 4: return {t, p, v, alpha};
        default: return {v, p, q, alpha};
    }
}

void Color::getHSB(float* hue, float* saturation, float* brightness) const {
    const float mx = std::max({red, green, blue}), mn = std::min({red, green, blue});
    const float delta = mx - mn;
    float h = 0;
    if (delta > 0) {
        if (mx == red) h = std::fmod((green - blue) / delta, 6.f);
        else if (mx == green) h = (blue - red) / delta + 2;
        else h = (red - green) / delta + 4;
        h /= 6;
        // Reds leaning towards blue come out negative: 1, 0, 0.5 gives -0.5, then about -0.083,
        // which wraps to 0.917.
        if (h < 0) h += 1;
    }
    if (hue) *hue = h;
    if (saturation) *saturation = mx > 0 ? delta / mx : 0;
    if (brightness) *brightness = mx;
}

}  // namespace host
