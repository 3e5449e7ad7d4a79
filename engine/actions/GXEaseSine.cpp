/*
 * Eases an inner action along parts of a sine wave. The in and out eases use a quarter wave each,
 * the in-out ease a half wave. In and out are mirror images, out(t) = 1 - in(1 - t), so reverse
 * swaps them, while the in-out curve is its own mirror. The waves meet 0 and 1 at the ends to
 * within rounding, so no end is treated apart.
 */
#include "engine/actions/GXEaseSine.h"

#include <cmath>

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;

}  // namespace

base::Ref<GXEaseSineIn> GXEaseSineIn::actionWithAction(GXActionInterval* action) { return around<GXEaseSineIn>(action); }

base::Ref<GXAction> GXEaseSineIn::copy() const { return around<GXEaseSineIn>(innerCopy()); }

void GXEaseSineIn::update(float time) {
    // A time of 0.5 gives about 0.293, against about 0.707 for the out ease.
    _inner->update(1 - cosf(time * kHalfPi));
}

base::Ref<GXAction> GXEaseSineIn::reverse() const { return around<GXEaseSineOut>(innerReverse()); }

base::Ref<GXEaseSineOut> GXEaseSineOut::actionWithAction(GXActionInterval* action) { return around<GXEaseSineOut>(action); }

base::Ref<GXAction> GXEaseSineOut::copy() const { return around<GXEaseSineOut>(innerCopy()); }

void GXEaseSineOut::update(float time) {
    _inner->update(sinf(time * kHalfPi));
}

base::Ref<GXAction> GXEaseSineOut::reverse() const { return around<GXEaseSineIn>(innerReverse()); }

base::Ref<GXEaseSineInOut> GXEaseSineInOut::actionWithAction(GXActionInterval* action) { return around<GXEaseSineInOut>(action); }

base::Ref<GXAction> GXEaseSineInOut::copy() const { return around<GXEaseSineInOut>(innerCopy()); }

void GXEaseSineInOut::update(float time) {
    // The cosine falls from 1 to -1, which this maps to 0 up to 1; a time of 0.25 gives about
    // 0.146.
    _inner->update(-0.5f * (cosf(kPi * time) - 1));
}

base::Ref<GXAction> GXEaseSineInOut::reverse() const { return around<GXEaseSineInOut>(innerReverse()); }
