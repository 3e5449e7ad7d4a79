// The root node of one screen: the size of the window, anchored at its centre,
// with its corner at its position. Main thread only. The director owns the running scene and the stack.
#pragma once

#include "engine/scene/GXNode.h"

class GXScene : public GXNode {
public:
    static base::Ref<GXScene> node();
    bool init() override;
    // Scene transitions answer true: across a switch to or from one, the
    // director leaves entering and exiting the scenes to the transition.
    [[nodiscard]] virtual bool isTransitionScene() const { return false; }
    // The scene shown once this one is done: a transition's incoming scene, this one otherwise. The
    // director puts it in a covered transition's place in the stack.
    [[nodiscard]] virtual GXScene* settledScene() { return this; }
};
