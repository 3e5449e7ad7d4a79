// Points, sizes, rectangles and affine transforms of the host layer, in points unless a name says
// pixels. Plain values; any thread.
#pragma once

#include <algorithm>
#include <cmath>

namespace host {

struct Point {
    float x = 0;
    float y = 0;
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    float width = 0;
    float height = 0;
    friend constexpr bool operator==(Size, Size) = default;
};

struct Rect {
    Point origin;
    Size size;
    friend constexpr bool operator==(Rect, Rect) = default;

    [[nodiscard]] constexpr float minX() const { return origin.x; }
    [[nodiscard]] constexpr float minY() const { return origin.y; }
    [[nodiscard]] constexpr float maxX() const { return origin.x + size.width; }
    [[nodiscard]] constexpr float maxY() const { return origin.y + size.height; }
    [[nodiscard]] constexpr bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // The minimum edges are inside, the maximum edges outside.
    [[nodiscard]] constexpr bool contains(Point p) const {
        return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.width && p.y < origin.y + size.height;
    }
    // The smallest rectangle holding both; an empty rectangle adds nothing.
    [[nodiscard]] Rect unionWith(const Rect& o) const {
        if (o.isEmpty()) return *this;
        if (isEmpty()) return o;
        const float x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        return {{x0, y0}, {std::max(maxX(), o.maxX()) - x0, std::max(maxY(), o.maxY()) - y0}};
    }
    // The common part; empty (zero size) when they do not meet.
    [[nodiscard]] Rect intersection(const Rect& o) const {
        const float x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        const float x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        if (x1 <= x0 || y1 <= y0) return {};
        return {{x0, y0}, {x1 - x0, y1 - y0}};
    }
    [[nodiscard]] constexpr Rect insetBy(float dx, float dy) const {
        return {{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
    }
};

// x' = a·x + c·y + tx, y' = b·x + d·y + ty, as the platform writes it.
struct AffineTransform {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend constexpr bool operator==(AffineTransform, AffineTransform) = default;

    [[nodiscard]] static constexpr AffineTransform identity() { return {}; }
    [[nodiscard]] static constexpr AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
    [[nodiscard]] static constexpr AffineTransform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Angle in radians, positive turning x towards y (clockwise on a screen whose y points down).
    [[nodiscard]] static AffineTransform rotation(float angle) {
        const float s = std::sin(angle), co = std::cos(angle);
        return {co, s, -s, co, 0, 0};
    }
    [[nodiscard]] constexpr bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform, then t.
    [[nodiscard]] constexpr AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c,          a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d,          tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // False for a transform that flattens the plane (a scale of 0 on an axis).
    [[nodiscard]] bool isInvertible() const { return std::fabs(a * d - b * c) >= 1e-12f; }
    // The inverse; the transform itself when it cannot be inverted.
    [[nodiscard]] AffineTransform inverted() const {
        const float det = a * d - b * c;
        if (!isInvertible()) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    [[nodiscard]] constexpr Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    [[nodiscard]] Rect apply(const Rect& r) const {
        const Point p[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                            apply(Point{r.maxX(), r.maxY()})};
        float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return {{x0, y0}, {x1 - x0, y1 - y0}};
    }
};

// Distances in from each edge of a rectangle.
struct EdgeInsets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
    friend constexpr bool operator==(EdgeInsets, EdgeInsets) = default;

    // The rectangle moved in by the insets.
    [[nodiscard]] constexpr Rect apply(const Rect& r) const {
        return {{r.origin.x + left, r.origin.y + top}, {r.size.width - left - right, r.size.height - top - bottom}};
    }
};

}  // namespace host
