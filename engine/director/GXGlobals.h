// The engine's process-wide values: the content scale factor (pixels per point)
// and the count of GL draw calls. Main thread only. Owned by the process; the director sets the factor.
#pragma once

#include <cstdint>

// 1.0 until the director switches retina on.
float gxContentScaleFactor();
// Only the director calls this (through GXDirector::setContentScaleFactor).
void gxSetContentScaleFactor(float factor);

// Every engine GL draw call adds 1; the statistics display shows and resets it.
uint32_t gxDrawCount();
void gxAddDraws(uint32_t n = 1);
void gxResetDrawCount();
