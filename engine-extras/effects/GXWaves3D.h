// Effects that bend the continuous mesh of a GXGrid3D: waves, flips about the vertical and
// horizontal axes, a lens, a ripple, shaking, liquid, 2D waves and a twirl. Each update reads the
// flat mesh and writes the moved one. Main thread only; the node is borrowed.
#pragma once

#include <cstdint>

#include "engine-extras/effects/GXGridAction.h"

// A mesh effect whose strength the amplitude wrappers can ramp.
using GXGrid3DAmplitudeAction = GXAmplitudeAction<GXGrid3DAction>;

// Waves running diagonally through the mesh in z.
class GXWaves3D : public GXGrid3DAmplitudeAction {
public:
    static base::Ref<GXWaves3D> actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXWaves3D> actionWithWaves(uint32_t waves, float amplitude, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, waves, amplitude);
    }
    bool initWithWaves(uint32_t waves, float amplitude, CGSize grid, float duration) {
        return initWithDuration(duration, grid, waves, amplitude);
    }

private:
    uint32_t _waves = 0;
};

// Turns the picture over about its vertical axis; the grid is always 1 × 1.
class GXFlipX3D : public GXGrid3DAction {
public:
    static base::Ref<GXFlipX3D> actionWithDuration(float duration);
    bool initWithDuration(float duration) override;
    // Raises base::Exception "FlipX3D" for any size but (1, 1).
    virtual bool initWithSize(CGSize size, float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
};

// Turns the picture over about its horizontal axis.
class GXFlipY3D : public GXFlipX3D {
public:
    static base::Ref<GXFlipY3D> actionWithDuration(float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
};

// A lens that lifts the mesh around a point (grid units: the pixels of the grid's texture). It
// computes the mesh once per position.
class GXLens3D : public GXGrid3DAction {
public:
    static base::Ref<GXLens3D> actionWithDuration(float duration, CGSize size, CGPoint position, float radius);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, CGPoint position, float radius);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

    [[nodiscard]] CGPoint position() const { return _position; }
    // A new position makes the next update compute the mesh again.
    void setPosition(CGPoint position);
    [[nodiscard]] float lensEffect() const { return _lensEffect; }
    void setLensEffect(float effect) { _lensEffect = effect; }

    // Older names.
    static base::Ref<GXLens3D> actionWithPosition(CGPoint position, float radius, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, position, radius);
    }
    bool initWithPosition(CGPoint position, float radius, CGSize grid, float duration) {
        return initWithDuration(duration, grid, position, radius);
    }

private:
    CGPoint _position{0, 0};
    float _radius = 0;
    float _lensEffect = 0.7f;
    bool _dirty = true;
};

// Rings spreading from a point, fading towards the radius.
class GXRipple3D : public GXGrid3DAmplitudeAction {
public:
    static base::Ref<GXRipple3D> actionWithDuration(float duration, CGSize size, CGPoint position, float radius,
                                                    uint32_t waves, float amplitude);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, CGPoint position, float radius, uint32_t waves,
                                  float amplitude);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    [[nodiscard]] CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }

    // Older names.
    static base::Ref<GXRipple3D> actionWithPosition(CGPoint position, float radius, uint32_t waves, float amplitude,
                                                    CGSize grid, float duration) {
        return actionWithDuration(duration, grid, position, radius, waves, amplitude);
    }
    bool initWithPosition(CGPoint position, float radius, uint32_t waves, float amplitude, CGSize grid,
                          float duration) {
        return initWithDuration(duration, grid, position, radius, waves, amplitude);
    }

private:
    CGPoint _position{0, 0};
    float _radius = 0;
    uint32_t _waves = 0;
};

// Every grid point shaken by whole offsets in −range..range−1 each update (none for a range below 1).
class GXShaky3D : public GXGrid3DAction {
public:
    static base::Ref<GXShaky3D> actionWithDuration(float duration, CGSize size, int32_t range, bool shakeZ);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, int32_t range, bool shakeZ);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXShaky3D> actionWithRange(int32_t range, bool shakeZ, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, range, shakeZ);
    }
    bool initWithRange(int32_t range, bool shakeZ, CGSize grid, float duration) {
        return initWithDuration(duration, grid, range, shakeZ);
    }

private:
    int32_t _randrange = 0;
    bool _shakeZ = false;
};

// The inner grid points sway in x and y; the edges stay.
class GXLiquid : public GXGrid3DAmplitudeAction {
public:
    static base::Ref<GXLiquid> actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXLiquid> actionWithWaves(uint32_t waves, float amplitude, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, waves, amplitude);
    }
    bool initWithWaves(uint32_t waves, float amplitude, CGSize grid, float duration) {
        return initWithDuration(duration, grid, waves, amplitude);
    }

private:
    uint32_t _waves = 0;
};

// Waves in the picture's plane: vertical ones move x, horizontal ones move y.
class GXWaves : public GXGrid3DAmplitudeAction {
public:
    static base::Ref<GXWaves> actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude,
                                                 bool horizontal, bool vertical);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude, bool horizontal,
                                  bool vertical);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXWaves> actionWithWaves(uint32_t waves, float amplitude, bool horizontal, bool vertical,
                                              CGSize grid, float duration) {
        return actionWithDuration(duration, grid, waves, amplitude, horizontal, vertical);
    }
    bool initWithWaves(uint32_t waves, float amplitude, bool horizontal, bool vertical, CGSize grid, float duration) {
        return initWithDuration(duration, grid, waves, amplitude, horizontal, vertical);
    }

private:
    uint32_t _waves = 0;
    bool _vertical = false;
    bool _horizontal = false;
};

// The mesh twisted about a point, more the further a grid point lies from the grid's middle.
class GXTwirl : public GXGrid3DAmplitudeAction {
public:
    static base::Ref<GXTwirl> actionWithDuration(float duration, CGSize size, CGPoint position, uint32_t twirls,
                                                 float amplitude);
    using GXGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, CGPoint position, uint32_t twirls, float amplitude);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    [[nodiscard]] CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }

    // Older names.
    static base::Ref<GXTwirl> actionWithPosition(CGPoint position, uint32_t twirls, float amplitude, CGSize grid,
                                                 float duration) {
        return actionWithDuration(duration, grid, position, twirls, amplitude);
    }
    bool initWithPosition(CGPoint position, uint32_t twirls, float amplitude, CGSize grid, float duration) {
        return initWithDuration(duration, grid, position, twirls, amplitude);
    }

private:
    CGPoint _position{0, 0};
    uint32_t _twirls = 0;
};

// A whole offset in −range..range−1 from the C generator; 0 for a range below 1.
int32_t gxShakeOffset(int32_t range);
