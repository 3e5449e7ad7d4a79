/*
 * Drives an inner action along a bouncing curve. The shared bounceTime computes the bounce that
 * settles at 1; the out ease uses it directly, the in ease turns it round, and the in-out ease
 * fits half of each into its two halves. Copies and reverses are new eases around a copy or
 * reverse of the inner action.
 */
#include "engine/actions/GXEaseBounce.h"

// This base ease has no update of its own here; the bouncing comes from the derived classes.
base::Ref<GXEaseBounce> GXEaseBounce::actionWithAction(GXActionInterval* action) {
    return around<GXEaseBounce>(action);
}

base::Ref<GXAction> GXEaseBounce::copy() const { return around<GXEaseBounce>(innerCopy()); }

base::Ref<GXAction> GXEaseBounce::reverse() const { return around<GXEaseBounce>(innerReverse()); }

float GXEaseBounce::bounceTime(float time) {
    // The arcs end at 1, 2, 2.5 and 2.75 parts of 2.75; the bounds are compared in double.
    if (time < 1 / 2.75) return 7.5625f * time * time;
    if (time < 2 / 2.75) {
        time -= 1.5f / 2.75f;
        return 7.5625f * time * time + 0.75f;
    }
    if (time < 2.5 / 2.75) {
        time -= 2.25f / 2.75f;
        return 7.5625f * time * time + 0.9375f;
    }
    time -= 2.625f / 2.75f;
    return 7.5625f * time * time + 0.984375f;
}

base::Ref<GXEaseBounceIn> GXEaseBounceIn::actionWithAction(GXActionInterval* action) {
    return around<GXEaseBounceIn>(action);
}

base::Ref<GXAction> GXEaseBounceIn::copy() const { return around<GXEaseBounceIn>(innerCopy()); }

void GXEaseBounceIn::update(float time) {
    // The ends bypass the curve so that float rounding cannot leave the inner action slightly off
    // 0 or 1. A time of 0.5 gives 1 - 0.765625 = 0.234375.
    _inner->update(time == 0 || time == 1 ? time : 1 - bounceTime(1 - time));
}

base::Ref<GXAction> GXEaseBounceIn::reverse() const { return around<GXEaseBounceOut>(innerReverse()); }

base::Ref<GXEaseBounceOut> GXEaseBounceOut::actionWithAction(GXActionInterval* action) {
    return around<GXEaseBounceOut>(action);
}

base::Ref<GXAction> GXEaseBounceOut::copy() const { return around<GXEaseBounceOut>(innerCopy()); }

void GXEaseBounceOut::update(float time) { _inner->update(time == 0 || time == 1 ? time : bounceTime(time)); }

base::Ref<GXAction> GXEaseBounceOut::reverse() const { return around<GXEaseBounceIn>(innerReverse()); }

base::Ref<GXEaseBounceInOut> GXEaseBounceInOut::actionWithAction(GXActionInterval* action) {
    return around<GXEaseBounceInOut>(action);
}

base::Ref<GXAction> GXEaseBounceInOut::copy() const { return around<GXEaseBounceInOut>(innerCopy()); }

void GXEaseBounceInOut::update(float time) {
    // Both halves meet at 0.5; a time of 0.25 gives about 0.117 and 0.75 about 0.883.
    if (time == 0 || time == 1)
        _inner->update(time);
    else if (time < 0.5f)
        _inner->update((1 - bounceTime(1 - time * 2)) * 0.5f);
    else
        _inner->update(bounceTime(time * 2 - 1) * 0.5f + 0.5f);
}

base::Ref<GXAction> GXEaseBounceInOut::reverse() const { return around<GXEaseBounceInOut>(innerReverse()); }
