// Test helpers for TMX maps: tile GIDs encoded as a map's layer data, and a tileset picture.
// Any thread; plain functions.
#pragma once


#include <cstdint>
#include <string>
#include <vector>

#include "base/text/Base64.h"
#include "engine/support/testing/GXDeflateTesting.h"
#include "host/Image.h"

namespace gxtmxtest {

inline std::vector<uint8_t> littleEndian(const std::vector<uint32_t>& gids) {
    std::vector<uint8_t> bytes;
    for (const uint32_t gid : gids) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(gid >> shift));
    }
    return bytes;
}

using gxtest::deflated;

// A <data> element holding gids in the given encoding: "base64", "zlib", "gzip" or "csv".
inline std::string dataElement(const std::vector<uint32_t>& gids, const std::string& encoding) {
    if (encoding == "csv") {
        std::string text;
        for (size_t i = 0; i < gids.size(); ++i) text += (i ? "," : "") + std::to_string(gids[i]);
        return "<data encoding=\"csv\">\n" + text + "\n</data>";
    }
    const std::vector<uint8_t> raw = littleEndian(gids);
    if (encoding == "base64") return "<data encoding=\"base64\">\n  " + base::base64Encode(raw) + "\n</data>";
    const std::vector<uint8_t> packed = deflated(raw, encoding == "gzip" ? 31 : 15);
    return "<data encoding=\"base64\" compression=\"" + encoding + "\">" + base::base64Encode(packed) + "</data>";
}

// A 64 × 32 RGBA picture of two 32 × 32 tiles. Tile 0 has four quadrants, top-left red, top-right
// green, bottom-left blue, bottom-right yellow, so every flip and turn shows; tile 1 is grey with
// a white frame. Written as PNG to path.
inline bool writeTilesetPNG(const std::string& path) {
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t r = 0, g = 0, b = 0;
            if (x < 32) {
                const bool top = y < 16, left = x < 16;
                if (top && left) r = 220;
                else if (top) g = 200;
                else if (left) b = 220;
                else r = 230, g = 210;
            } else {
                const bool frame = x == 32 || x == 63 || y == 0 || y == 31;
                r = g = b = frame ? 255 : 110;
            }
            pixels.insert(pixels.end(), {r, g, b, 255});
        }
    }
    auto image = host::Image::imageWithPixels(64, 32, std::move(pixels), host::ImageAlphaInfo::Last);
    return image && image->writePNG(path);
}

}  // namespace gxtmxtest
