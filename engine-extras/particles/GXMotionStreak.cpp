/*
 * Keeps the ribbon in parallel arrays indexed by point, oldest first, with two vertices per point.
 * setPosition only stores the place to record; update ages and compacts the points, then may
 * append one and widen it, and draw sends the arrays as one triangle strip. Init sizes the arrays
 * for the longest ribbon and nothing grows them later, so update stops appending when they are
 * full. Only the first _nuPoints entries count.
 */
#include "engine-extras/particles/GXMotionStreak.h"

#include <GLES2/gl2.h>

#include <cmath>

#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/gl/GXVertex.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// A ribbon longer than this many points is refused (a fade of about five hours at 60 frames a second).
constexpr double kMaxStreakPoints = 1 << 20;

float squaredDistance(CGPoint a, CGPoint b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

}  // namespace

base::Ref<GXMotionStreak> GXMotionStreak::streakWithFade(float fade, float minSeg, float width, gxColor3B color,
                                                         const std::string& textureFilename) {
    auto s = base::make<GXMotionStreak>();
    return s->initWithFade(fade, minSeg, width, color, textureFilename) ? s : nullptr;
}

base::Ref<GXMotionStreak> GXMotionStreak::streakWithFade(float fade, float minSeg, float width, gxColor3B color,
                                                         GXTexture2D* texture) {
    auto s = base::make<GXMotionStreak>();
    return s->initWithFade(fade, minSeg, width, color, texture) ? s : nullptr;
}

bool GXMotionStreak::initWithFade(float fade, float minSeg, float width, gxColor3B color,
                                  const std::string& textureFilename) {
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(textureFilename);
    return initWithFade(fade, minSeg, width, color, texture.get());
}

// The negated test also refuses a NaN fade, and the upper bound keeps the later conversion to
// uint32_t in range.
bool GXMotionStreak::initWithFade(float fade, float minSeg, float width, gxColor3B color, GXTexture2D* texture) {
    // The capacity follows from the fade time: a fade that is not a positive time has none.
    if (!(fade > 0) || double(fade) * 60 + 2 > kMaxStreakPoints) return false;
    if (!GXNodeRGBA::init()) return false;
    // The override of setPosition never moves the node, so the base version is what puts it at the
    // origin.
    GXNode::setPosition(CGPoint{0, 0});
    setAnchorPoint(CGPoint{0, 0});
    setIgnoreAnchorPointForPosition(true);
    _positionR = CGPoint{0, 0};
    _startingPositionInitialized = false;
    _fastMode = true;
    // Stored squared, to match squaredDistance: with minSeg -1 and a width of 10 the segment is 2
    // and _minSeg is 4.
    const float segment = minSeg == -1 ? width / 5 : minSeg;
    _minSeg = segment * segment;
    _stroke = width;
    // A point's life runs from 1 down to 0, so this is the share lost per second: a fade of 2
    // gives 0.5.
    _fadeDelta = 1 / fade;
    // A fade of 1 gives 62 places: one point per frame at 60 frames a second, and two to spare.
    _maxPoints = uint32_t(fade * 60) + 2;
    _nuPoints = _previousNuPoints = 0;
    _pointVertexes.assign(_maxPoints, CGPoint{0, 0});
    _pointState.assign(_maxPoints, 0);
    _vertices.assign(size_t(_maxPoints) * 2, gxVertex2F{0, 0});
    _colorPointer.assign(size_t(_maxPoints) * 8, 0);
    _texCoords.assign(size_t(_maxPoints) * 2, gxTex2F{0, 0});
    _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    _texture = texture;
    setColor(color);
    scheduleUpdate();
    return true;
}

void GXMotionStreak::setPosition(CGPoint position) {
    _startingPositionInitialized = true;
    _positionR = position;
}

void GXMotionStreak::tintWithColor(gxColor3B color) {
    setColor(color);
    for (uint32_t i = 0; i < _nuPoints * 2; ++i) {
        _colorPointer[i * 4] = color.r;
        _colorPointer[i * 4 + 1] = color.g;
        _colorPointer[i * 4 + 2] = color.b;
    }
}

// The arrays keep their old contents, which no longer count. The start stays known, so the next
// update records the current position again.
void GXMotionStreak::reset() { _nuPoints = 0; }

