/*
 * Turns a node by interpolating from the rotation it has when the action starts. Starting stores a
 * start angle and a change for each axis, and update writes start plus the elapsed share of that
 * change, so it relies on a start having come first. The absolute turn works out its change at the
 * start, while the relative one is given it.
 */
#include "engine/actions/GXRotateTo.h"

#include <cmath>

#include "engine/scene/GXNode.h"

namespace {

// The node's angle reduced to one turn, and the change to dst the shorter way round.
void shortestTurn(float current, float dst, float& start, float& diff) {
    // fmodf keeps the sign of the angle, so the start lies between -360 and 360: 370 gives 10 and
    // -370 gives -10.
    start = current > 0 ? fmodf(current, 360.0f) : fmodf(current, -360.0f);
    diff = dst - start;
    // From 350 to 10 the difference of -340 becomes 20. At most one of the two corrections
    // applies, and a difference of exactly 180 or -180 is left as it is.
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
}

}  // namespace

base::Ref<GXRotateTo> GXRotateTo::actionWithDuration(float duration, float angle) {
    auto a = base::make<GXRotateTo>();
    return a->initWithDuration(duration, angle) ? a : nullptr;
}

base::Ref<GXRotateTo> GXRotateTo::actionWithDuration(float duration, float angleX, float angleY) {
    auto a = base::make<GXRotateTo>();
    return a->initWithDuration(duration, angleX, angleY) ? a : nullptr;
}

bool GXRotateTo::initWithDuration(float duration, float angle) { return initWithDuration(duration, angle, angle); }

bool GXRotateTo::initWithDuration(float duration, float angleX, float angleY) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _dstAngleX = angleX;
    _dstAngleY = angleY;
    return true;
}

// Only the duration and the goal are handed on; the copy reads its own start angles when it is
// started.
base::Ref<GXAction> GXRotateTo::copy() const { return actionWithDuration(_duration, _dstAngleX, _dstAngleY); }

void GXRotateTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    auto* node = _node.reset(target);
    if (!node) return;
    shortestTurn(node->rotationX(), _dstAngleX, _startAngleX, _diffAngleX);
    shortestTurn(node->rotationY(), _dstAngleY, _startAngleY, _diffAngleY);
}

void GXRotateTo::update(float time) {
    auto* node = _node(_target);
    if (!node) return;
    // Computed from the stored start instead of added to the current angle, so rounding does not
    // build up over the frames. A turn from 350 to 10 ends at 370, the same direction but not the
    // same number.
    node->setRotationX(_startAngleX + _diffAngleX * time);
    node->setRotationY(_startAngleY + _diffAngleY * time);
}

base::Ref<GXRotateBy> GXRotateBy::actionWithDuration(float duration, float angle) {
    auto a = base::make<GXRotateBy>();
    return a->initWithDuration(duration, angle) ? a : nullptr;
}

base::Ref<GXRotateBy> GXRotateBy::actionWithDuration(float duration, float angleX, float angleY) {
    auto a = base::make<GXRotateBy>();
    return a->initWithDuration(duration, angleX, angleY) ? a : nullptr;
}

bool GXRotateBy::initWithDuration(float duration, float angle) { return initWithDuration(duration, angle, angle); }

bool GXRotateBy::initWithDuration(float duration, float angleX, float angleY) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _angleX = angleX;
    _angleY = angleY;
    return true;
}

base::Ref<GXAction> GXRotateBy::copy() const { return actionWithDuration(_duration, _angleX, _angleY); }

void GXRotateBy::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    auto* node = _node.reset(target);
    if (!node) return;
    // Kept unreduced, so a node at 400 turned by 90 ends at 490.
    _startAngleX = node->rotationX();
    _startAngleY = node->rotationY();
}

void GXRotateBy::update(float time) {
    auto* node = _node(_target);
    if (!node) return;
    node->setRotationX(_startAngleX + _angleX * time);
    node->setRotationY(_startAngleY + _angleY * time);
}

base::Ref<GXAction> GXRotateBy::reverse() const { return actionWithDuration(_duration, -_angleX, -_angleY); }
