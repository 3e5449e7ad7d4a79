// A fading ribbon behind a moving point: each frame it may record the point, ages the recorded
// points, drops those whose life ran out and draws the rest widened into a textured strip whose
// opacity falls from full to nothing over the fade time. Main (GL) thread only; the texture is retained.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/GXTypes.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXNodeRGBA.h"
#include "engine/textures/GXTexture2D.h"

class GXMotionStreak : public GXNodeRGBA, public GXBlendProtocol {
public:
    // fade: seconds a point lives; minSeg: the least distance between recorded points (-1: a fifth
    // of the width); width: the ribbon's width in points.
    static base::Ref<GXMotionStreak> streakWithFade(float fade, float minSeg, float width, gxColor3B color,
                                                    const std::string& textureFilename);
    static base::Ref<GXMotionStreak> streakWithFade(float fade, float minSeg, float width, gxColor3B color,
                                                    GXTexture2D* texture);
    virtual bool initWithFade(float fade, float minSeg, float width, gxColor3B color,
                              const std::string& textureFilename);
    virtual bool initWithFade(float fade, float minSeg, float width, gxColor3B color, GXTexture2D* texture);

    // The point to record next; the node itself stays at (0, 0).
    void setPosition(CGPoint position) override;
    // Recolours the recorded points too (their alphas stay).
    void tintWithColor(gxColor3B color);
    // Forgets every point: the ribbon disappears at once.
    void reset();
    // Each point carries its own alpha: setting the opacity does nothing, and it reads 0.
    void setOpacity(uint8_t) override {}
    [[nodiscard]] uint8_t opacity() const override { return 0; }

    void update(float dt) override;
    void draw() override;

    [[nodiscard]] GXTexture2D* texture() const { return _texture.get(); }
    void setTexture(GXTexture2D* texture) { _texture = texture; }
    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    [[nodiscard]] bool isFastMode() const { return _fastMode; }
    void setFastMode(bool fast) { _fastMode = fast; }

    [[nodiscard]] uint32_t pointCount() const { return _nuPoints; }
    [[nodiscard]] uint32_t maxPoints() const { return _maxPoints; }
    [[nodiscard]] const std::vector<CGPoint>& points() const { return _pointVertexes; }
    // RGBA of the two vertices of each point.
    [[nodiscard]] const std::vector<uint8_t>& colors() const { return _colorPointer; }

private:
    base::Ref<GXTexture2D> _texture;
    CGPoint _positionR{0, 0};
    gxBlendFunc _blendFunc{0x0302, 0x0303};  // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    float _stroke = 0;
    float _fadeDelta = 0;
    float _minSeg = 0;
    uint32_t _maxPoints = 0;
    uint32_t _nuPoints = 0;
    uint32_t _previousNuPoints = 0;
    std::vector<CGPoint> _pointVertexes;
    std::vector<float> _pointState;
    std::vector<gxVertex2F> _vertices;
    std::vector<uint8_t> _colorPointer;
    std::vector<gxTex2F> _texCoords;
    bool _fastMode = true;
    bool _startingPositionInitialized = false;
};
