/*
 * Colours a text mask in one pass of steps that share one float buffer: the mask is widened to
 * make the outline, fill is laid over outline, and the alpha of that result is shifted and blurred
 * to become the shadow beneath. gxColorTextPixels runs the steps, with widen and blur as its
 * helpers. The output keeps the size of the input, so an outline or shadow that reaches past the
 * edge is cut off; a caller wanting it whole must pad the mask first.
 */
#include "engine/textures/GXTextEffects.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest coverage within radius r of each pixel: the ink widened by r on every side.
std::vector<uint8_t> widen(const std::vector<uint8_t>& ink, uint32_t w, uint32_t h, float r) {
    // With r = 1.5 the reach is 2: distance 1 gets full coverage, the diagonal at 1.41 gets 0.59,
    // and distance 2 gets 0.
    const int reach = int(std::ceil(r));
    std::vector<uint8_t> out(ink.size(), 0);
    for (int y = 0; y < int(h); ++y) {
        for (int x = 0; x < int(w); ++x) {
            const uint8_t v = ink[size_t(y) * w + x];
            if (!v) continue;
            for (int dy = -reach; dy <= reach; ++dy) {
                const int ny = y + dy;
                if (ny < 0 || ny >= int(h)) continue;
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = x + dx;
                    if (nx < 0 || nx >= int(w)) continue;
                    // Partial coverage at the rim keeps the outline smooth.
                    const float edge = std::clamp(r + 0.5f - std::sqrt(float(dx * dx + dy * dy)), 0.0f, 1.0f);
                    uint8_t& o = out[size_t(ny) * w + nx];
                    // Taking the maximum lets neighbouring ink overlap without adding up past 255.
                    o = std::max(o, uint8_t(float(v) * edge));
                }
            }
        }
    }
    return out;
}

// Three box blurs, each way, approximate a Gaussian of the given radius.
void blur(std::vector<float>& a, uint32_t w, uint32_t h, float radius) {
    // Radius 6 gives r = 2, a window of 5 pixels; a tiny radius still blurs by one pixel.
    const int r = std::max(1, int(std::lround(radius / 3.0f)));
    std::vector<float> tmp(a.size());
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                float sum = 0;
                for (int d = -r; d <= r; ++d) {
                    const int nx = int(x) + d;
                    if (nx >= 0 && nx < int(w)) sum += a[size_t(y) * w + nx];
                }
                // Dividing by the full window even at the border treats pixels outside as empty,
                // so the shade fades there.
                tmp[size_t(y) * w + x] = sum / float(2 * r + 1);
            }
        }
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                float sum = 0;
                for (int d = -r; d <= r; ++d) {
                    const int ny = int(y) + d;
                    if (ny >= 0 && ny < int(h)) sum += tmp[size_t(ny) * w + x];
                }
                a[size_t(y) * w + x] = sum / float(2 * r + 1);
            }
        }
    }
}

}  // namespace

std::vector<uint8_t> gxColorTextPixels(const std::vector<uint8_t>& ink, uint32_t w, uint32_t h,
                                       const gxTextEffects& effects) {
    const size_t n = size_t(w) * h;
    // The text itself: fill over the outline, premultiplied, as floats in 0..1.
    std::vector<float> rgba(n * 4, 0.0f);
    // Half the width goes to each side of the glyph edge; the inner half is covered by the fill.
    // An empty vector means no outline.
    const std::vector<uint8_t> outline =
        effects.stroke && effects.strokeWidth > 0 ? widen(ink, w, h, effects.strokeWidth / 2) : std::vector<uint8_t>();
    for (size_t i = 0; i < n; ++i) {
        const float f = ink[i] / 255.0f;
        const float s = outline.empty() ? 0.0f : outline[i] / 255.0f;
        float* p = &rgba[i * 4];
        p[0] = effects.fill.r / 255.0f * f + effects.strokeColor.r / 255.0f * s * (1 - f);
        p[1] = effects.fill.g / 255.0f * f + effects.strokeColor.g / 255.0f * s * (1 - f);
        p[2] = effects.fill.b / 255.0f * f + effects.strokeColor.b / 255.0f * s * (1 - f);
        p[3] = f + s * (1 - f);
    }
    if (effects.shadow) {
        // The text's shape, moved by the offset (y up), blurred, in black at a third: under the text.
        std::vector<float> shade(n, 0.0f);
        const int dx = int(std::lround(effects.shadowDx));
        // Rows run downwards, so an offset of 2 up gives dy = -2 and row 0 reads row 2.
        const int dy = -int(std::lround(effects.shadowDy));
        for (int y = 0; y < int(h); ++y) {
            const int sy = y - dy;
            if (sy < 0 || sy >= int(h)) continue;
            for (int x = 0; x < int(w); ++x) {
                const int sx = x - dx;
                // Alpha already includes the outline, so the outline casts a shadow too.
                if (sx >= 0 && sx < int(w)) shade[size_t(y) * w + x] = rgba[(size_t(sy) * w + sx) * 4 + 3];
            }
        }
        if (effects.shadowBlur > 0) blur(shade, w, h, effects.shadowBlur);
        for (size_t i = 0; i < n; ++i) {
            float* p = &rgba[i * 4];
            // Premultiplied black has zero colour, so alpha alone changes: full shade under empty
            // text gives 1/3, stored as 85.
            p[3] += shade[i] / 3.0f * (1 - p[3]);
        }
    }
    std::vector<uint8_t> out(n * 4);
    for (size_t i = 0; i < n * 4; ++i) out[i] = uint8_t(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255.0f));
    return out;
}
