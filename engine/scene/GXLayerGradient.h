// A colour layer shaded linearly from a start colour (the layer's own) to an end colour along a
// direction vector. Main thread only. Owned like any node, by its parent.
#pragma once

#include <cstdint>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXLayerColor.h"

class GXLayerGradient : public GXLayerColor {
public:
    // Opaque black to opaque black, downwards.
    static base::Ref<GXLayerGradient> node();
    static base::Ref<GXLayerGradient> layerWithColor(gxColor4B start, gxColor4B end);
    static base::Ref<GXLayerGradient> layerWithColor(gxColor4B start, gxColor4B end, CGPoint vector);

    bool init() override;
    using GXLayerColor::initWithColor;
    // Downwards: the top shows start, the bottom end.
    bool initWithColor(gxColor4B start, gxColor4B end);
    // The alphas become the start and end opacities; the layer's own opacity is 255.
    bool initWithColor(gxColor4B start, gxColor4B end, CGPoint vector);

    [[nodiscard]] gxColor3B startColor() const { return color(); }
    void setStartColor(gxColor3B color) { setColor(color); }
    [[nodiscard]] gxColor3B endColor() const { return _endColor; }
    void setEndColor(gxColor3B color);
    [[nodiscard]] uint8_t startOpacity() const { return _startOpacity; }
    void setStartOpacity(uint8_t opacity);
    [[nodiscard]] uint8_t endOpacity() const { return _endOpacity; }
    void setEndOpacity(uint8_t opacity);
    [[nodiscard]] CGPoint vector() const { return _vector; }
    void setVector(CGPoint vector);
    // On: a diagonal vector still reaches the full colours at the corners.
    [[nodiscard]] bool compressedInterpolation() const { return _compressedInterpolation; }
    void setCompressedInterpolation(bool compressed);

    // A zero vector leaves the plain colour of the layer.
    void updateColor() override;

private:
    gxColor3B _endColor{0, 0, 0};
    uint8_t _startOpacity = 255;
    uint8_t _endOpacity = 255;
    CGPoint _vector{0, -1};
    bool _compressedInterpolation = true;
};
