// The glyph strip of the statistics display: ".", "/" and "0"-"9" in cells of 12 × 32 points,
// white with a dark soft edge on transparent, drawn at run time. Any thread; returns a new image.
#pragma once

#include "base/core/Ref.h"
#include "host/Image.h"

// 256 × 32 pixels at scale 1, 512 × 64 at scale 2 (premultiplied RGBA).
base::Ref<host::Image> gxStatsGlyphStrip(int scale);
