// Colour and opacity values as bytes, for the actions and the draw node. Any thread; a plain function.
#pragma once

#include <cstdint>

namespace gx::detail {

// value truncated to a byte, held at 0 or 255 past either end: an ease that overshoots (back,
// elastic) takes a fade or a tint beyond its ends, and a caller may give a colour outside 0..1,
// where a plain conversion is undefined and in practice wraps round to the other end.
inline uint8_t byteWithin(float value) {
    if (!(value > 0.0f)) return 0;  // NaN too
    if (value >= 255.0f) return 255;
    return static_cast<uint8_t>(value);
}

}  // namespace gx::detail
