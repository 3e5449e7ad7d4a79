// The contract of nodes whose blend function can be set (colour layers, particle systems).
// Main thread only. An interface; the node that implements it owns the value.
#pragma once

#include "engine/math/GXTypes.h"

class GXBlendProtocol {
public:
    virtual ~GXBlendProtocol() = default;
    // Source and destination factors as GL values.
    [[nodiscard]] virtual gxBlendFunc blendFunc() const = 0;
    virtual void setBlendFunc(gxBlendFunc blendFunc) = 0;
};
