/*
 * Swings an inner action around its start or end with a sine wave whose size grows or shrinks as a
 * power of two. The period is kept in the base class and handed on to copies and reverses, so they
 * swing at the same rate. Updates can change it: a period of 0 would be divided by, so it is
 * replaced first.
 */
#include "engine/actions/GXEaseElastic.h"

#include <cmath>

namespace {

constexpr float kTwoPi = 6.2831855f;

}  // namespace

base::Ref<GXEaseElastic> GXEaseElastic::actionWithAction(GXActionInterval* action) {
    return around<GXEaseElastic>(action, 0.3f);
}

base::Ref<GXEaseElastic> GXEaseElastic::actionWithAction(GXActionInterval* action, float period) {
    return around<GXEaseElastic>(action, period);
}

// Sends the one-argument form through the virtual two-argument one, so both set the period in one
// place.
bool GXEaseElastic::initWithAction(GXActionInterval* action) { return initWithAction(action, 0.3f); }

bool GXEaseElastic::initWithAction(GXActionInterval* action, float period) {
    // The call names the base class; an unqualified one would come back here through the override
    // above and recurse.
    if (!GXActionEase::initWithAction(action)) return false;
    _period = period;
    return true;
}

base::Ref<GXAction> GXEaseElastic::copy() const { return around<GXEaseElastic>(innerCopy(), _period); }

base::Ref<GXEaseElasticIn> GXEaseElasticIn::actionWithAction(GXActionInterval* action, float period) {
    return around<GXEaseElasticIn>(action, period);
}

base::Ref<GXAction> GXEaseElasticIn::copy() const { return around<GXEaseElasticIn>(innerCopy(), _period); }

void GXEaseElasticIn::update(float time) {
    // The curve does not land on 0 by itself: near time 0 with period 0.3 it is still about
    // -0.0005.
    if (time == 0 || time == 1) {
        _inner->update(time);
        return;
    }
    // Stands after the check for the ends, so a tick at exactly 0 or 1 leaves a period of 0 in
    // place, and a copy made then inherits the 0.
    if (_period == 0) _period = 0.3f;
    // A quarter period of shift puts the wave at its peak where u is 0, which makes the curve
    // reach 1 at time 1.
    const float s = _period / 4;
    const float u = time - 1;
    _inner->update(-exp2f(10 * u) * sinf((u - s) * kTwoPi / _period));
}

base::Ref<GXAction> GXEaseElasticIn::reverse() const { return around<GXEaseElasticOut>(innerReverse(), _period); }

base::Ref<GXEaseElasticOut> GXEaseElasticOut::actionWithAction(GXActionInterval* action, float period) {
    return around<GXEaseElasticOut>(action, period);
}

base::Ref<GXAction> GXEaseElasticOut::copy() const { return around<GXEaseElasticOut>(innerCopy(), _period); }

void GXEaseElasticOut::update(float time) {
    if (time == 0 || time == 1) {
        _inner->update(time);
        return;
    }
    if (_period == 0) _period = 0.3f;
    const float s = _period / 4;
    // With period 0.3, a time of 0.15 hits the first peak: 2^-1.5 × 1 + 1, about 1.354.
    _inner->update(exp2f(-10 * time) * sinf((time - s) * kTwoPi / _period) + 1);
}

base::Ref<GXAction> GXEaseElasticOut::reverse() const { return around<GXEaseElasticIn>(innerReverse(), _period); }

base::Ref<GXEaseElasticInOut> GXEaseElasticInOut::actionWithAction(GXActionInterval* action, float period) {
    return around<GXEaseElasticInOut>(action, period);
}

base::Ref<GXAction> GXEaseElasticInOut::copy() const { return around<GXEaseElasticInOut>(innerCopy(), _period); }

void GXEaseElasticInOut::update(float time) {
    if (time == 0 || time == 1) {
        _inner->update(time);
        return;
    }
    if (_period == 0) _period = 0.3f * 1.5f;
    const float s = _period / 4;
    // u runs from -1 to 1, with the wave at full size in the middle; both branches give 0.5 at u =
    // 0.
    const float u = 2 * time - 1;
    if (u < 0)
        _inner->update(-0.5f * exp2f(10 * u) * sinf((u - s) * kTwoPi / _period));
    else
        _inner->update(exp2f(-10 * u) * sinf((u - s) * kTwoPi / _period) * 0.5f + 1);
}

base::Ref<GXAction> GXEaseElasticInOut::reverse() const {
    return around<GXEaseElasticInOut>(innerReverse(), _period);
}
