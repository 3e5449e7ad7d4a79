/*
 * Shades a colour layer by giving each corner its own mix of a start and an end colour, which GL
 * then interpolates across the rectangle. The start colour is the layer's own colour; the rest of
 * the gradient's state is kept here. The setters store a value and rerun updateColor, which
 * derives the corner weights from the vector's direction, not its length. Drawing is inherited.
 */
#include "engine/scene/GXLayerGradient.h"

#include <cmath>

#include "engine/math/PointMath.h"

base::Ref<GXLayerGradient> GXLayerGradient::node() {
    auto layer = base::make<GXLayerGradient>();
    if (!layer->init()) return nullptr;
    return layer;
}

base::Ref<GXLayerGradient> GXLayerGradient::layerWithColor(gxColor4B start, gxColor4B end) {
    auto layer = base::make<GXLayerGradient>();
    if (!layer->initWithColor(start, end)) return nullptr;
    return layer;
}

base::Ref<GXLayerGradient> GXLayerGradient::layerWithColor(gxColor4B start, gxColor4B end, CGPoint vector) {
    auto layer = base::make<GXLayerGradient>();
    if (!layer->initWithColor(start, end, vector)) return nullptr;
    return layer;
}

bool GXLayerGradient::init() { return initWithColor(gxColor4B{0, 0, 0, 255}, gxColor4B{0, 0, 0, 255}); }

bool GXLayerGradient::initWithColor(gxColor4B start, gxColor4B end) {
    return initWithColor(start, end, CGPoint{0, -1});
}

bool GXLayerGradient::initWithColor(gxColor4B start, gxColor4B end, CGPoint vector) {
    // Set before the colour layer's initialiser, whose updateColor reads them.
    _endColor = gxColor3B{end.r, end.g, end.b};
    _endOpacity = end.a;
    _startOpacity = start.a;
    _vector = vector;
    _compressedInterpolation = true;
    // This alpha becomes the layer's own opacity, which scales both ends. Passing start.a would
    // count it twice at the start and fade the end as well.
    return GXLayerColor::initWithColor(gxColor4B{start.r, start.g, start.b, 255});
}

void GXLayerGradient::setEndColor(gxColor3B color) {
    _endColor = color;
    updateColor();
}

void GXLayerGradient::setStartOpacity(uint8_t opacity) {
    _startOpacity = opacity;
    updateColor();
}

void GXLayerGradient::setEndOpacity(uint8_t opacity) {
    _endOpacity = opacity;
    updateColor();
}

void GXLayerGradient::setVector(CGPoint vector) {
    _vector = vector;
    updateColor();
}

void GXLayerGradient::setCompressedInterpolation(bool compressed) {
    _compressedInterpolation = compressed;
    updateColor();
}

void GXLayerGradient::updateColor() {
    GXLayerColor::updateColor();
    const float h = lengthOfPoint(_vector);
    // The base call has filled the corners with the plain colour, which stays for a zero vector;
    // going on would divide by zero.
    if (h == 0) return;

    constexpr float c = 1.4142135f;  // √2
    constexpr float twoC = 2.828427f;
    CGPoint u{_vector.x / h, _vector.y / h};
    if (_compressedInterpolation) {
        // Stretches the unit vector until |x| + |y| = √2, so that the weights below span 0 to 1.
        // For (1, 0) it becomes (√2, 0) with weights 1, 0, 1, 0; for (1, 1) they are 1, 0.5, 0.5,
        // 0. Without this step (1, 0) reaches only about 0.854 and 0.146.
        const float k = c / (std::fabs(u.x) + std::fabs(u.y));
        u = CGPoint{u.x * k, u.y * k};
    }

    const float opacity = _displayedOpacity / 255.0f;
    const gxColor4F start{_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                          _startOpacity * opacity / 255.0f};
    const gxColor4F end{_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                        _endOpacity * opacity / 255.0f};
    // Weight of the start colour at each corner: (0, 0), (w, 0), (0, h), (w, h).
    const float weights[4] = {(c + u.x + u.y) / twoC, (c - u.x + u.y) / twoC, (c + u.x - u.y) / twoC,
                              (c - u.x - u.y) / twoC};
    for (int i = 0; i < 4; ++i) {
        const float w = weights[i];
        // Weight 1 gives the start colour and 0 the end. The default vector (0, -1) gives 0, 0, 1,
        // 1: end along the bottom, start along the top.
        _squareColors[i] = gxColor4F{end.r + (start.r - end.r) * w, end.g + (start.g - end.g) * w,
                                     end.b + (start.b - end.b) * w, end.a + (start.a - end.a) * w};
    }
}
