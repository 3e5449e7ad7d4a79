// Transitions that move, scale or turn the two scenes: roto-zoom, jump-zoom, move-in, slide-in and
// shrink-grow. Director's thread only. Held like any transition; offsets come from the window size
// read when the transition enters the stage.
#pragma once

#include "engine-extras/transitions/GXTransitionScene.h"
#include "engine/actions/GXActionInterval.h"

// Both scenes spin and shrink; the incoming one spins back up to full size.
class GXTransitionRotoZoom : public GXTransitionScene {
public:
    static base::Ref<GXTransitionRotoZoom> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionRotoZoom>(duration, scene);
    }
    void onEnter() override;
};

// The outgoing scene shrinks and jumps away; the incoming one jumps in and grows.
class GXTransitionJumpZoom : public GXTransitionScene {
public:
    static base::Ref<GXTransitionJumpZoom> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionJumpZoom>(duration, scene);
    }
    void onEnter() override;
};

// The incoming scene moves in from the left over the outgoing one, which stays put.
class GXTransitionMoveInL : public GXTransitionScene {
public:
    static base::Ref<GXTransitionMoveInL> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionMoveInL>(duration, scene);
    }
    // Places the incoming scene off screen.
    virtual void initScenes();
    virtual base::Ref<GXActionInterval> action();
    virtual base::Ref<GXActionInterval> easeActionWithAction(GXActionInterval* action);
    void onEnter() override;
};

class GXTransitionMoveInR : public GXTransitionMoveInL {
public:
    static base::Ref<GXTransitionMoveInR> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionMoveInR>(duration, scene);
    }
    void initScenes() override;
};

class GXTransitionMoveInT : public GXTransitionMoveInL {
public:
    static base::Ref<GXTransitionMoveInT> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionMoveInT>(duration, scene);
    }
    void initScenes() override;
};

class GXTransitionMoveInB : public GXTransitionMoveInL {
public:
    static base::Ref<GXTransitionMoveInB> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionMoveInB>(duration, scene);
    }
    void initScenes() override;
};

// The incoming scene pushes the outgoing one out, entering from the left. Both move by half a
// point less than the window, so no seam shows between them.
class GXTransitionSlideInL : public GXTransitionScene {
public:
    static base::Ref<GXTransitionSlideInL> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionSlideInL>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = false; }
    virtual void initScenes();
    virtual base::Ref<GXActionInterval> action();
    virtual base::Ref<GXActionInterval> easeActionWithAction(GXActionInterval* action);
    void onEnter() override;

protected:
    static constexpr float kSeam = 0.5f;
};

class GXTransitionSlideInR : public GXTransitionSlideInL {
public:
    static base::Ref<GXTransitionSlideInR> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionSlideInR>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = true; }
    void initScenes() override;
    base::Ref<GXActionInterval> action() override;
};

class GXTransitionSlideInT : public GXTransitionSlideInL {
public:
    static base::Ref<GXTransitionSlideInT> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionSlideInT>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = false; }
    void initScenes() override;
    base::Ref<GXActionInterval> action() override;
};

class GXTransitionSlideInB : public GXTransitionSlideInL {
public:
    static base::Ref<GXTransitionSlideInB> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionSlideInB>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = true; }
    void initScenes() override;
    base::Ref<GXActionInterval> action() override;
};

// The outgoing scene shrinks towards its left third while the incoming one grows from its right third.
class GXTransitionShrinkGrow : public GXTransitionScene {
public:
    static base::Ref<GXTransitionShrinkGrow> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionShrinkGrow>(duration, scene);
    }
    virtual base::Ref<GXActionInterval> easeActionWithAction(GXActionInterval* action);
    void onEnter() override;
};
