/*
 * Sets up and copies interval actions; the clock that runs them is inline in the header.
 */
#include "engine/actions/GXActionInterval.h"

#include <cfloat>

#include "base/value/Exception.h"

base::Ref<GXActionInterval> GXActionInterval::actionWithDuration(float duration) {
    auto a = base::make<GXActionInterval>();
    return a->initWithDuration(duration) ? a : nullptr;
}

bool GXActionInterval::init() { return false; }

bool GXActionInterval::initWithDuration(float duration) {
    // Calls the base init() by name, because the init() of this class refuses and would make each
    // setup fail.
    if (!GXAction::init()) return false;
    // Anything other than exactly 0 is stored as given.
    _duration = duration == 0 ? FLT_EPSILON : duration;
    _elapsed = 0;
    _firstTick = true;
    return true;
}

base::Ref<GXAction> GXActionInterval::copy() const {
    auto a = base::make<GXActionInterval>();
    a->initWithDuration(_duration);
    return a;
}

void GXActionInterval::setAmplitudeRate(float) {
    base::Exception::raise("IntervalAction (Amplitude)", "Abstract class needs implementation");
}

float GXActionInterval::getAmplitudeRate() const {
    base::Exception::raise("IntervalAction (Amplitude)", "Abstract class needs implementation");
}
