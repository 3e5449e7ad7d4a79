/*
 * Each effect here rebuilds mesh vertices from the flat grid: update reads originalVertex, offsets
 * the result and hands it to setVertex, so displacements never pile up from one update to the
 * next. The initialisers run the base class first and store their own parameters only if that
 * succeeds, and copy builds a new action from the stored parameters. Wave-like effects turn time
 * into a sine phase and scale it by strength(), while the flips move four corners directly. The
 * lens ignores time and writes the mesh only while its dirty flag is set.
 */
#include "engine-extras/effects/GXWaves3D.h"

#include <cmath>
#include <cstdlib>

#include "base/value/Exception.h"
#include "engine/math/PointMath.h"

namespace {

constexpr float kPi = 3.1415927f;

// Every grid point of a W × H grid, edges included, column after column.
template <class F>
void forEachPoint(CGSize size, F&& f) {
    // Fractions of the size are dropped. A 1 × 1 grid gives four points, in the order (0,0),
    // (0,1), (1,0), (1,1).
    const auto w = int(size.width), h = int(size.height);
    for (int i = 0; i <= w; ++i)
        for (int j = 0; j <= h; ++j) f(CGPoint{float(i), float(j)});
}

}  // namespace

int32_t gxShakeOffset(int32_t range) {
    // Also keeps the modulo below from dividing by zero.
    if (range < 1) return 0;
    // With range 3, a draw of 7 gives 7 % 6 - 3 = -2. The 64-bit arithmetic keeps the doubling
    // from overflowing for large ranges.
    return int32_t(int64_t(rand()) % (int64_t(range) * 2) - range);
}

// GXWaves3D

base::Ref<GXWaves3D> GXWaves3D::actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude) {
    return made<GXWaves3D>(duration, size, waves, amplitude);
}

bool GXWaves3D::initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    _waves = waves;
    initAmplitude(amplitude);
    return true;
}

base::Ref<GXAction> GXWaves3D::copy() const { return actionWithDuration(_duration, _gridSize, _waves, _amplitude); }

void GXWaves3D::update(float time) {
    forEachPoint(_gridSize, [&](CGPoint p) {
        gxVertex3F v = originalVertex(p);
        // As time goes from 0 to 1 the phase runs through _waves full cycles; two waves at time
        // 0.25 are half a cycle in. The x + y term delays or advances points along the diagonal,
        // repeating about every 628 units of x + y.
        v.z += sinf(time * kPi * float(_waves) * 2 + (v.y + v.x) * 0.01f) * strength();
        setVertex(p, v);
    });
}

// GXFlipX3D, GXFlipY3D

base::Ref<GXFlipX3D> GXFlipX3D::actionWithDuration(float duration) { return made<GXFlipX3D>(duration); }

// Goes straight to the grid action with a fixed size, because update addresses exactly the four
// corners (0,0) to (1,1).
bool GXFlipX3D::initWithDuration(float duration) { return GXGridAction::initWithDuration(duration, CGSize{1, 1}); }

bool GXFlipX3D::initWithSize(CGSize size, float duration) {
    // GXFlipY3D inherits this check, so it raises under the same name.
    if (size.width != 1 || size.height != 1) base::Exception::raise("FlipX3D", "Grid size must be (1,1)");
    return GXGridAction::initWithDuration(duration, size);
}

base::Ref<GXAction> GXFlipX3D::copy() const {
    auto a = base::make<GXFlipX3D>();
    return a->initWithSize(_gridSize, _duration) ? a : nullptr;
}

