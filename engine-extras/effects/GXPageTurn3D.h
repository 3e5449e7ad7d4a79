// A page turn: the mesh of a GXGrid3D curls about a cone whose apex lies below the bottom-left
// corner, lifting the page from the right until it has rolled away. Main thread only.
#pragma once

#include "engine-extras/effects/GXGridAction.h"

class GXPageTurn3D : public GXGrid3DAction {
public:
    static base::Ref<GXPageTurn3D> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXPageTurn3D> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // At time 1 the page has rolled up against the left edge.
    void update(float time) override;
};
