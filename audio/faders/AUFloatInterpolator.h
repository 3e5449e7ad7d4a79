// Evaluates one of three curves between a start and an end value for t in 0..1.
// Main thread. Owned by the property modifier that uses it.
#pragma once

#include "base/core/Ref.h"

class AUFloatInterpolator : public base::Object {
public:
    enum InterpolationType : int { kIT_Linear = 0, kIT_SCurve = 1, kIT_Exponential = 2 };

    bool init(int type, float startVal, float endVal);
    // t >= 1 gives exactly end; an unknown curve type gives 0.
    [[nodiscard]] float interpolate(float t) const;

    [[nodiscard]] float start() const { return start_; }
    void setStart(float start) { start_ = start; }
    [[nodiscard]] float end() const { return end_; }
    void setEnd(float end) { end_ = end; }
    [[nodiscard]] int interpolationType() const { return interpolationType_; }
    void setInterpolationType(int type) { interpolationType_ = type; }

private:
    float start_ = 0.0f;
    float end_ = 0.0f;
    int interpolationType_ = kIT_Linear;
};
