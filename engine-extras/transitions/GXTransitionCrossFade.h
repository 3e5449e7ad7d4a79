// A transition that fades a snapshot of the outgoing scene away over a snapshot of the incoming
// one; the live scenes are not drawn meanwhile. Director's thread only. Held like any transition.
#pragma once

#include "engine-extras/transitions/GXTransitionScene.h"

class GXTransitionCrossFade : public GXTransitionScene {
public:
    static base::Ref<GXTransitionCrossFade> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionCrossFade>(duration, scene);
    }

    // Only the snapshots show.
    void draw() override {}
    void onEnter() override;
    void onExit() override;
};
