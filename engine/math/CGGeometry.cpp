/*
 * Holds the geometry functions that are not constexpr: the bounding box of a mapped rectangle, the
 * inverse and rotation of affine transforms, and the readers of geometry strings. The three
 * readers share numbersIn, which picks a fixed count of floats out of the text, and differ only in
 * how they lay them out.
 */
#include "engine/math/CGGeometry.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    const CGFloat left = CGRectGetMinX(r), right = CGRectGetMaxX(r);
    const CGFloat bottom = CGRectGetMinY(r), top = CGRectGetMaxY(r);
    const CGPoint corners[4] = {
        CGPointApplyAffineTransform({left, bottom}, t), CGPointApplyAffineTransform({right, bottom}, t),
        CGPointApplyAffineTransform({left, top}, t), CGPointApplyAffineTransform({right, top}, t)};
    // Starts from a real corner; starting from 0 would stretch the box to the origin. A quarter
    // turn of {{0, 0}, {2, 1}} gives about {{-1, 0}, {1, 2}}.
    CGFloat minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const CGPoint& p : corners) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {{minX, minY}, {maxX - minX, maxY - minY}};
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
    const CGFloat det = t.a * t.d - t.b * t.c;
    if (det == 0) return t;
    const CGFloat inv = 1 / det;
    // The translation is carried back through the inverted 2x2 part: scale 2 with tx 6 becomes
    // scale 0.5 with tx -3.
    return {t.d * inv,
            -t.b * inv,
            -t.c * inv,
            t.a * inv,
            (t.c * t.ty - t.d * t.tx) * inv,
            (t.b * t.tx - t.a * t.ty) * inv};
}

CGAffineTransform CGAffineTransformMakeRotation(CGFloat radians) {
    const CGFloat s = std::sin(radians), c = std::cos(radians);
    return {c, s, -s, c, 0, 0};
}

CGAffineTransform CGAffineTransformRotate(CGAffineTransform t, CGFloat radians) {
    return CGAffineTransformConcat(CGAffineTransformMakeRotation(radians), t);
}

namespace {

template <size_t N>
std::array<float, N> numbersIn(std::string_view text) {
    std::array<float, N> out{};
    // strtof needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    const char* p = s.c_str();
    for (size_t i = 0; i < N && *p;) {
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        if (end != p) {
            out[i++] = value;
            p = end;
        } else {
            // No number starts here, so skip one character, such as a brace.
            ++p;
        }
    }
    return out;
}

}  // namespace

CGPoint CGPointFromString(std::string_view text) {
    const auto n = numbersIn<2>(text);
    return {n[0], n[1]};
}

CGSize CGSizeFromString(std::string_view text) {
    const auto n = numbersIn<2>(text);
    return {n[0], n[1]};
}

CGRect CGRectFromString(std::string_view text) {
    const auto n = numbersIn<4>(text);
    return {{n[0], n[1]}, {n[2], n[3]}};
}
