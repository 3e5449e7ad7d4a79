// Transitions that reveal or hide a snapshot of one scene with a progress timer: radial sweeps
// either way, bars growing from a side or from the centre. The snapshot is taken when the
// transition enters the stage. Director's thread only. Held like any transition.
#pragma once

#include <cstdint>

#include "engine-extras/transitions/GXTransitionScene.h"

class GXRenderTexture;

// The tag of the progress timer node the progress transitions add to themselves.
inline constexpr int32_t kSceneRadial = 0xC001;

// The base: the outgoing scene's snapshot shrinks from 100 to 0 over the live incoming scene.
// Abstract: only the subclasses give a timer node.
class GXTransitionProgress : public GXTransitionScene {
public:
    void sceneOrder() override { _inSceneOnTop = false; }
    void onEnter() override;
    void onExit() override;

    // Chooses the animated scene and its percentages.
    virtual void setupTransition();
    // The timer node showing the snapshot; null here.
    virtual base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture);

protected:
    float _to = 0;
    float _from = 0;
    GXScene* _sceneToBeModified = nullptr;  // one of the two scenes held by the base
};

// A radial sweep clearing the outgoing scene counter-clockwise.
class GXTransitionProgressRadialCCW : public GXTransitionProgress {
public:
    static base::Ref<GXTransitionProgressRadialCCW> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionProgressRadialCCW>(duration, scene);
    }
    base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture) override;
};

// A radial sweep clearing the outgoing scene clockwise.
class GXTransitionProgressRadialCW : public GXTransitionProgress {
public:
    static base::Ref<GXTransitionProgressRadialCW> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionProgressRadialCW>(duration, scene);
    }
    base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture) override;
};

// The outgoing scene shrinks towards its right edge.
class GXTransitionProgressHorizontal : public GXTransitionProgress {
public:
    static base::Ref<GXTransitionProgressHorizontal> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionProgressHorizontal>(duration, scene);
    }
    base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture) override;
};

// The outgoing scene shrinks towards its bottom edge.
class GXTransitionProgressVertical : public GXTransitionProgress {
public:
    static base::Ref<GXTransitionProgressVertical> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionProgressVertical>(duration, scene);
    }
    base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture) override;
};

// The incoming scene's snapshot grows from the centre over the live outgoing scene.
class GXTransitionProgressInOut : public GXTransitionProgress {
public:
    static base::Ref<GXTransitionProgressInOut> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionProgressInOut>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = false; }
    void setupTransition() override;
    base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture) override;
};

// The outgoing scene's snapshot shrinks into the centre.
class GXTransitionProgressOutIn : public GXTransitionProgress {
public:
    static base::Ref<GXTransitionProgressOutIn> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionProgressOutIn>(duration, scene);
    }
    base::Ref<GXNode> progressTimerNodeWithRenderTexture(GXRenderTexture* texture) override;
};
