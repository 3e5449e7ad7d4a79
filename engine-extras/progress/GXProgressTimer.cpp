#include "engine-extras/progress/GXProgressTimer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstddef>
#include <limits>

#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/PointMath.h"
#include "engine/textures/GXTexture2D.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
// The unit square's corners packed two bits each: clockwise from the top right.
constexpr uint8_t kCorners = 0x4B;

CGPoint lerp(CGPoint min, CGPoint max, CGPoint alpha) {
    return {min.x * (1 - alpha.x) + max.x * alpha.x, min.y * (1 - alpha.y) + max.y * alpha.y};
}

}  // namespace

base::Ref<GXProgressTimer> GXProgressTimer::progressWithSprite(GXSprite* sprite) {
    auto timer = base::make<GXProgressTimer>();
    return timer->initWithSprite(sprite) ? timer : nullptr;
}

bool GXProgressTimer::initWithSprite(GXSprite* sprite) {
    if (!GXNodeRGBA::init()) return false;
    _percentage = 0;
    _vertexData.clear();
    setAnchorPoint(CGPoint{0.5f, 0.5f});
    _type = kGXProgressTimerTypeRadial;
    _reverseDirection = false;
    setMidpoint(CGPoint{0.5f, 0.5f});
    setBarChangeRate(CGPoint{1, 1});
    setSprite(sprite);
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    return true;
}

void GXProgressTimer::setSprite(GXSprite* sprite) {
    if (_sprite.get() == sprite) return;
    _sprite = sprite;
    setContentSize(sprite ? sprite->contentSize() : CGSizeZero);
    _vertexData.clear();
}

void GXProgressTimer::setPercentage(float percentage) {
    if (_percentage == percentage) return;
    _percentage = clampBetween(percentage, 0, 100);
    updateProgress();
}

void GXProgressTimer::setType(int32_t type) {
    if (type == _type) return;
    _vertexData.clear();
    _type = type;
    updateProgress();
}

void GXProgressTimer::setReverseDirection(bool reverse) {
    if (reverse == _reverseDirection) return;
    _reverseDirection = reverse;
    _vertexData.clear();
}

void GXProgressTimer::setMidpoint(CGPoint midpoint) {
    _midpoint = clampPointBetween(midpoint, CGPoint{0, 0}, CGPoint{1, 1});
}

gxColor3B GXProgressTimer::color() const { return _sprite ? _sprite->color() : gxColor3B{0, 0, 0}; }

// The sprite has no parent to pull a cascading share from: with the timer's cascade on, it takes the
// timer's parent's, as a node's own value does when set.
void GXProgressTimer::setColor(gxColor3B color) {
    if (_sprite) {
        _sprite->setColor(color);
        if (_cascadeColorEnabled) _sprite->updateDisplayedColor(parentCascadedColor());
    }
    updateColor();
}

uint8_t GXProgressTimer::opacity() const { return _sprite ? _sprite->opacity() : 0; }

void GXProgressTimer::setOpacity(uint8_t opacity) {
    if (_sprite) {
        _sprite->setOpacity(opacity);
        if (_cascadeOpacityEnabled) _sprite->updateDisplayedOpacity(parentCascadedOpacity());
    }
    updateColor();
}

void GXProgressTimer::updateDisplayedColor(gxColor3B parentColor) {
    GXNodeRGBA::updateDisplayedColor(parentColor);
    if (_sprite) _sprite->updateDisplayedColor(parentColor);
    updateColor();
}

void GXProgressTimer::updateDisplayedOpacity(uint8_t parentOpacity) {
    GXNodeRGBA::updateDisplayedOpacity(parentOpacity);
    if (_sprite) _sprite->updateDisplayedOpacity(parentOpacity);
    updateColor();
}

gxTex2F GXProgressTimer::textureCoordFromAlphaPoint(CGPoint alpha) const {
    if (!_sprite) return {};
    const gxV3F_C4B_T2F_Quad quad = _sprite->quad();
    const CGPoint min{quad.bl.texCoords.u, quad.bl.texCoords.v};
    const CGPoint max{quad.tr.texCoords.u, quad.tr.texCoords.v};
    // A rotated frame lies on its side in the texture.
    if (_sprite->textureRectRotated()) alpha = CGPoint{alpha.y, alpha.x};
    const CGPoint p = lerp(min, max, alpha);
    return {p.x, p.y};
}

