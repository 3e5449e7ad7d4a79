/*
 * Moves a node in proportion to the elapsed fraction of the action. Starting records the node's
 * position, and updates pass the offset due so far to the stacking helper, along with the start
 * and previous positions. The variant with an end point turns it into an offset when it starts and
 * inherits the updates.
 */
#include "engine/actions/GXMoveBy.h"

#include "engine/actions/detail/StackedMove.h"

base::Ref<GXMoveBy> GXMoveBy::actionWithDuration(float duration, CGPoint position) {
    auto a = base::make<GXMoveBy>();
    return a->initWithDuration(duration, position) ? a : nullptr;
}

bool GXMoveBy::initWithDuration(float duration, CGPoint position) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _positionDelta = position;
    return true;
}

base::Ref<GXAction> GXMoveBy::copy() const { return actionWithDuration(_duration, _positionDelta); }

void GXMoveBy::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    if (auto* node = _node.reset(target)) _previousPos = _startPos = node->position();
}

void GXMoveBy::update(float time) {
    // At time 0.25 an offset of (100, -40) gives (25, -10), so a node that began at (10, 20) is at
    // (35, 10).
    if (auto* node = _node(_target))
        gx::detail::moveStacked(node, _startPos, _previousPos, pointMult(_positionDelta, time));
}

base::Ref<GXAction> GXMoveBy::reverse() const { return actionWithDuration(_duration, pointNeg(_positionDelta)); }

base::Ref<GXMoveTo> GXMoveTo::actionWithDuration(float duration, CGPoint position) {
    auto a = base::make<GXMoveTo>();
    return a->initWithDuration(duration, position) ? a : nullptr;
}

bool GXMoveTo::initWithDuration(float duration, CGPoint position) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _endPosition = position;
    return true;
}

base::Ref<GXAction> GXMoveTo::copy() const { return actionWithDuration(_duration, _endPosition); }

void GXMoveTo::startWithTarget(base::Object* target) {
    GXMoveBy::startWithTarget(target);
    // Worked out again at each start, so a restart from elsewhere still ends at the same point.
    if (auto* node = dynamic_cast<GXNode*>(target)) _positionDelta = pointSub(_endPosition, node->position());
}
