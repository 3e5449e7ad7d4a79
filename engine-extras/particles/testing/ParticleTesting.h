// Test helpers of the particle classes: gzip and Base64 as a particle file embeds an image, and a
// small round texture. Main thread (the texture needs the GL view of a fixture).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text/Base64.h"
#include "engine/support/testing/GXDeflateTesting.h"
#include "engine/textures/GXTexture2D.h"
#include "host/Image.h"

namespace particletest {

using Bytes = std::vector<uint8_t>;

// windowBits 31 writes a gzip wrapper, 15 a zlib one.
inline Bytes deflated(const Bytes& data, int windowBits = 31) { return gxtest::deflated(data, windowBits); }

// A white disc fading out towards its edge, side × side RGBA with straight alpha.
inline base::Ref<host::Image> dotImage(int side) {
    Bytes rgba(size_t(side) * side * 4, 255);
    const float c = float(side - 1) / 2;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const float d = std::hypot(float(x) - c, float(y) - c) / (c + 0.5f);
            rgba[(size_t(y) * side + x) * 4 + 3] = uint8_t(255 * std::max(0.0f, 1 - d));
        }
    }
    return host::Image::imageWithPixels(side, side, std::move(rgba), host::ImageAlphaInfo::Last);
}

inline base::Ref<GXTexture2D> dotTexture(int side = 16) {
    auto texture = base::make<GXTexture2D>();
    EXPECT_TRUE(texture->initWithCGImage(dotImage(side).get(), kGXResolutionUnknown));
    return texture;
}

// "textureImageData" as a particle file holds it: Base64 of gzip'd image file bytes.
inline std::string embedded(const Bytes& fileBytes, int windowBits = 31) {
    return base::base64Encode(deflated(fileBytes, windowBits));
}

inline Bytes dotPNG(int side = 4) { return dotImage(side)->PNGRepresentation(); }

}  // namespace particletest
