// Arithmetic and geometry on 2D points. Any thread; plain values.
#pragma once

#include "engine/math/CGGeometry.h"

constexpr CGPoint pointAdd(CGPoint a, CGPoint b) { return {a.x + b.x, a.y + b.y}; }
constexpr CGPoint pointSub(CGPoint a, CGPoint b) { return {a.x - b.x, a.y - b.y}; }
constexpr CGPoint pointNeg(CGPoint p) { return {-p.x, -p.y}; }
constexpr CGPoint pointMult(CGPoint p, float s) { return {p.x * s, p.y * s}; }
constexpr float pointDot(CGPoint a, CGPoint b) { return a.x * b.x + a.y * b.y; }
constexpr float pointCross(CGPoint a, CGPoint b) { return a.x * b.y - a.y * b.x; }

float lengthOfPoint(CGPoint p);
// The zero point gives non-finite components.
CGPoint normalizedPoint(CGPoint p);
// a × (1 − alpha) + b × alpha.
CGPoint interpolatePoints(CGPoint a, CGPoint b, float alpha);
// The bounds may come in either order.
float clampBetween(float value, float bound1, float bound2);
CGPoint clampPointBetween(CGPoint p, CGPoint corner1, CGPoint corner2);
// angle in radians, counter-clockwise.
CGPoint rotatePointAboutPivot(CGPoint p, CGPoint pivot, float angle);
// Where line A-B meets line C-D, as A + s(B − A) = C + t(D − C). False for a
// degenerate line (s and t untouched) or parallel distinct lines; coincident
// lines answer true with s and t left undivided.
bool intersectLines(CGPoint a, CGPoint b, CGPoint c, CGPoint d, float* s, float* t);
