// A transition that curls the outgoing scene away like a page, or, backwards, curls the incoming
// scene in over the outgoing one. Director's thread only. Held like any transition.
#pragma once

#include "engine-extras/transitions/GXTransitionScene.h"
#include "engine/actions/GXActionInterval.h"

class GXTransitionPageTurn : public GXTransitionScene {
public:
    static base::Ref<GXTransitionPageTurn> transitionWithDuration(float duration, GXScene* scene, bool backwards);
    virtual bool initWithDuration(float duration, GXScene* scene, bool backwards);
    using GXTransitionScene::initWithDuration;

    [[nodiscard]] bool backwards() const { return _back; }
    // The curling scene is the one drawn last.
    void sceneOrder() override { _inSceneOnTop = _back; }
    void onEnter() override;
    // The page turn over a grid of the given size (in tiles), reversed in time when backwards.
    virtual base::Ref<GXActionInterval> actionWithSize(CGSize size);

private:
    bool _back = false;
};
