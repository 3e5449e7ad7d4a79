// The engine's shared colour, vertex, texture-coordinate, quad and blend records.
// Any thread; plain values laid out as GL reads them.
#pragma once

#include <cstdint>

struct gxColor3B {
    uint8_t r = 0, g = 0, b = 0;
    friend constexpr bool operator==(const gxColor3B&, const gxColor3B&) = default;
};

struct gxColor4B {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const gxColor4B&, const gxColor4B&) = default;
};

// Components 0..1.
struct gxColor4F {
    float r = 0, g = 0, b = 0, a = 0;
    friend constexpr bool operator==(const gxColor4F&, const gxColor4F&) = default;
};

struct gxVertex2F {
    float x = 0, y = 0;
    friend constexpr bool operator==(const gxVertex2F&, const gxVertex2F&) = default;
};

struct gxVertex3F {
    float x = 0, y = 0, z = 0;
    friend constexpr bool operator==(const gxVertex3F&, const gxVertex3F&) = default;
};

struct gxTex2F {
    float u = 0, v = 0;
    friend constexpr bool operator==(const gxTex2F&, const gxTex2F&) = default;
};

// One vertex of a textured quad: position, colour, texture coordinates.
struct gxV3F_C4B_T2F {
    gxVertex3F vertices;
    gxColor4B colors;
    gxTex2F texCoords;
    friend constexpr bool operator==(const gxV3F_C4B_T2F&, const gxV3F_C4B_T2F&) = default;
};

// The unit of the texture atlas: top-left, bottom-left, top-right, bottom-right.
struct gxV3F_C4B_T2F_Quad {
    gxV3F_C4B_T2F tl, bl, tr, br;
    friend constexpr bool operator==(const gxV3F_C4B_T2F_Quad&, const gxV3F_C4B_T2F_Quad&) = default;
};

// GL blend factors (GLenum values) of a node's source and destination.
struct gxBlendFunc {
    uint32_t src = 0, dst = 0;
    friend constexpr bool operator==(const gxBlendFunc&, const gxBlendFunc&) = default;
};

static_assert(sizeof(gxV3F_C4B_T2F) == 24, "vertex records are read by GL with a fixed stride");
static_assert(sizeof(gxV3F_C4B_T2F_Quad) == 96);