gxVertex2F GXProgressTimer::vertexFromAlphaPoint(CGPoint alpha) const {
    if (!_sprite) return {};
    const gxV3F_C4B_T2F_Quad quad = _sprite->quad();
    const CGPoint p = lerp(CGPoint{quad.bl.vertices.x, quad.bl.vertices.y},
                           CGPoint{quad.tr.vertices.x, quad.tr.vertices.y}, alpha);
    return {p.x, p.y};
}

CGPoint GXProgressTimer::boundaryTexCoord(int8_t index) const {
    if (index < 0 || index > 3) return CGPointZero;
    auto bit = [](int n) { return float((kCorners >> n) & 1); };
    if (_reverseDirection) return CGPoint{bit(7 - 2 * index), bit(7 - (2 * index + 1))};
    return CGPoint{bit(2 * index + 1), bit(2 * index)};
}

gxV2F_C4B_T2F GXProgressTimer::vertexAt(CGPoint alpha) const {
    gxV2F_C4B_T2F v;
    v.vertices = vertexFromAlphaPoint(alpha);
    v.texCoords = textureCoordFromAlphaPoint(alpha);
    return v;
}

void GXProgressTimer::updateProgress() {
    if (_type == kGXProgressTimerTypeRadial) {
        updateRadial();
    } else if (_type == kGXProgressTimerTypeBar) {
        updateBar();
    }
}

void GXProgressTimer::updateColor() {
    if (!_sprite || _vertexData.empty()) return;
    const gxColor4B color = _sprite->quad().tl.colors;
    for (gxV2F_C4B_T2F& v : _vertexData) v.colors = color;
}

void GXProgressTimer::updateRadial() {
    if (!_sprite) return;
    const float alpha = _percentage / 100;
    const float angle = kTwoPi * (_reverseDirection ? alpha : 1 - alpha);
    const CGPoint topMid{_midpoint.x, 1};
    // The ray turns from straight up: from a point above the midpoint, which a midpoint on the top
    // edge would be itself, giving the ray no direction.
    const CGPoint percentagePt = rotatePointAboutPivot(CGPoint{_midpoint.x, _midpoint.y + 1}, _midpoint, angle);

    int index = 0;
    CGPoint hit = topMid;
    if (alpha == 1) {
        index = 4;
    } else if (alpha != 0) {
        // The edge the ray from the midpoint crosses first; the top edge is split at the midpoint.
        // Corner 0 is the top right going clockwise and the top left going backwards, so the split
        // lies 1 - x along the top edge from it one way and x the other. A midpoint on an edge (or a
        // corner) lies on that edge's line, at t = 0: that is where the ray leaves only when it crosses
        // no edge ahead of it (it points out of the sprite at once), and edges are then taken as
        // segments, since the lines of the others are crossed beside the sprite.
        constexpr float kOnEdge = 1e-4f;
        const float split = _reverseDirection ? _midpoint.x : 1 - _midpoint.x;
        float minT = std::numeric_limits<float>::max();
        int firstAtOnce = -1, lastAtOnce = -1;
        for (int i = 0; i <= 4; ++i) {
            CGPoint a = boundaryTexCoord(int8_t(i % 4));
            CGPoint b = boundaryTexCoord(int8_t((i + 3) % 4));
            if (i == 0) b = interpolatePoints(a, b, split);
            if (i == 4) a = interpolatePoints(a, b, split);
            float s = 0, t = 0;
            if (!intersectLines(a, b, _midpoint, percentagePt, &s, &t)) continue;
            if ((i == 0 || i == 4) && !(s >= 0 && s <= 1)) continue;
            if (!(s >= -kOnEdge && s <= 1 + kOnEdge)) continue;
            if (t > 0 && t < minT) {
                minT = t;
                index = i;
            } else if (t == 0) {
                if (firstAtOnce < 0) firstAtOnce = i;
                lastAtOnce = i;
            }
        }
        if (minT < std::numeric_limits<float>::max()) {
            hit = pointAdd(_midpoint, pointMult(pointSub(percentagePt, _midpoint), minT));
        } else {
            // The sweep ends at the midpoint: where the walk round the edges from the top middle
            // passes it. A midpoint on the top edge is passed at the start and again at the end: a
            // sweep that points out before reaching the sprite shows nothing of it, one past it all.
            index = std::max(alpha < 0.5f ? firstAtOnce : lastAtOnce, 0);
            hit = _midpoint;
        }
    }

    // All of them every time: with the same corners passed, the midpoint or the sprite's quad may
    // have moved since, and a fan kept from then would join an old centre to the new hit.
    const size_t count = size_t(index + 3);
    _vertexData.resize(count);
    _vertexData[0] = vertexAt(_midpoint);
    _vertexData[1] = vertexAt(topMid);
    for (int i = 0; i < index; ++i) _vertexData[size_t(i + 2)] = vertexAt(boundaryTexCoord(int8_t(i)));
    _vertexData[count - 1] = vertexAt(hit);
    updateColor();
}

