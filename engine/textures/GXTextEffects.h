// Turns a grey text mask into coloured text with an outline and a soft drop shadow (premultiplied
// RGBA). Any thread; plain functions over caller-owned buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/GXTypes.h"

struct gxTextEffects {
    gxColor3B fill{0, 0, 0};
    bool stroke = false;
    gxColor3B strokeColor{0, 0, 0};
    float strokeWidth = 0;  // pixels, centred on the glyph outline
    bool shadow = false;
    float shadowDx = 0;  // pixels, right
    float shadowDy = 0;  // pixels, up
    float shadowBlur = 0;
};

// ink: one coverage byte per pixel, w × h, top row first. Returns w × h premultiplied RGBA.
std::vector<uint8_t> gxColorTextPixels(const std::vector<uint8_t>& ink, uint32_t w, uint32_t h,
                                       const gxTextEffects& effects);
