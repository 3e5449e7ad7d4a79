// Transitions drawn through a grid effect on the tiles of a scene: tiles switching off one by one,
// the scene splitting into columns or rows, and tiles fading away towards a corner or an edge.
// Director's thread only. Held like any transition; the grid is sized from the window when the
// transition enters the stage.
#pragma once

#include "engine-extras/transitions/GXTransitionScene.h"
#include "engine/actions/GXActionInterval.h"

// The grid of the turn-off and fade transitions: 12 rows of square-ish tiles, as many columns as
// the window's aspect gives (truncated).
CGSize gxTransitionTileGridSize(CGSize window);

// The outgoing scene's tiles switch off in a random order over the incoming scene.
class GXTransitionTurnOffTiles : public GXTransitionScene {
public:
    static base::Ref<GXTransitionTurnOffTiles> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionTurnOffTiles>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = false; }
    void onEnter() override;
    // The action itself: tiles switch off at an even pace.
    virtual base::Ref<GXActionInterval> easeActionWithAction(GXActionInterval* action);
};

// The outgoing scene splits into three columns sliding apart; the incoming one closes in the same way.
class GXTransitionSplitCols : public GXTransitionScene {
public:
    static base::Ref<GXTransitionSplitCols> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionSplitCols>(duration, scene);
    }
    void onEnter() override;
    // One half of the split, run by the transition itself.
    virtual base::Ref<GXActionInterval> action();
    virtual base::Ref<GXActionInterval> easeActionWithAction(GXActionInterval* action);
};

// The same with three rows.
class GXTransitionSplitRows : public GXTransitionSplitCols {
public:
    static base::Ref<GXTransitionSplitRows> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionSplitRows>(duration, scene);
    }
    base::Ref<GXActionInterval> action() override;
};

// The outgoing scene's tiles shrink away from the bottom-left corner to the top-right one,
// uncovering the incoming scene.
class GXTransitionFadeTR : public GXTransitionScene {
public:
    static base::Ref<GXTransitionFadeTR> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionFadeTR>(duration, scene);
    }
    void sceneOrder() override { _inSceneOnTop = false; }
    void onEnter() override;
    // The tiled fade of the class, over the given grid (in tiles).
    virtual base::Ref<GXActionInterval> actionWithSize(CGSize size);
    virtual base::Ref<GXActionInterval> easeActionWithAction(GXActionInterval* action);
};

// From the top-right corner to the bottom-left one.
class GXTransitionFadeBL : public GXTransitionFadeTR {
public:
    static base::Ref<GXTransitionFadeBL> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionFadeBL>(duration, scene);
    }
    base::Ref<GXActionInterval> actionWithSize(CGSize size) override;
};

// Rows flatten from the bottom upwards.
class GXTransitionFadeUp : public GXTransitionFadeTR {
public:
    static base::Ref<GXTransitionFadeUp> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionFadeUp>(duration, scene);
    }
    base::Ref<GXActionInterval> actionWithSize(CGSize size) override;
};

// Rows flatten from the top downwards.
class GXTransitionFadeDown : public GXTransitionFadeTR {
public:
    static base::Ref<GXTransitionFadeDown> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionFadeDown>(duration, scene);
    }
    base::Ref<GXActionInterval> actionWithSize(CGSize size) override;
};
