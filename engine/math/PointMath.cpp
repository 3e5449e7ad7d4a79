#include "engine/math/PointMath.h"

#include <cmath>

float lengthOfPoint(CGPoint p) { return std::sqrt(pointDot(p, p)); }

CGPoint normalizedPoint(CGPoint p) { return pointMult(p, 1.0f / lengthOfPoint(p)); }

CGPoint interpolatePoints(CGPoint a, CGPoint b, float alpha) {
    return pointAdd(pointMult(a, 1.0f - alpha), pointMult(b, alpha));
}

float clampBetween(float value, float bound1, float bound2) {
    const float lo = bound1 < bound2 ? bound1 : bound2;
    const float hi = bound1 < bound2 ? bound2 : bound1;
    if (value < lo) return lo;
    if (value < hi) return value;
    return hi;
}

CGPoint clampPointBetween(CGPoint p, CGPoint corner1, CGPoint corner2) {
    return {clampBetween(p.x, corner1.x, corner2.x), clampBetween(p.y, corner1.y, corner2.y)};
}

CGPoint rotatePointAboutPivot(CGPoint p, CGPoint pivot, float angle) {
    const CGPoint d = pointSub(p, pivot);
    const float c = std::cos(angle), s = std::sin(angle);
    return {d.x * c - d.y * s + pivot.x, d.x * s + d.y * c + pivot.y};
}

bool intersectLines(CGPoint a, CGPoint b, CGPoint c, CGPoint d, float* s, float* t) {
    if ((a.x == b.x && a.y == b.y) || (c.x == d.x && c.y == d.y)) return false;
    const CGPoint ba = pointSub(b, a), dc = pointSub(d, c), ac = pointSub(a, c);
    const float denominator = dc.y * ba.x - dc.x * ba.y;
    *s = dc.x * ac.y - dc.y * ac.x;
    *t = ba.x * ac.y - ba.y * ac.x;
    if (denominator == 0) return *s == 0 || *t == 0;
    *s /= denominator;
    *t /= denominator;
    return true;
}
