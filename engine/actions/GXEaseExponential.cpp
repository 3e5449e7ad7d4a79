/*
 * Eases an inner action with powers of two: slow to start, slow to stop, or both. The powers only
 * come near 0 or 1 at the slow end, so each update treats that end apart to let the inner action
 * begin or finish exactly. In and out mirror each other, which is why reverse swaps them.
 */
#include "engine/actions/GXEaseExponential.h"

#include <cmath>

base::Ref<GXEaseExponentialIn> GXEaseExponentialIn::actionWithAction(GXActionInterval* action) { return around<GXEaseExponentialIn>(action); }

base::Ref<GXAction> GXEaseExponentialIn::copy() const { return around<GXEaseExponentialIn>(innerCopy()); }

void GXEaseExponentialIn::update(float time) {
    // Without the special case time 0 would give 2^-10, about 0.001; a time of 0.5 gives 2^-5 =
    // 0.03125.
    _inner->update(time == 0 ? 0 : exp2f(10 * (time - 1)));
}

base::Ref<GXAction> GXEaseExponentialIn::reverse() const { return around<GXEaseExponentialOut>(innerReverse()); }

base::Ref<GXEaseExponentialOut> GXEaseExponentialOut::actionWithAction(GXActionInterval* action) { return around<GXEaseExponentialOut>(action); }

base::Ref<GXAction> GXEaseExponentialOut::copy() const { return around<GXEaseExponentialOut>(innerCopy()); }

void GXEaseExponentialOut::update(float time) {
    // Here time 1 needs the exact value, as the formula stops at about 0.999.
    _inner->update(time == 1 ? 1 : 1 - exp2f(-10 * time));
}

base::Ref<GXAction> GXEaseExponentialOut::reverse() const { return around<GXEaseExponentialIn>(innerReverse()); }

base::Ref<GXEaseExponentialInOut> GXEaseExponentialInOut::actionWithAction(GXActionInterval* action) { return around<GXEaseExponentialInOut>(action); }

base::Ref<GXAction> GXEaseExponentialInOut::copy() const { return around<GXEaseExponentialInOut>(innerCopy()); }

void GXEaseExponentialInOut::update(float time) {
    if (time == 0 || time == 1) {
        _inner->update(time);
        return;
    }
    const float u = time * 2;
    // Both halves give 0.5 at u = 1; a time of 0.25 gives 0.015625 and 0.75 gives 0.984375.
    _inner->update(u < 1 ? 0.5f * exp2f(10 * (u - 1)) : 0.5f * (2 - exp2f(-10 * (u - 1))));
}

base::Ref<GXAction> GXEaseExponentialInOut::reverse() const { return around<GXEaseExponentialInOut>(innerReverse()); }