// The two sides swap places: the low side travels from 0 to x while the high side travels from x
// to 0, and opposite z offsets tilt the picture on the way. For a width of 400 at time 0.5, dx is
// about 117 and dz is 100, so the sides stand at about 117 and 283.
void GXFlipX3D::update(float time) {
    const float angle = kPi * time;
    const float mz = sinf(angle);
    const float mx = cosf(angle / 2);
    const gxVertex3F p = originalVertex({1, 1}), q = originalVertex({0, 0});
    CGPoint a{0, 0}, b{0, 1}, c{1, 0}, d{1, 1};
    float x = p.x;
    // When column 0 has the larger x, the columns trade roles, so a and b are always the low side
    // and x is the larger coordinate.
    if (!(p.x > q.x)) a = {1, 0}, b = {1, 1}, c = {0, 0}, d = {0, 1}, x = q.x;
    const float dx = x - x * mx;
    const float dz = fabsf(floorf(x * mz / 4));
    for (CGPoint pos : {a, b}) {
        gxVertex3F v = originalVertex(pos);
        // Assigned rather than added: the low side is taken to start at x = 0.
        v.x = dx;
        v.z += dz;
        setVertex(pos, v);
    }
    for (CGPoint pos : {c, d}) {
        gxVertex3F v = originalVertex(pos);
        v.x -= dx;
        v.z -= dz;
        setVertex(pos, v);
    }
}

base::Ref<GXFlipY3D> GXFlipY3D::actionWithDuration(float duration) { return made<GXFlipY3D>(duration); }

// Overridden so that copying yields a vertical flip and not the inherited GXFlipX3D.
base::Ref<GXAction> GXFlipY3D::copy() const {
    auto a = base::make<GXFlipY3D>();
    return a->initWithSize(_gridSize, _duration) ? a : nullptr;
}

// The same motion as GXFlipX3D::update, applied to rows. For a height of 300 at time 0.5, dy is
// about 88 and dz is 75.
void GXFlipY3D::update(float time) {
    const float my = cosf(kPi * time / 2);
    const float mz = sinf(kPi * time);
    const float y0 = originalVertex({1, 1}).y, y1 = originalVertex({0, 0}).y;
    CGPoint a{0, 0}, b{0, 1}, c{1, 0}, d{1, 1};
    float y = y0;
    // When row 0 has the larger y, the rows are swapped within each column, so a and c are the low
    // side that gets dy assigned.
    if (!(y0 > y1)) a = {0, 1}, b = {0, 0}, c = {1, 1}, d = {1, 0}, y = y1;
    const float dy = y - y * my;
    const float dz = fabsf(floorf(y * mz / 4));
    gxVertex3F va = originalVertex(a), vb = originalVertex(b), vc = originalVertex(c), vd = originalVertex(d);
    va.y = dy, va.z += dz;
    vc.y = dy, vc.z += dz;
    vb.y -= dy, vb.z -= dz;
    vd.y -= dy, vd.z -= dz;
    setVertex(a, va);
    setVertex(b, vb);
    setVertex(c, vc);
    setVertex(d, vd);
}

// GXLens3D

base::Ref<GXLens3D> GXLens3D::actionWithDuration(float duration, CGSize size, CGPoint position, float radius) {
    return made<GXLens3D>(duration, size, position, radius);
}

bool GXLens3D::initWithDuration(float duration, CGSize size, CGPoint position, float radius) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    _position = CGPoint{-1, -1};
    setPosition(position);
    _radius = radius;
    _lensEffect = 0.7f;
    // Set explicitly because setPosition returns early when the requested position equals the (-1,
    // -1) placed above.
    _dirty = true;
    return true;
}

base::Ref<GXAction> GXLens3D::copy() const { return actionWithDuration(_duration, _gridSize, _position, _radius); }

void GXLens3D::startWithTarget(base::Object* target) {
    GXGrid3DAction::startWithTarget(target);
    // Each start may lay down a fresh, flat grid (a repeat starts the lens again): compute it anew.
    _dirty = true;
}

void GXLens3D::setPosition(CGPoint position) {
    // An unchanged position keeps the mesh already computed.
    if (position.x == _position.x && position.y == _position.y) return;
    _position = position;
    _dirty = true;
}

