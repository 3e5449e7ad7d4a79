/*
 * Turns progress t into a value between two ends along a linear, S-shaped or exponential curve.
 */
#include "audio/faders/AUFloatInterpolator.h"

#include <cmath>

bool AUFloatInterpolator::init(int type, float startVal, float endVal) {
    interpolationType_ = type;
    start_ = startVal;
    end_ = endVal;
    return true;
}

float AUFloatInterpolator::interpolate(float t) const {
    // At t = 1 both exponential formulas fall about 0.001 of delta short of the end.
    if (t >= 1.0f) return end_;
    const float delta = end_ - start_;
    switch (interpolationType_) {
    case kIT_Linear: return start_ + delta * t;
    case kIT_SCurve: {
        const double td = t;
        return start_ + static_cast<float>(delta * (3.0 - 2.0 * td) * td * td);
    }
    case kIT_Exponential:
        if (end_ > start_) {
            // The curve never quite reaches 0 at t = 0; start there exactly.
            if (t == 0.0f) return start_;
            // From 0 to 1 at t = 0.5 this gives 0.03125 - 0.001 = 0.03025.
            return start_ + delta * (std::pow(2.0f, 10.0f * (t - 1.0f)) - 0.001f);
        }
        return start_ + delta * (1.0f - std::pow(2.0f, -10.0f * t));
    default: return 0.0f;
    }
}
