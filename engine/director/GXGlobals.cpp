/*
 * Keeps both values in unsynchronised file-local variables; the factor is stored as given, the
 * unsigned count wraps.
 */
#include "engine/director/GXGlobals.h"

namespace {
float contentScale = 1.0f;
uint32_t draws = 0;
}  // namespace

float gxContentScaleFactor() { return contentScale; }
void gxSetContentScaleFactor(float factor) { contentScale = factor; }

uint32_t gxDrawCount() { return draws; }
void gxAddDraws(uint32_t n) { draws += n; }
void gxResetDrawCount() { draws = 0; }
