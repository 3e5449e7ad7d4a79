/*
 * Bends the time handed to an inner action so that it runs past its start or its end before
 * settling. Each update turns the time into a curve value and passes that to _inner, which
 * therefore has to cope with values below 0 or above 1. Reversing swaps the in and out curves,
 * because each is the other turned round: out(t) = 1 - in(1 - t).
 */
#include "engine/actions/GXEaseBack.h"

namespace {

constexpr float kOvershoot = 1.70158f;
// The in-out curve overshoots further on each side.
constexpr float kInOutOvershoot = 1.70158f * 1.525f;

}  // namespace

base::Ref<GXEaseBackIn> GXEaseBackIn::actionWithAction(GXActionInterval* action) { return around<GXEaseBackIn>(action); }

base::Ref<GXAction> GXEaseBackIn::copy() const { return around<GXEaseBackIn>(innerCopy()); }

void GXEaseBackIn::update(float time) {
    // Below 0 until time reaches kOvershoot / (kOvershoot + 1), about 0.63; a time of 0.25 gives
    // about -0.064.
    _inner->update(time * time * ((kOvershoot + 1) * time - kOvershoot));
}

base::Ref<GXAction> GXEaseBackIn::reverse() const { return around<GXEaseBackOut>(innerReverse()); }

base::Ref<GXEaseBackOut> GXEaseBackOut::actionWithAction(GXActionInterval* action) { return around<GXEaseBackOut>(action); }

base::Ref<GXAction> GXEaseBackOut::copy() const { return around<GXEaseBackOut>(innerCopy()); }

void GXEaseBackOut::update(float time) {
    const float u = time - 1;
    // u runs from -1 to 0, so a time of 0.75 gives about 1.064.
    _inner->update(u * u * ((kOvershoot + 1) * u + kOvershoot) + 1);
}

base::Ref<GXAction> GXEaseBackOut::reverse() const { return around<GXEaseBackIn>(innerReverse()); }

base::Ref<GXEaseBackInOut> GXEaseBackInOut::actionWithAction(GXActionInterval* action) { return around<GXEaseBackInOut>(action); }

base::Ref<GXAction> GXEaseBackInOut::copy() const { return around<GXEaseBackInOut>(innerCopy()); }

void GXEaseBackInOut::update(float time) {
    const float u = time * 2;
    if (u < 1) {
        _inner->update(u * u * ((kInOutOvershoot + 1) * u - kInOutOvershoot) / 2);
    } else {
        // w runs from -1 to 0; at time 0.5 this half gives 0.5, just where the first half ends.
        const float w = u - 2;
        _inner->update(w * w * ((kInOutOvershoot + 1) * w + kInOutOvershoot) / 2 + 1);
    }
}

base::Ref<GXAction> GXEaseBackInOut::reverse() const { return around<GXEaseBackInOut>(innerReverse()); }
