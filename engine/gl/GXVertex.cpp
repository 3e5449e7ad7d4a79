/*
 * Turns a polyline into the vertices of a triangle strip by pushing each point half a stroke to
 * either side. A first pass picks a sideways direction from the nearest distinct neighbours, and a
 * second pass uses linesIntersect to find segments whose two sides changed places and swaps them
 * back.
 */
#include "engine/gl/GXVertex.h"

#include <cmath>
#include <utility>

#include "engine/math/PointMath.h"

namespace {

CGPoint perpendicular(CGPoint p) { return {-p.y, p.x}; }

// Limits in radians for the angle between the directions to both neighbours, where 180 degrees
// means the line runs straight on.
constexpr float k70Degrees = 1.2217305f;
constexpr float k170Degrees = 2.9670596f;

}  // namespace

void widenPolylineToStrip(const CGPoint* points, float stroke, gxVertex2F* out, uint32_t offset, uint32_t count) {
    const uint32_t n = offset + count;
    if (n <= 1) return;
    const float half = stroke * 0.5f;
    for (uint32_t i = offset; i < n; ++i) {
        const CGPoint p1 = points[i];
        // The neighbours are the nearest points that stand elsewhere: a point given again (a streak
        // that records where it already is) has no direction towards its twin.
        const uint32_t none = n;
        // The search goes back to index 0, not to offset, so a partial update still sees the
        // points before it.
        uint32_t previous = i, next = i + 1;
        while (previous > 0 && points[previous - 1] == p1) --previous;
        previous = previous > 0 ? previous - 1 : none;
        while (next < n && points[next] == p1) ++next;
        if (next == n) next = none;
        CGPoint v{0, 0};
        if (previous == none && next == none) {
            // Every point stands here: no width to give.
        } else if (previous == none) {
            v = perpendicular(normalizedPoint(pointSub(p1, points[next])));
        } else if (next == none) {
            v = perpendicular(normalizedPoint(pointSub(points[previous], p1)));
        } else {
            const CGPoint a = normalizedPoint(pointSub(points[next], p1));
            const CGPoint b = normalizedPoint(pointSub(points[previous], p1));
            // Rounding can put the cosine a hair outside [-1, 1].
            const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, pointDot(a, b))));
            const CGPoint middle = normalizedPoint(interpolatePoints(a, b, 0.5f));
            // A sharp turn is widened across its bisector, a moderate one along it. Near 180
            // degrees the two directions almost cancel and their middle is unreliable, so the line
            // from previous to next gives the direction instead.
            if (angle < k70Degrees) {
                v = perpendicular(middle);
            } else if (angle < k170Degrees) {
                v = middle;
            } else {
                v = perpendicular(normalizedPoint(pointSub(points[next], points[previous])));
            }
        }
        v = pointMult(v, half);
        out[2 * i] = {p1.x + v.x, p1.y + v.y};
        out[2 * i + 1] = {p1.x - v.x, p1.y - v.y};
    }
    // Starts one pair early, because the segment joining the old vertices to the first new pair
    // can twist too.
    for (uint32_t i = offset == 0 ? 0 : offset - 1; i + 1 < n; ++i) {
        const gxVertex2F q1 = out[2 * i], q2 = out[2 * i + 1], q3 = out[2 * i + 2], q4 = out[2 * i + 3];
        float t = 0;
        // In an untwisted segment the diagonals q1-q4 and q2-q3 cross. A swap carries into the
        // next step, which compares against the corrected pair.
        const bool crosses = linesIntersect(q1.x, q1.y, q4.x, q4.y, q2.x, q2.y, q3.x, q3.y, &t);
        if (!crosses || t < 0 || t > 1) std::swap(out[2 * i + 2], out[2 * i + 3]);
    }
}

bool linesIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float* t) {
    if ((ax == bx && ay == by) || (cx == dx && cy == dy)) return false;
    // Moves A to the origin and then turns B onto the x axis, so t is where C-D crosses that axis,
    // divided by the length of A-B. For A(0,0), B(4,0), C(1,-1), D(1,1) the crossing is at x = 1
    // and t = 0.25. When the result is false, *t is left as it was.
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
