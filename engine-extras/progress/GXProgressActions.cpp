/*
 * Moves a progress timer's percentage in a straight line: update() receives the finished fraction
 * of the action and writes the matching value between _from and _to. The from-to action knows both
 * ends at initialisation, while the other reads its start from the timer in startWithTarget(), so
 * it must be started before it is updated.
 */
#include "engine-extras/progress/GXProgressActions.h"

#include "engine-extras/progress/GXProgressTimer.h"

base::Ref<GXProgressTo> GXProgressTo::actionWithDuration(float duration, float percent) {
    auto a = base::make<GXProgressTo>();
    return a->initWithDuration(duration, percent) ? a : nullptr;
}

bool GXProgressTo::initWithDuration(float duration, float percent) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _to = percent;
    return true;
}

// The start value is not copied; the copy reads its own when it starts.
base::Ref<GXAction> GXProgressTo::copy() const { return actionWithDuration(_duration, _to); }

void GXProgressTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    if (auto* timer = dynamic_cast<GXProgressTimer*>(target)) {
        // With a goal of 60, a timer at 100 runs from 0 up to 60 instead of back down.
        _from = timer->percentage();
        // A full timer starts over.
        if (_from == 100) _from = 0;
    }
}

void GXProgressTo::update(float time) {
    // From 20 to 80, a time of 0.5 gives 50.
    if (auto* timer = dynamic_cast<GXProgressTimer*>(_target)) timer->setPercentage(_from + (_to - _from) * time);
}

base::Ref<GXProgressFromTo> GXProgressFromTo::actionWithDuration(float duration, float from, float to) {
    auto a = base::make<GXProgressFromTo>();
    return a->initWithDuration(duration, from, to) ? a : nullptr;
}

bool GXProgressFromTo::initWithDuration(float duration, float from, float to) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _from = from;
    _to = to;
    return true;
}

base::Ref<GXAction> GXProgressFromTo::copy() const { return actionWithDuration(_duration, _from, _to); }

base::Ref<GXAction> GXProgressFromTo::reverse() const { return actionWithDuration(_duration, _to, _from); }

void GXProgressFromTo::update(float time) {
    if (auto* timer = dynamic_cast<GXProgressTimer*>(_target)) timer->setPercentage(_from + (_to - _from) * time);
}
