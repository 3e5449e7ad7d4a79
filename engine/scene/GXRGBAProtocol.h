// The contract of nodes with a colour and an opacity that can cascade from parent to children: the
// real values set on a node and the displayed ones it draws with. Main thread only. An interface;
// the node that implements it owns its values.
#pragma once

#include <cstdint>

#include "engine/math/GXTypes.h"

class GXRGBAProtocol {
public:
    virtual ~GXRGBAProtocol() = default;

    virtual void setColor(gxColor3B color) = 0;
    [[nodiscard]] virtual gxColor3B color() const = 0;
    [[nodiscard]] virtual gxColor3B displayedColor() const = 0;
    [[nodiscard]] virtual bool isCascadeColorEnabled() const = 0;
    virtual void setCascadeColorEnabled(bool enabled) = 0;
    // The parent's displayed colour arrives here; the node tints its own by it.
    virtual void updateDisplayedColor(gxColor3B parentColor) = 0;

    virtual void setOpacity(uint8_t opacity) = 0;
    [[nodiscard]] virtual uint8_t opacity() const = 0;
    [[nodiscard]] virtual uint8_t displayedOpacity() const = 0;
    [[nodiscard]] virtual bool isCascadeOpacityEnabled() const = 0;
    virtual void setCascadeOpacityEnabled(bool enabled) = 0;
    virtual void updateDisplayedOpacity(uint8_t parentOpacity) = 0;

    // Optional: nodes whose texture has premultiplied alpha multiply their colour by the opacity.
    virtual void setOpacityModifyRGB(bool) {}
    [[nodiscard]] virtual bool doesOpacityModifyRGB() const { return false; }
};
