// Interval actions that animate a progress timer's percentage. Any other target is left alone.
// Main thread only; held like any action.
#pragma once

#include "engine/actions/GXActionInterval.h"

// From the timer's percentage at the start (0 when it stands at 100) to a value.
class GXProgressTo : public GXActionInterval {
public:
    static base::Ref<GXProgressTo> actionWithDuration(float duration, float percent);
    using GXActionInterval::initWithDuration;
    bool initWithDuration(float duration, float percent);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

private:
    float _to = 0;
    float _from = 0;
};

// From one value to another, whatever the timer shows at the start.
class GXProgressFromTo : public GXActionInterval {
public:
    static base::Ref<GXProgressFromTo> actionWithDuration(float duration, float from, float to);
    using GXActionInterval::initWithDuration;
    bool initWithDuration(float duration, float from, float to);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // Back from the end value to the start value over the same time.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
    void update(float time) override;

private:
    float _to = 0;
    float _from = 0;
};
