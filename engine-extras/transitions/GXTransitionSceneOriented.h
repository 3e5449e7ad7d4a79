// The base of transitions that run in one of two directions (0 or 1; each subclass says which is
// which). Director's thread only. Held like any transition.
#pragma once

#include "engine-extras/transitions/GXTransitionScene.h"

class GXTransitionSceneOriented : public GXTransitionScene {
public:
    static base::Ref<GXTransitionSceneOriented> transitionWithDuration(float duration, GXScene* scene,
                                                                       int32_t orientation) {
        auto transition = base::make<GXTransitionSceneOriented>();
        if (!transition->initWithDuration(duration, scene, orientation)) return nullptr;
        return transition;
    }
    bool initWithDuration(float duration, GXScene* scene, int32_t orientation) {
        if (!GXTransitionScene::initWithDuration(duration, scene)) return false;
        _orientation = orientation;
        return true;
    }
    using GXTransitionScene::initWithDuration;
    [[nodiscard]] int32_t orientation() const { return _orientation; }

protected:
    int32_t _orientation = 0;
};
