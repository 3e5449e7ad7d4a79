// A layer that fills its content size with one colour (a colour per corner, so subclasses can
// shade it), drawn with the "ShaderPositionColor" program. Main thread only; draws on the
// director's GL context. Owned like any node, by its parent.
#pragma once

#include "base/core/Ref.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXLayerRGBA.h"

class GXLayerColor : public GXLayerRGBA, public GXBlendProtocol {
public:
    // Transparent black over the whole window.
    static base::Ref<GXLayerColor> node();
    // width and height in points.
    static base::Ref<GXLayerColor> layerWithColor(gxColor4B color, float width, float height);
    static base::Ref<GXLayerColor> layerWithColor(gxColor4B color);

    bool init() override;
    // The colour's alpha becomes the layer's opacity.
    bool initWithColor(gxColor4B color, float width, float height);
    bool initWithColor(gxColor4B color);

    // The corners follow the new size.
    void setContentSize(CGSize size) override;
    void changeWidth(float width, float height);
    void changeWidth(float width);
    void changeHeight(float height);

    // Real and displayed colour or opacity, then the corners.
    void setColor(gxColor3B color) override;
    void setOpacity(uint8_t opacity) override;
    // Corner colours from the displayed colour and opacity. A cascade from the parent changes the
    // displayed values only; the corners follow at the next call.
    virtual void updateColor();

    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override { _blendFunc = blendFunc; }

    // Corners in the order (0, 0), (w, 0), (0, h), (w, h), in points.
    [[nodiscard]] const gxVertex2F* squareVertices() const { return _squareVertices; }
    [[nodiscard]] const gxColor4F* squareColors() const { return _squareColors; }

    void draw() override;

protected:
    gxVertex2F _squareVertices[4];
    gxColor4F _squareColors[4];
    gxBlendFunc _blendFunc{0x0302, 0x0303};  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
};
