// A node that shows part of a sprite chosen by a percentage: a sweep around a midpoint (radial) or a
// rectangle growing from a midpoint (bar). It draws its own few vertices taken from the sprite's
// quad with the sprite's texture and blend function. Main thread only; owned like any node.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gl/GXDrawNode.h"
#include "engine/scene/GXNodeRGBA.h"
#include "engine/textures/GXSprite.h"

enum GXProgressTimerType : int32_t {
    kGXProgressTimerTypeRadial = 0,
    kGXProgressTimerTypeBar = 1,
};

class GXProgressTimer : public GXNodeRGBA {
public:
    static base::Ref<GXProgressTimer> progressWithSprite(GXSprite* sprite);
    bool init() override { return initWithSprite(nullptr); }
    bool initWithSprite(GXSprite* sprite);

    [[nodiscard]] int32_t type() const { return _type; }
    // Any other type than radial and bar draws nothing.
    void setType(int32_t type);
    [[nodiscard]] float percentage() const { return _percentage; }
    // Clamped to [0, 100].
    void setPercentage(float percentage);
    [[nodiscard]] GXSprite* sprite() const { return _sprite.get(); }
    void setSprite(GXSprite* sprite);
    [[nodiscard]] bool reverseDirection() const { return _reverseDirection; }
    // Drops the vertices: nothing shows until the next change of percentage or type.
    void setReverseDirection(bool reverse);
    [[nodiscard]] CGPoint midpoint() const { return _midpoint; }
    // Clamped to the unit square; takes effect at the next update.
    void setMidpoint(CGPoint midpoint);
    [[nodiscard]] CGPoint barChangeRate() const { return _barChangeRate; }
    void setBarChangeRate(CGPoint rate) { _barChangeRate = rate; }
    [[nodiscard]] const gxV2F_C4B_T2F* vertexData() const { return _vertexData.empty() ? nullptr : _vertexData.data(); }
    [[nodiscard]] int32_t vertexDataCount() const { return int32_t(_vertexData.size()); }

    // The sprite's colour and opacity (black and 0 without a sprite).
    [[nodiscard]] gxColor3B color() const override;
    void setColor(gxColor3B color) override;
    [[nodiscard]] uint8_t opacity() const override;
    void setOpacity(uint8_t opacity) override;
    // A cascading parent's colour and opacity tint the sprite, which the vertices take their colour from.
    void updateDisplayedColor(gxColor3B parentColor) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;

    // Where a point of the unit square falls on the sprite's texture and quad.
    [[nodiscard]] gxTex2F textureCoordFromAlphaPoint(CGPoint alpha) const;
    [[nodiscard]] gxVertex2F vertexFromAlphaPoint(CGPoint alpha) const;
    // The unit square's corners clockwise from the top right (counter-clockwise from the top left
    // when reversed); (0, 0) past the fourth.
    [[nodiscard]] CGPoint boundaryTexCoord(int8_t index) const;

    void draw() override;

private:
    void updateProgress();
    void updateRadial();
    void updateBar();
    void updateColor();
    [[nodiscard]] gxV2F_C4B_T2F vertexAt(CGPoint alpha) const;

    int32_t _type = kGXProgressTimerTypeRadial;
    float _percentage = 0;
    base::Ref<GXSprite> _sprite;
    std::vector<gxV2F_C4B_T2F> _vertexData;
    CGPoint _midpoint{0.5f, 0.5f};
    CGPoint _barChangeRate{1, 1};
    bool _reverseDirection = false;
};
