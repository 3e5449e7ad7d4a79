// Comparing pictures with golden files in tests: RGBA8 pixels against a PNG, with a small
// tolerance per colour channel. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/Image.h"

namespace hosttest {

// How many RGBA8 pixels differ from the expected ones by more than tolerance in a colour channel
// (alpha is not compared); every pixel when the sizes differ.
inline size_t pixelsDiffering(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& expected,
                              int tolerance = 4) {
    if (pixels.size() != expected.size()) return std::max(pixels.size(), expected.size()) / 4;
    size_t off = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(pixels[i + c]) - int(expected[i + c])) > tolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

// How many pixels of an RGBA frame (w × h, top row first) differ from the golden picture at path
// by more than 4 in a colour channel. DARIR_UPDATE_GOLDENS=1 writes the frame there instead (0).
// -1 when the picture cannot be read or written or has another size.
inline long goldenPixelsDiffering(const std::vector<uint8_t>& pixels, int w, int h, const std::string& path) {
    if (const char* update = std::getenv("DARIR_UPDATE_GOLDENS"); update && *update == '1') {
        return host::Image::imageWithPixels(w, h, pixels, host::ImageAlphaInfo::None)->writePNG(path) ? 0 : -1;
    }
    const base::Ref<host::Image> golden = host::Image::imageWithContentsOfFile(path);
    if (!golden || golden->pixels().size() != pixels.size()) return -1;
    return long(pixelsDiffering(pixels, golden->pixels()));
}

}  // namespace hosttest
