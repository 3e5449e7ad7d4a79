// Position updates of the move, jump and Bézier actions. Main thread only.
#pragma once

#include "engine/math/PointMath.h"
#include "engine/scene/GXNode.h"

namespace gx::detail {

// Places the node at start + offset. Whatever moved the node since the last
// update (another action, game code) is first added to start, so it is carried
// along instead of being overwritten.
inline void moveStacked(GXNode* node, CGPoint& start, CGPoint& previous, CGPoint offset) {
    start = pointAdd(start, pointSub(node->position(), previous));
    const CGPoint next = pointAdd(start, offset);
    node->setPosition(next);
    previous = next;
}

}  // namespace gx::detail
