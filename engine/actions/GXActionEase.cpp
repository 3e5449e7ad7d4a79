/*
 * Wraps an interval action and bends the time it receives, while the wrapper keeps the same
 * duration. Start and stop are passed on to the inner action, and update hands it the reshaped
 * time. Copying and reversing build a new ease around a copy or reverse of the inner action, so
 * the two eases do not share it.
 */
#include "engine/actions/GXActionEase.h"

#include <cmath>

base::Ref<GXActionEase> GXActionEase::actionWithAction(GXActionInterval* action) {
    return around<GXActionEase>(action);
}

bool GXActionEase::initWithAction(GXActionInterval* action) {
    // Null is tested first because duration() is read from the action; innerCopy and innerReverse
    // can both yield null.
    if (!action || !GXActionInterval::initWithDuration(action->duration())) return false;
    _inner = action;
    return true;
}

base::Ref<GXAction> GXActionEase::copy() const { return around<GXActionEase>(innerCopy()); }

base::Ref<GXActionInterval> GXActionEase::innerCopy() const {
    return base::dynamic_ref_cast<GXActionInterval>(_inner->copy());
}

base::Ref<GXActionInterval> GXActionEase::innerReverse() const {
    return base::dynamic_ref_cast<GXActionInterval>(_inner->reverse());
}

void GXActionEase::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _inner->startWithTarget(target);
}

// The inner action is stopped as well, since it was started on the target separately.
void GXActionEase::stop() {
    _inner->stop();
    GXActionInterval::stop();
}

void GXActionEase::update(float time) { _inner->update(time); }

base::Ref<GXAction> GXActionEase::reverse() const { return around<GXActionEase>(innerReverse()); }

base::Ref<GXEaseRateAction> GXEaseRateAction::actionWithAction(GXActionInterval* action, float rate) {
    return around<GXEaseRateAction>(action, rate);
}

bool GXEaseRateAction::initWithAction(GXActionInterval* action, float rate) {
    if (!GXActionEase::initWithAction(action)) return false;
    _rate = rate;
    return true;
}

base::Ref<GXAction> GXEaseRateAction::copy() const { return around<GXEaseRateAction>(innerCopy(), _rate); }

base::Ref<GXAction> GXEaseRateAction::reverse() const {
    // The rate is inverted, so it must not be zero.
    return around<GXEaseRateAction>(innerReverse(), 1 / _rate);
}

base::Ref<GXEaseIn> GXEaseIn::actionWithAction(GXActionInterval* action, float rate) {
    return around<GXEaseIn>(action, rate);
}

// Overridden per class because around is told the concrete type to build; the inherited copy would
// produce a GXEaseRateAction without this curve.
base::Ref<GXAction> GXEaseIn::copy() const { return around<GXEaseIn>(innerCopy(), _rate); }

// Rate 2 turns 0.5 into 0.25, a slow start. Rates below 1 start fast instead.
void GXEaseIn::update(float time) { _inner->update(powf(time, _rate)); }

base::Ref<GXAction> GXEaseIn::reverse() const { return around<GXEaseIn>(innerReverse(), 1 / _rate); }

base::Ref<GXEaseOut> GXEaseOut::actionWithAction(GXActionInterval* action, float rate) {
    return around<GXEaseOut>(action, rate);
}

base::Ref<GXAction> GXEaseOut::copy() const { return around<GXEaseOut>(innerCopy(), _rate); }

// The inverse curve of GXEaseIn: rate 2 turns 0.25 into 0.5.
void GXEaseOut::update(float time) { _inner->update(powf(time, 1 / _rate)); }

base::Ref<GXAction> GXEaseOut::reverse() const { return around<GXEaseOut>(innerReverse(), 1 / _rate); }

base::Ref<GXEaseInOut> GXEaseInOut::actionWithAction(GXActionInterval* action, float rate) {
    return around<GXEaseInOut>(action, rate);
}

base::Ref<GXAction> GXEaseInOut::copy() const { return around<GXEaseInOut>(innerCopy(), _rate); }

void GXEaseInOut::update(float time) {
    const float u = time * 2;
    // Two mirrored halves that meet at 0.5. With rate 3, time 0.25 gives 0.5 * 0.125 = 0.0625 and
    // time 0.75 gives 1 - 0.0625 = 0.9375.
    _inner->update(u < 1 ? 0.5f * powf(u, _rate) : 1.0f - 0.5f * powf(2 - u, _rate));
}

// The curve is symmetric about its midpoint, so the reverse keeps the rate instead of inverting
// it.
base::Ref<GXAction> GXEaseInOut::reverse() const { return around<GXEaseInOut>(innerReverse(), _rate); }
