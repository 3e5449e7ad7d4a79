// Points, sizes and rectangles of the host layer, in points unless a name says pixels.
// Plain values; any thread.
#pragma once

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

    // The minimum edges are inside, the maximum edges outside.
    [[nodiscard]] constexpr bool contains(Point p) const {
        return p.x >= origin.x && p.y >= origin.y && p.x < origin.x + size.width && p.y < origin.y + size.height;
    }
};

// Distances in from each edge of a rectangle.
struct EdgeInsets {
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
    friend constexpr bool operator==(EdgeInsets, EdgeInsets) = default;
};

}  // namespace host
