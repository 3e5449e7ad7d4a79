/*
 * Builds the strip in two passes over a grid of pixels. The first enlarges each set dot of the
 * glyph table into a block in an ink mask; the second turns the mask into RGBA, white on ink and
 * black with falling alpha near it. The mask must be complete before the second pass, because a
 * pixel's rim depends on ink on all sides.
 */
#include "engine/director/GXStatsGlyphs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// 5 × 7 dots per glyph, one byte per row, bit 4 leftmost; in character-code order from '.'.
constexpr std::array<std::array<uint8_t, 7>, 12> kGlyphs{{
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C},  // .
    {0x01, 0x01, 0x02, 0x04, 0x08, 0x10, 0x10},  // /
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
}};

// In points: five dots of 2 after a left margin of 1 cover columns 1 to 10, leaving one free
// column on each side for the rim. Seven dots of 3 from row 6 end at row 26.
constexpr int kCellWidth = 12;
constexpr int kCellHeight = 32;
constexpr int kDotWidth = 2;
constexpr int kDotHeight = 3;
constexpr int kLeft = 1;
constexpr int kTop = 6;

}  // namespace

base::Ref<host::Image> gxStatsGlyphStrip(int scale) {
    // Zero and negative scales are treated as 1.
    scale = std::max(scale, 1);
    const int width = 256 * scale;
    const int height = 32 * scale;
    std::vector<uint8_t> ink(size_t(width) * height, 0);
    for (size_t g = 0; g < kGlyphs.size(); ++g) {
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (!(kGlyphs[g][row] & (0x10 >> col))) continue;
                // At scale 2, glyph 2 ("0"), row 0, column 1 gives x0 = (24 + 1 + 2) * 2 = 54 and
                // y0 = 6 * 2 = 12, a block 4 wide and 6 high.
                const int x0 = (int(g) * kCellWidth + kLeft + col * kDotWidth) * scale;
                const int y0 = (kTop + row * kDotHeight) * scale;
                for (int y = y0; y < y0 + kDotHeight * scale; ++y) {
                    std::fill_n(ink.begin() + y * width + x0, kDotWidth * scale, uint8_t{1});
                }
            }
        }
    }
    // White ink; a translucent black rim around it, fading with the distance.
    std::vector<uint8_t> rgba(size_t(width) * height * 4, 0);
    const int reach = scale;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
            if (ink[size_t(y) * width + x]) {
                p[0] = p[1] = p[2] = p[3] = 255;
                continue;
            }
            // One more than the reach means no ink was found, and the pixel stays transparent.
            int nearest = reach + 1;
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height || !ink[size_t(ny) * width + nx]) continue;
                    nearest = std::min(nearest, std::max(std::abs(dx), std::abs(dy)));
                }
            }
            // At scale 2, alpha is 200 beside the ink and 140 two pixels away; colour stays 0, as
            // premultiplied black needs.
            if (nearest <= reach) p[3] = uint8_t(200 - 60 * (nearest - 1));
        }
    }
    return host::Image::imageWithPixels(width, height, std::move(rgba), host::ImageAlphaInfo::PremultipliedLast);
}
