// The timing layer of every timed action: turns frame deltas into a normalised
// time for update(). Main thread only; owned like every action.
#pragma once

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
