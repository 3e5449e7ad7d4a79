/*
 * Makes waits of a given length; since a wait looks alike in both directions, copy and reverse do
 * the same.
 */
#include "engine/actions/GXDelayTime.h"

base::Ref<GXDelayTime> GXDelayTime::actionWithDuration(float duration) {
    auto a = base::make<GXDelayTime>();
    return a->initWithDuration(duration) ? a : nullptr;
}

base::Ref<GXAction> GXDelayTime::copy() const { return actionWithDuration(_duration); }

base::Ref<GXAction> GXDelayTime::reverse() const { return actionWithDuration(_duration); }
