#include "engine/math/CGGeometry.h"

#include <algorithm>

CGRect CGRectApplyAffineTransform(CGRect r, CGAffineTransform t) {
    const CGFloat left = CGRectGetMinX(r), right = CGRectGetMaxX(r);
    const CGFloat bottom = CGRectGetMinY(r), top = CGRectGetMaxY(r);
    const CGPoint corners[4] = {
        CGPointApplyAffineTransform({left, bottom}, t), CGPointApplyAffineTransform({right, bottom}, t),
        CGPointApplyAffineTransform({left, top}, t), CGPointApplyAffineTransform({right, top}, t)};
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
