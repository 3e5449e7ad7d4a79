// Outlines drawn straight away in one solid colour with a shared program (debug rectangles).
// Main thread with the director's GL context current; the program is process-wide, released by
// the director when it ends.
#pragma once

#include <cstdint>

#include "engine/math/GXTypes.h"

// The colour of the next outlines; white until set.
void setDrawColor(float r, float g, float b, float a);
// A line loop (closed) or strip through count points; fewer than 1 draws nothing.
void drawPolygonOutline(const gxVertex2F* points, int32_t count, bool closed);
// Takes the "ShaderPosition_uColor" program and its uniform locations on first use.
void ensureDrawShader();
// Forgets the program, so the next outline takes it again (from a new context's cache).
void releaseDrawShader();