void GXLens3D::update(float) {
    if (!_dirty) return;
    forEachPoint(_gridSize, [&](CGPoint p) {
        gxVertex3F v = originalVertex(p);
        const CGPoint vect = pointSub(_position, CGPoint{v.x, v.y});
        const float r = lengthOfPoint(vect);
        // Besides bounding the lens, this keeps the division below away from a zero radius, since
        // r is never negative. Points outside are still written flat, which clears the lift left
        // by an earlier position.
        if (r < _radius) {
            float q = (_radius - r) / _radius;
            if (q == 0) q = 0.001f;
            // This is q raised to _lensEffect, times the radius; the floor on q avoids the
            // logarithm of zero. With radius 100, r = 50 and effect 0.7, newR is about 61.6 and
            // the lift about 43.
            const float newR = expf(logf(q) * _lensEffect) * _radius;
            // A point exactly at the centre has no direction to normalise, so its z is left alone.
            if (lengthOfPoint(vect) > 0) {
                const CGPoint lifted = pointMult(normalizedPoint(vect), newR);
                v.z += lengthOfPoint(lifted) * _lensEffect;
            }
        }
        setVertex(p, v);
    });
    _dirty = false;
}

// GXRipple3D

base::Ref<GXRipple3D> GXRipple3D::actionWithDuration(float duration, CGSize size, CGPoint position, float radius,
                                                     uint32_t waves, float amplitude) {
    return made<GXRipple3D>(duration, size, position, radius, waves, amplitude);
}

bool GXRipple3D::initWithDuration(float duration, CGSize size, CGPoint position, float radius, uint32_t waves,
                                  float amplitude) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    setPosition(position);
    _radius = radius;
    _waves = waves;
    initAmplitude(amplitude);
    return true;
}

base::Ref<GXAction> GXRipple3D::copy() const {
    return actionWithDuration(_duration, _gridSize, _position, _radius, _waves, _amplitude);
}

void GXRipple3D::update(float time) {
    forEachPoint(_gridSize, [&](CGPoint p) {
        gxVertex3F v = originalVertex(p);
        const float r = lengthOfPoint(pointSub(_position, CGPoint{v.x, v.y}));
        if (r < _radius) {
            const float inner = _radius - r;
            // The square makes the rings die out smoothly: halfway to the radius only a quarter of
            // the strength remains. The phase below grows towards the centre, so crests travel
            // outwards.
            const float rate = powf(inner / _radius, 2);
            v.z += sinf(time * kPi * float(_waves) * 2 + inner * 0.1f) * strength() * rate;
        }
        setVertex(p, v);
    });
}

// GXShaky3D

base::Ref<GXShaky3D> GXShaky3D::actionWithDuration(float duration, CGSize size, int32_t range, bool shakeZ) {
    return made<GXShaky3D>(duration, size, range, shakeZ);
}

bool GXShaky3D::initWithDuration(float duration, CGSize size, int32_t range, bool shakeZ) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

base::Ref<GXAction> GXShaky3D::copy() const { return actionWithDuration(_duration, _gridSize, _randrange, _shakeZ); }

// Time is unused: each call draws new offsets from the C generator, two per point or three with
// _shakeZ, around the flat position, so the mesh jitters without drifting.
void GXShaky3D::update(float) {
    forEachPoint(_gridSize, [&](CGPoint p) {
        gxVertex3F v = originalVertex(p);
        v.x += float(gxShakeOffset(_randrange));
        v.y += float(gxShakeOffset(_randrange));
        if (_shakeZ) v.z += float(gxShakeOffset(_randrange));
        setVertex(p, v);
    });
}

// GXLiquid

base::Ref<GXLiquid> GXLiquid::actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude) {
    return made<GXLiquid>(duration, size, waves, amplitude);
}

bool GXLiquid::initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    _waves = waves;
    initAmplitude(amplitude);
    return true;
}

