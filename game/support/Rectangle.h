// A debug outline: a node over a rectangle of its parent, drawn as a magenta frame. Main thread.
// Owned like any node.
#pragma once

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNode.h"

class Rectangle : public GXNode {
public:
    static base::Ref<Rectangle> objectWithRect(CGRect rect);
    // Position = the rectangle's origin, content size = its size.
    virtual bool initWithRect(CGRect rect);

    [[nodiscard]] CGRect box() const { return _box; }
    void setBox(CGRect box);

    // The outline of the node's own rectangle, which on screen is its bounding box: magenta, 2 wide.
    void draw() override;

private:
    CGRect _box = CGRectZero;
};
