// Widening a polyline into a triangle strip, and where two lines cross. Any thread; plain functions.
#pragma once

#include <cstdint>

#include "engine/math/CGGeometry.h"
#include "engine/math/GXTypes.h"

// Writes vertices 2i and 2i + 1 (either side of point i, stroke apart) for i in
// offset .. offset + count − 1, then swaps pairs where the strip would twist. `out` holds at least
// 2 × (offset + count) vertices; nothing happens for fewer than two points in all. A point given
// again is widened towards the nearest points that stand elsewhere (where none does, to nothing).
void widenPolylineToStrip(const CGPoint* points, float stroke, gxVertex2F* out, uint32_t offset, uint32_t count);

// Whether line A-B meets line C-D; *t is where along A-B (0 at A, 1 at B). False for a degenerate
// or a parallel line.
bool linesIntersect(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, float* t);
