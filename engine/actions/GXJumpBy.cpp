/*
 * Moves a node along a straight line with parabolic arcs added on top. Starting records the node's
 * position, and each update works out the whole offset for the given time from there instead of
 * adding increments. The variant with an end point reuses all of this and only derives its offset
 * at the start.
 */
#include "engine/actions/GXJumpBy.h"

#include <cmath>

#include "engine/actions/detail/StackedMove.h"

base::Ref<GXJumpBy> GXJumpBy::actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps) {
    auto a = base::make<GXJumpBy>();
    return a->initWithDuration(duration, position, height, jumps) ? a : nullptr;
}

bool GXJumpBy::initWithDuration(float duration, CGPoint position, float height, uint32_t jumps) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _delta = position;
    _height = height;
    _jumps = jumps;
    return true;
}

base::Ref<GXAction> GXJumpBy::copy() const { return actionWithDuration(_duration, _delta, _height, _jumps); }

void GXJumpBy::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    if (auto* node = _node.reset(target)) _previousPos = _startPosition = node->position();
}

void GXJumpBy::update(float time) {
    auto* node = _node(_target);
    if (!node) return;
    // Progress within the current jump: with 2 jumps, time 0.25 gives 0.5. At time 1 it wraps to
    // 0, so the arc adds nothing at the landing.
    const float frac = fmodf(time * static_cast<float>(_jumps), 1.0f);
    // The factor 4 makes the arc peak at exactly the height, since 0.5 * 0.5 * 4 = 1.
    const float y = _height * 4 * frac * (1 - frac) + _delta.y * time;
    const float x = _delta.x * time;
    gx::detail::moveStacked(node, _startPosition, _previousPos, {x, y});
}

base::Ref<GXAction> GXJumpBy::reverse() const {
    return actionWithDuration(_duration, pointNeg(_delta), _height, _jumps);
}

base::Ref<GXJumpTo> GXJumpTo::actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps) {
    auto a = base::make<GXJumpTo>();
    return a->initWithDuration(duration, position, height, jumps) ? a : nullptr;
}

bool GXJumpTo::initWithDuration(float duration, CGPoint position, float height, uint32_t jumps) {
    if (!GXJumpBy::initWithDuration(duration, position, height, jumps)) return false;
    _endPosition = position;
    return true;
}

// Uses the end point because the offset is overwritten at each start.
base::Ref<GXAction> GXJumpTo::copy() const { return actionWithDuration(_duration, _endPosition, _height, _jumps); }

void GXJumpTo::startWithTarget(base::Object* target) {
    GXJumpBy::startWithTarget(target);
    // Must follow the base start, which records the start position: from (10, 20) to (110, 20) the
    // offset is (100, 0).
    if (dynamic_cast<GXNode*>(target)) _delta = pointSub(_endPosition, _startPosition);
}
