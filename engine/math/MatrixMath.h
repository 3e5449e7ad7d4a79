// 4×4 column-major matrix and 3/4-vector routines for transforms and projections.
// Any thread; plain values. Routines write their output first and return it;
// the output may be one of the inputs.
#pragma once

#include "engine/math/CGGeometry.h"

// Element (row r, column c) is mat[r + 4c]; mat[12..14] hold the translation.
struct mxMat4 {
    float mat[16] = {};
};

struct mxVec3 {
    float x = 0, y = 0, z = 0;
};

struct mxVec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

mxMat4* mat4Identity(mxMat4* out);
mxMat4* mat4Assign(mxMat4* out, const mxMat4* in);
// out = a × b.
mxMat4* mat4Multiply(mxMat4* out, const mxMat4* a, const mxMat4* b);
mxMat4* mat4Translation(mxMat4* out, float x, float y, float z);
mxMat4* mat4OrthographicProjection(mxMat4* out, float left, float right, float bottom, float top, float nearVal,
                                   float farVal);
// fovY in degrees. Null, with out untouched, when far − near, sin(fovY/2) or aspect is 0.
mxMat4* mat4Perspective(mxMat4* out, float fovY, float aspect, float zNear, float zFar);
mxMat4* mat4LookAt(mxMat4* out, const mxVec3* eye, const mxVec3* center, const mxVec3* up);
// Null, with out untouched, when m is singular.
mxMat4* mat4Inverse(mxMat4* out, const mxMat4* m);

mxVec3* vec3Fill(mxVec3* out, float x, float y, float z);
float vec3Length(const mxVec3* v);
// The zero vector yields non-finite components.
mxVec3* vec3Normalize(mxVec3* out, const mxVec3* in);
mxVec3* vec3Cross(mxVec3* out, const mxVec3* a, const mxVec3* b);
mxVec3* vec3Subtract(mxVec3* out, const mxVec3* a, const mxVec3* b);
mxVec3* vec3Assign(mxVec3* out, const mxVec3* in);
// v as (x, y, z, 1) times m, divided by the resulting w.
mxVec3* vec3TransformCoord(mxVec3* out, const mxVec3* v, const mxMat4* m);
mxVec4* fillVector4(mxVec4* out, float x, float y, float z, float w);
// out = m × v.
mxVec4* transformVector4(mxVec4* out, const mxVec4* v, const mxMat4* m);

constexpr float squareOf(float x) { return x * x; }
// Uses 0.017453, not π/180 to full precision: results depend on it.
constexpr float degreesToRadians(float degrees) { return degrees * 0.017453f; }
constexpr float maxOfFloats(float a, float b) { return a > b ? a : b; }

#if defined(__GNUC__)
// A matrix's columns as 4-float vectors, for products that keep them in registers.
using mxColumn = float __attribute__((vector_size(16)));

struct mxColumns {
    mxColumn c0, c1, c2, c3;
};

[[gnu::always_inline]] inline mxColumns columnsOf(const mxMat4& m) {
    mxColumns c;
    __builtin_memcpy(&c.c0, &m.mat[0], sizeof c.c0);
    __builtin_memcpy(&c.c1, &m.mat[4], sizeof c.c1);
    __builtin_memcpy(&c.c2, &m.mat[8], sizeof c.c2);
    __builtin_memcpy(&c.c3, &m.mat[12], sizeof c.c3);
    return c;
}
#endif

// a, b, c, d into the upper-left 2×2, tx, ty into the translation, z scale 1.
mxMat4* affineToMat4(const CGAffineTransform* t, mxMat4* out);
// out = m × (t as affineToMat4 makes it, with z as the z translation): the same values as the full
// product for finite input, with a quarter of its multiplications. out may be m. Inline: every
// node's visit makes one.
inline mxMat4* mat4MultiplyAffine(mxMat4* out, const mxMat4* m, const CGAffineTransform* t, float z) {
    // The columns of t are (a, b, 0, 0), (c, d, 0, 0), (0, 0, 1, 0) and (tx, ty, z, 1); the terms
    // with a zero factor drop out and the sums keep the full product's order.
#if defined(__GNUC__)
    // A column of m at a time, held in registers until all four are written (out may be m).
    const auto splat = [](float x) { return mxColumn{x, x, x, x}; };
    const auto [c0, c1, c2, c3] = columnsOf(*m);
    const mxColumn p0 = c0 * splat(t->a) + c1 * splat(t->b);
    const mxColumn p1 = c0 * splat(t->c) + c1 * splat(t->d);
    const mxColumn p3 = c0 * splat(t->tx) + c1 * splat(t->ty) + c2 * splat(z) + c3;
    __builtin_memcpy(&out->mat[0], &p0, sizeof p0);
    __builtin_memcpy(&out->mat[4], &p1, sizeof p1);
    __builtin_memcpy(&out->mat[8], &c2, sizeof c2);
    __builtin_memcpy(&out->mat[12], &p3, sizeof p3);
#else
    const float* a = m->mat;
    mxMat4 product;
    float* p = product.mat;
    for (int row = 0; row < 4; ++row) {
        p[row] = a[row] * t->a + a[row + 4] * t->b;
        p[row + 4] = a[row] * t->c + a[row + 4] * t->d;
        p[row + 8] = a[row + 8];
        p[row + 12] = a[row] * t->tx + a[row + 4] * t->ty + a[row + 8] * z + a[row + 12];
    }
    *out = product;
#endif
    return out;
}