void GXMotionStreak::update(float dt) {
    if (!_startingPositionInitialized) return;

    // Age the points; drop the expired ones and close the gaps, oldest first.
    const float delta = dt * _fadeDelta;
    uint32_t mov = 0;
    for (uint32_t i = 0; i < _nuPoints; ++i) {
        _pointState[i] -= delta;
        if (_pointState[i] <= 0) {
            ++mov;
            continue;
        }
        // n never exceeds i, so a copy overwrites only places already read. If points 0 and 1 of
        // five expire, mov is 2 and points 2, 3 and 4 land at 0, 1 and 2.
        const uint32_t n = i - mov;
        if (mov > 0) {
            _pointState[n] = _pointState[i];
            _pointVertexes[n] = _pointVertexes[i];
            _vertices[n * 2] = _vertices[i * 2];
            _vertices[n * 2 + 1] = _vertices[i * 2 + 1];
            for (int k = 0; k < 8; ++k) _colorPointer[n * 8 + k] = _colorPointer[i * 8 + k];
        }
        const auto alpha = uint8_t(_pointState[n] * 255);
        _colorPointer[n * 8 + 3] = alpha;
        _colorPointer[n * 8 + 7] = alpha;
    }
    _nuPoints -= mov;

    // Record the point unless it lies too close to the last ones.
    bool append = true;
    if (_nuPoints >= _maxPoints) {
        append = false;
    } else if (_nuPoints > 0) {
        const bool nearLast = squaredDistance(_pointVertexes[_nuPoints - 1], _positionR) < _minSeg;
        // The squared limit is doubled, so the second-last point must be about 1.41 segments away:
        // for a segment of 2 the squared limits are 4 and 8.
        const bool nearSecondLast =
            _nuPoints > 1 && squaredDistance(_pointVertexes[_nuPoints - 2], _positionR) < _minSeg * 2;
        append = !nearLast && !nearSecondLast;
    }
    if (append) {
        const uint32_t n = _nuPoints;
        _pointVertexes[n] = _positionR;
        _pointState[n] = 1;
        const gxColor3B c = displayedColor();
        const uint8_t rgba[4] = {c.r, c.g, c.b, 255};
        for (int k = 0; k < 8; ++k) _colorPointer[n * 8 + k] = rgba[k % 4];
        if (_fastMode) {
            // A lone point has no direction to widen across, so the first is widened together with
            // the second. After that only the new point is passed on, and the older edges stay as
            // they were.
            if (n > 1) {
                widenPolylineToStrip(_pointVertexes.data(), _stroke, _vertices.data(), n, 1);
            } else if (n == 1) {
                widenPolylineToStrip(_pointVertexes.data(), _stroke, _vertices.data(), 0, 2);
            }
        }
        ++_nuPoints;
    }
    if (!_fastMode) widenPolylineToStrip(_pointVertexes.data(), _stroke, _vertices.data(), 0, _nuPoints);

    // The coordinates depend only on index and count, so they still hold when one point expires as
    // another arrives. Four points get 0, 0.25, 0.5 and 0.75 along the ribbon.
    if (_nuPoints > 0 && _nuPoints != _previousNuPoints) {
        const float texDelta = 1.0f / float(_nuPoints);
        for (uint32_t i = 0; i < _nuPoints; ++i) {
            _texCoords[i * 2] = gxTex2F{0, texDelta * float(i)};
            _texCoords[i * 2 + 1] = gxTex2F{1, texDelta * float(i)};
        }
        _previousNuPoints = _nuPoints;
    }
}

void GXMotionStreak::draw() {
    // One point makes no segment, and in fast mode its vertices may not have been computed yet.
    if (_nuPoints <= 1) return;
    GXGLProgram* program = shaderProgram();
    if (!program) return;
    glStateEnableServerState(0);
    glStateEnableVertexAttribs(kGXVertexAttribFlag_PosColorTex);
    program->use();
    program->setUniformsForBuiltins();
    glStateBlendFunc(_blendFunc.src, _blendFunc.dst);
    glStateBindTexture(_texture ? _texture->name() : 0);
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, _vertices.data());
    glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, _texCoords.data());
    glVertexAttribPointer(kGXVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, 0, _colorPointer.data());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(_nuPoints * 2));
    gxAddDraws(1);
}