void GXProgressTimer::updateBar() {
    if (!_sprite) return;
    const float alpha = _percentage / 100;
    const CGPoint offset = pointMult(
        CGPoint{(1 - _barChangeRate.x) + alpha * _barChangeRate.x, (1 - _barChangeRate.y) + alpha * _barChangeRate.y},
        0.5f);
    CGPoint min = pointSub(_midpoint, offset);
    CGPoint max = pointAdd(_midpoint, offset);
    // A bar reaching past an edge is shifted back inside, keeping its size.
    auto fit = [](float& lo, float& hi) {
        if (lo < 0) {
            hi += -lo;
            lo = 0;
        }
        if (hi > 1) {
            lo -= hi - 1;
            hi = 1;
        }
    };
    fit(min.x, max.x);
    fit(min.y, max.y);

    if (!_reverseDirection) {
        _vertexData.resize(4);
        _vertexData[0] = vertexAt(CGPoint{min.x, max.y});
        _vertexData[1] = vertexAt(CGPoint{min.x, min.y});
        _vertexData[2] = vertexAt(CGPoint{max.x, max.y});
        _vertexData[3] = vertexAt(CGPoint{max.x, min.y});
    } else {
        // The sprite outside the bar: from the left edge to the bar, and from the bar to the right edge.
        // The edges are written every time too: the sprite's quad may have changed since.
        _vertexData.resize(8);
        _vertexData[0] = vertexAt(CGPoint{0, 1});
        _vertexData[1] = vertexAt(CGPoint{0, 0});
        _vertexData[6] = vertexAt(CGPoint{1, 1});
        _vertexData[7] = vertexAt(CGPoint{1, 0});
        _vertexData[2] = vertexAt(CGPoint{min.x, max.y});
        _vertexData[3] = vertexAt(CGPoint{min.x, min.y});
        _vertexData[4] = vertexAt(CGPoint{max.x, max.y});
        _vertexData[5] = vertexAt(CGPoint{max.x, min.y});
    }
    updateColor();
}

void GXProgressTimer::draw() {
    GXGLProgram* program = shaderProgram();
    if (_vertexData.empty() || !_sprite || !program) return;
    program->use();
    program->setUniformsForBuiltins();
    const gxBlendFunc blend = _sprite->blendFunc();
    glStateBlendFunc(blend.src, blend.dst);
    glStateEnableVertexAttribs(kGXVertexAttribFlag_PosColorTex);
    glStateBindTexture(_sprite->texture() ? _sprite->texture()->name() : 0);

    constexpr GLsizei stride = sizeof(gxV2F_C4B_T2F);
    const auto* base = reinterpret_cast<const uint8_t*>(_vertexData.data());
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(gxV2F_C4B_T2F, vertices));
    glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(gxV2F_C4B_T2F, texCoords));
    glVertexAttribPointer(kGXVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(gxV2F_C4B_T2F, colors));
    const auto count = GLsizei(_vertexData.size());
    if (_type == kGXProgressTimerTypeRadial) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, count);
        gxAddDraws(1);
    } else if (!_reverseDirection) {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
        gxAddDraws(1);
    } else {
        glDrawArrays(GL_TRIANGLE_STRIP, 0, count / 2);
        glDrawArrays(GL_TRIANGLE_STRIP, 4, count / 2);
        gxAddDraws(2);
    }
}
