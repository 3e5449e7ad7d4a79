// Transitions that turn the outgoing scene away like a card and the incoming one in from behind,
// about the vertical axis (X), the horizontal one (Y) or a diagonal (Angular); the zoom variants
// also shrink to half size and back. The orientation (0 or 1) chooses the turning direction.
// Director's thread only. Held like any transition.
#pragma once

#include <cstdint>

#include "engine-extras/transitions/GXTransitionSceneOriented.h"

// Orientation values.
inline constexpr int32_t kGXTransitionOrientationLeftOver = 0;
inline constexpr int32_t kGXTransitionOrientationRightOver = 1;
inline constexpr int32_t kGXTransitionOrientationUpOver = 0;
inline constexpr int32_t kGXTransitionOrientationDownOver = 1;

class GXTransitionFlip : public GXTransitionSceneOriented {
public:
    void onEnter() override;

protected:
    // The orientation that turns the incoming scene from 270 degrees by +90.
    [[nodiscard]] virtual int32_t forwardOrientation() const = 0;
    // The orbits' angle around the z axis: incoming, outgoing.
    [[nodiscard]] virtual float incomingAngleX() const = 0;
    [[nodiscard]] virtual float outgoingAngleX() const = 0;
    [[nodiscard]] virtual bool zooms() const { return false; }
    // The zoomed angular flip shows the incoming scene once more after its spawn.
    [[nodiscard]] virtual bool showsAfterSpawn() const { return false; }

    template <class T>
    static base::Ref<T> create(float duration, GXScene* scene, int32_t orientation) {
        auto transition = base::make<T>();
        if (!transition->initWithDuration(duration, scene, orientation)) return nullptr;
        return transition;
    }
};

#define GX_FLIP_TRANSITION(Name, forward, inAngle, outAngle, zoom, showAgain)                                  \
    class Name : public GXTransitionFlip {                                                                      \
    public:                                                                                                     \
        static base::Ref<Name> transitionWithDuration(float duration, GXScene* scene, int32_t orientation) {    \
            return create<Name>(duration, scene, orientation);                                                  \
        }                                                                                                       \
                                                                                                                \
    protected:                                                                                                  \
        [[nodiscard]] int32_t forwardOrientation() const override { return forward; }                         \
        [[nodiscard]] float incomingAngleX() const override { return inAngle; }                                \
        [[nodiscard]] float outgoingAngleX() const override { return outAngle; }                               \
        [[nodiscard]] bool zooms() const override { return zoom; }                                             \
        [[nodiscard]] bool showsAfterSpawn() const override { return showAgain; }                              \
    }

GX_FLIP_TRANSITION(GXTransitionFlipX, 1, 0, 0, false, false);
GX_FLIP_TRANSITION(GXTransitionFlipY, 0, 90, 90, false, false);
GX_FLIP_TRANSITION(GXTransitionFlipAngular, 1, -45, 45, false, false);
GX_FLIP_TRANSITION(GXTransitionZoomFlipX, 1, 0, 0, true, false);
GX_FLIP_TRANSITION(GXTransitionZoomFlipY, 0, 90, 90, true, false);
GX_FLIP_TRANSITION(GXTransitionZoomFlipAngular, 0, -45, 45, true, true);

#undef GX_FLIP_TRANSITION
