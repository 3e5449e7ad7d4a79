#include "engine/gl/GXVertex.h"

#include <cmath>
#include <utility>

#include "engine/math/PointMath.h"

namespace {

CGPoint perpendicular(CGPoint p) { return {-p.y, p.x}; }

constexpr float k70Degrees = 1.2217305f;
constexpr float k170Degrees = 2.9670596f;

}  // namespace

void widenPolylineToStrip(const CGPoint* points, float stroke, gxVertex2F* out, uint32_t offset, uint32_t count) {
    const uint32_t n = offset + count;
    if (n <= 1) return;
    const float half = stroke * 0.5f;
    for (uint32_t i = offset; i < n; ++i) {
        const CGPoint p1 = points[i];
        CGPoint v;
        if (i == 0) {
            v = perpendicular(normalizedPoint(pointSub(p1, points[1])));
        } else if (i == n - 1) {
            v = perpendicular(normalizedPoint(pointSub(points[i - 1], p1)));
        } else {
            const CGPoint a = normalizedPoint(pointSub(points[i + 1], p1));
            const CGPoint b = normalizedPoint(pointSub(points[i - 1], p1));
            // Rounding can put the cosine a hair outside [-1, 1].
            const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, pointDot(a, b))));
            const CGPoint middle = normalizedPoint(interpolatePoints(a, b, 0.5f));
            if (angle < k70Degrees) {
                v = perpendicular(middle);
            } else if (angle < k170Degrees) {
                v = middle;
            } else {
                v = perpendicular(normalizedPoint(pointSub(points[i + 1], points[i - 1])));
            }
        }
        v = pointMult(v, half);
        out[2 * i] = {p1.x + v.x, p1.y + v.y};
        out[2 * i + 1] = {p1.x - v.x, p1.y - v.y};
    }
    for (uint32_t i = offset == 0 ? 0 : offset - 1; i + 1 < n; ++i) {
        const gxVertex2F q1 = out[2 * i], q2 = out[2 * i + 1], q3 = out[2 * i + 2], q4 = out[2 * i + 3];
        float t = 0;
        const bool crosses = linesIntersect(q1.x, q1.y, q4.x, q4.y, q2.x, q2.y, q3.x, q3.y, &t);
        if (!crosses || t < 0 || t > 1) std::swap(out[2 * i + 2], out[2 * i + 3]);
    }
}

bool linesIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float* t) {
    if ((ax == bx && ay == by) || (cx == dx && cy == dy)) return false;
    bx -= ax;
    by -= ay;
    cx -= ax;
    cy -= ay;
    dx -= ax;
    dy -= ay;
    const float dist = std::sqrt(bx * bx + by * by);
    const float cosine = bx / dist, sine = by / dist;
    const float cx2 = cx * cosine + cy * sine, cy2 = cy * cosine - cx * sine;
    const float dx2 = dx * cosine + dy * sine, dy2 = dy * cosine - dx * sine;
    if (cy2 == dy2) return false;
    *t = (dx2 + (cx2 - dx2) * dy2 / (dy2 - cy2)) / dist;
    return true;
}
