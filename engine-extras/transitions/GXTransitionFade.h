// A transition that fades the outgoing scene into a colour, then out of it onto the incoming scene.
// Director's thread only. Held like any transition.
#pragma once

#include "engine-extras/transitions/GXTransitionScene.h"
#include "engine/math/GXTypes.h"

class GXTransitionFade : public GXTransitionScene {
public:
    // Through black.
    static base::Ref<GXTransitionFade> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionFade>(duration, scene);
    }
    static base::Ref<GXTransitionFade> transitionWithDuration(float duration, GXScene* scene, gxColor3B color);
    bool initWithDuration(float duration, GXScene* scene) override;
    bool initWithDuration(float duration, GXScene* scene, gxColor3B color);
    // The colour layer starts transparent: alpha 0.
    [[nodiscard]] gxColor4B color() const { return _color; }

    void onEnter() override;
    void onExit() override;

private:
    gxColor4B _color{0, 0, 0, 0};
};
