// What a node's visit asks of the grid effect in its grid slot: whether it is in effect, and the
// hooks around the node's drawing that redirect it into the grid's texture and then draw the mesh.
// The grids themselves (engine-extras/effects) implement it. Main thread only; the node owns it.
#pragma once

#include "base/core/Ref.h"

class GXNode;

class GXNodeGrid : public base::Object {
public:
    [[nodiscard]] virtual bool active() const = 0;
    virtual void setActive(bool active) = 0;
    // Before the node transforms and draws itself and its children.
    virtual void beforeDraw() = 0;
    // After them, with the node whose grid this is.
    virtual void afterDraw(GXNode* target) = 0;
};
