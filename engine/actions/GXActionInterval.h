// The timing layer of every timed action: turns frame deltas into a normalised
// time for update(). Main thread only; owned like every action.
#pragma once

#include <algorithm>
#include <cfloat>

#include "engine/actions/GXFiniteTimeAction.h"

class GXActionInterval : public GXFiniteTimeAction {
public:
    static base::Ref<GXActionInterval> actionWithDuration(float duration);

    // Not supported: an interval action needs a duration.
    bool init() override;
    // Seconds; exactly 0 is stored as FLT_EPSILON so that time never divides by zero.
    virtual bool initWithDuration(float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // Restarts the clock: the next step is the first tick again.
    void startWithTarget(base::Object* target) override;
    [[nodiscard]] bool isDone() const override;
    // The first step after a start only starts the clock and sends update(0);
    // later steps add dt and send elapsed/duration clamped to 0..1.
    void step(float dt) override;

    // Seconds since the first tick.
    [[nodiscard]] float elapsed() const { return _elapsed; }

    // Effects with an amplitude override both; here both raise base::Exception
    // "IntervalAction (Amplitude)".
    virtual void setAmplitudeRate(float rate);
    [[nodiscard]] virtual float getAmplitudeRate() const;

protected:
    float _elapsed = 0;
    bool _firstTick = true;
};

// Defined here so that the direct calls below are inlined.
inline bool GXActionInterval::isDone() const { return _elapsed >= _duration; }

inline void GXActionInterval::step(float dt) {
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0;
    } else {
        _elapsed += dt;
    }
    const float t = _elapsed / std::max(_duration, FLT_EPSILON);
    update(std::max(0.0f, std::min(1.0f, t)));
}

// step() and isDone() of an interval action as its class has them, called directly where the
// class keeps the interval's own (GXAction::keptSteps()).
inline void gxStepInterval(GXActionInterval* action, float dt) {
    if (action->keptSteps() & GXAction::kKeepsIntervalStep) {
        action->GXActionInterval::step(dt);
    } else {
        action->step(dt);
    }
}

inline bool gxIntervalIsDone(const GXActionInterval* action) {
    return action->keptSteps() & GXAction::kKeepsIntervalDone ? action->GXActionInterval::isDone() : action->isDone();
}
