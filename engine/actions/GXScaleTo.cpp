/*
 * Scales a node by linear interpolation from the scale it has when the action starts. Starting
 * stores the start scale and a delta for each axis, and update writes start plus delta times
 * progress. The relative action reuses that init and update and differs in how it derives the
 * delta.
 */
#include "engine/actions/GXScaleTo.h"

#include "engine/scene/GXNode.h"

base::Ref<GXScaleTo> GXScaleTo::actionWithDuration(float duration, float scale) {
    auto a = base::make<GXScaleTo>();
    return a->initWithDuration(duration, scale) ? a : nullptr;
}

base::Ref<GXScaleTo> GXScaleTo::actionWithDuration(float duration, float scaleX, float scaleY) {
    auto a = base::make<GXScaleTo>();
    return a->initWithDuration(duration, scaleX, scaleY) ? a : nullptr;
}

bool GXScaleTo::initWithDuration(float duration, float scale) { return initWithDuration(duration, scale, scale); }

bool GXScaleTo::initWithDuration(float duration, float scaleX, float scaleY) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _endScaleX = scaleX;
    _endScaleY = scaleY;
    return true;
}

base::Ref<GXAction> GXScaleTo::copy() const { return actionWithDuration(_duration, _endScaleX, _endScaleY); }

void GXScaleTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    auto* node = _node.reset(target);
    if (!node) return;
    _startScaleX = node->scaleX();
    _startScaleY = node->scaleY();
    _deltaX = _endScaleX - _startScaleX;
    _deltaY = _endScaleY - _startScaleY;
}

void GXScaleTo::update(float time) {
    auto* node = _node(_target);
    if (!node) return;
    node->setScaleX(_startScaleX + _deltaX * time);
    node->setScaleY(_startScaleY + _deltaY * time);
}

base::Ref<GXScaleBy> GXScaleBy::actionWithDuration(float duration, float scale) {
    auto a = base::make<GXScaleBy>();
    return a->initWithDuration(duration, scale) ? a : nullptr;
}

base::Ref<GXScaleBy> GXScaleBy::actionWithDuration(float duration, float scaleX, float scaleY) {
    auto a = base::make<GXScaleBy>();
    return a->initWithDuration(duration, scaleX, scaleY) ? a : nullptr;
}

// Overridden so that the copy stays relative; the inherited one would make an action that treats
// the factors as final scales.
base::Ref<GXAction> GXScaleBy::copy() const { return actionWithDuration(_duration, _endScaleX, _endScaleY); }

void GXScaleBy::startWithTarget(base::Object* target) {
    // The base call must come first: it reads the start scales used below. Its own deltas, which
    // aim at the factors as final scales, are then replaced. From scale 2 with factor 3 it leaves
    // 1, and the line below makes that 2 * 3 - 2 = 4, so the node ends at 6.
    GXScaleTo::startWithTarget(target);
    _deltaX = _startScaleX * _endScaleX - _startScaleX;
    _deltaY = _startScaleY * _endScaleY - _startScaleY;
}

base::Ref<GXAction> GXScaleBy::reverse() const {
    // A factor of 4 gives 0.25, which takes a node grown from 2 to 8 back to 2.
    return actionWithDuration(_duration, 1 / _endScaleX, 1 / _endScaleY);
}