base::Ref<GXAction> GXLiquid::copy() const { return actionWithDuration(_duration, _gridSize, _waves, _amplitude); }

void GXLiquid::update(float time) {
    const auto w = int(_gridSize.width), h = int(_gridSize.height);
    // Starting at 1 and stopping before w and h leaves the border unwritten. A grid only one tile
    // wide or high has no inner points, so nothing moves.
    for (int i = 1; i < w; ++i) {
        for (int j = 1; j < h; ++j) {
            const CGPoint p{float(i), float(j)};
            gxVertex3F v = originalVertex(p);
            const float phase = time * kPi * float(_waves) * 2;
            const float x = v.x, y = v.y;
            v.x = x + sinf(phase + x * 0.01f) * strength();
            v.y = y + sinf(phase + y * 0.01f) * strength();
            setVertex(p, v);
        }
    }
}

// GXWaves

base::Ref<GXWaves> GXWaves::actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude,
                                               bool horizontal, bool vertical) {
    return made<GXWaves>(duration, size, waves, amplitude, horizontal, vertical);
}

bool GXWaves::initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude, bool horizontal,
                               bool vertical) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    _waves = waves;
    initAmplitude(amplitude);
    _horizontal = horizontal;
    _vertical = vertical;
    return true;
}

base::Ref<GXAction> GXWaves::copy() const {
    return actionWithDuration(_duration, _gridSize, _waves, _amplitude, _horizontal, _vertical);
}

void GXWaves::update(float time) {
    const float phase = time * kPi * float(_waves) * 2;
    forEachPoint(_gridSize, [&](CGPoint p) {
        gxVertex3F v = originalVertex(p);
        if (_vertical) v.x += sinf(phase + v.y * 0.01f) * strength();
        // Order matters when both flags are set: v.x has already been shifted by the line above,
        // so the sideways wave feeds into this phase.
        if (_horizontal) v.y += sinf(phase + v.x * 0.01f) * strength();
        setVertex(p, v);
    });
}

// GXTwirl

base::Ref<GXTwirl> GXTwirl::actionWithDuration(float duration, CGSize size, CGPoint position, uint32_t twirls,
                                               float amplitude) {
    return made<GXTwirl>(duration, size, position, twirls, amplitude);
}

bool GXTwirl::initWithDuration(float duration, CGSize size, CGPoint position, uint32_t twirls, float amplitude) {
    if (!GXGrid3DAction::initWithDuration(duration, size)) return false;
    setPosition(position);
    _twirls = twirls;
    initAmplitude(amplitude);
    return true;
}

base::Ref<GXAction> GXTwirl::copy() const {
    return actionWithDuration(_duration, _gridSize, _position, _twirls, _amplitude);
}

void GXTwirl::update(float time) {
    const CGPoint c = _position;
    forEachPoint(_gridSize, [&](CGPoint p) {
        gxVertex3F v = originalVertex(p);
        // Measured in grid steps from the middle of the grid, whereas the rotation below turns
        // about _position in vertex units. Moving _position therefore shifts the pivot but not
        // where the twist is weakest.
        const CGPoint avg{p.x - _gridSize.width / 2, p.y - _gridSize.height / 2};
        const float r = lengthOfPoint(avg);
        // The quarter-turn offset makes the cosine start near zero, so the mesh begins flat. On a
        // 10 × 10 grid a corner has r of about 7.07; with one twirl at time 0.25 the angle is
        // about -0.71 times strength().
        const float a = r * cosf(1.5707964f + time * kPi * float(_twirls) * 2) * 0.1f * strength();
        const float dx = v.x - c.x, dy = v.y - c.y;
        // A plain rotation by a about c, which keeps each point's distance from c. Both lines use
        // dx and dy saved beforehand, so the new x does not disturb y.
        v.x = c.x + sinf(a) * dy + cosf(a) * dx;
        v.y = c.y + cosf(a) * dy - sinf(a) * dx;
        setVertex(p, v);
    });
}
