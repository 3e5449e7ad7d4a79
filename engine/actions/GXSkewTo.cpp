/*
 * Skews a node in a straight line from the angles it has at the start. Starting fixes the start
 * angles and the deltas, and update only adds a share of the deltas, so a start has to come first.
 * The relative action reuses all of this and replaces just the deltas.
 */
#include "engine/actions/GXSkewTo.h"

#include <cmath>

#include "engine/scene/GXNode.h"

namespace {

// The result keeps the sign of the angle: with a turn of 180, 200 gives 20 and -200 gives -20.
float reduced(float angle, float turn) { return angle > 0 ? fmodf(angle, turn) : fmodf(angle, -turn); }

// One correction is enough for deltas from -540 to 540: 270 becomes -90, while 180 stays 180.
float shorterWay(float delta) {
    if (delta > 180) delta -= 360;
    if (delta < -180) delta += 360;
    return delta;
}

}  // namespace

base::Ref<GXSkewTo> GXSkewTo::actionWithDuration(float duration, float skewX, float skewY) {
    auto a = base::make<GXSkewTo>();
    return a->initWithDuration(duration, skewX, skewY) ? a : nullptr;
}

bool GXSkewTo::initWithDuration(float duration, float skewX, float skewY) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _endSkewX = skewX;
    _endSkewY = skewY;
    return true;
}

base::Ref<GXAction> GXSkewTo::copy() const { return actionWithDuration(_duration, _endSkewX, _endSkewY); }

void GXSkewTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    auto* node = _node.reset(target);
    if (!node) return;
    _startSkewX = reduced(node->skewX(), 180);
    _deltaX = shorterWay(_endSkewX - _startSkewX);
    _startSkewY = reduced(node->skewY(), 360);
    _deltaY = shorterWay(_endSkewY - _startSkewY);
}

void GXSkewTo::update(float time) {
    auto* node = _node(_target);
    if (!node) return;
    node->setSkewX(_startSkewX + _deltaX * time);
    node->setSkewY(_startSkewY + _deltaY * time);
}

base::Ref<GXSkewBy> GXSkewBy::actionWithDuration(float duration, float deltaSkewX, float deltaSkewY) {
    auto a = base::make<GXSkewBy>();
    return a->initWithDuration(duration, deltaSkewX, deltaSkewY) ? a : nullptr;
}

bool GXSkewBy::initWithDuration(float duration, float deltaSkewX, float deltaSkewY) {
    if (!GXSkewTo::initWithDuration(duration, deltaSkewX, deltaSkewY)) return false;
    _skewX = deltaSkewX;
    _skewY = deltaSkewY;
    return true;
}

// Built from the deltas as given, because each start on a node overwrites the end angles.
base::Ref<GXAction> GXSkewBy::copy() const { return actionWithDuration(_duration, _skewX, _skewY); }

void GXSkewBy::startWithTarget(base::Object* target) {
    GXSkewTo::startWithTarget(target);
    // This undoes the choice of the shorter way made by the base: a skew by 270 goes the full 270,
    // not -90.
    _deltaX = _skewX;
    _deltaY = _skewY;
    _endSkewX = _startSkewX + _deltaX;
    _endSkewY = _startSkewY + _deltaY;
}

base::Ref<GXAction> GXSkewBy::reverse() const { return actionWithDuration(_duration, -_skewX, -_skewY); }
