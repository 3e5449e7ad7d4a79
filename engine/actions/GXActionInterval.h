// The timing layer of every timed action: turns frame deltas into a normalised
// time for update(). Main thread only; owned like every action.
#pragma once

#include <algorithm>
#include <cfloat>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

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

inline void GXActionInterval::startWithTarget(base::Object* target) {
    GXFiniteTimeAction::startWithTarget(target);
    _elapsed = 0;
    _firstTick = true;
}

// x clamped to 0..1, a NaN giving 1, as std::max(0.0f, std::min(1.0f, x)) does, without branches.
inline float gxClampUnit(float x) {
#if defined(__SSE__)
    // minss and maxss read the low lane only: x goes into a vector register as it is (GCC's empty
    // statement takes it there without clearing or broadcasting the other lanes).
#if defined(__GNUC__) && !defined(__clang__)
    __m128 v;
    __asm__("" : "=x"(v) : "0"(x));
#else
    const __m128 v = _mm_set1_ps(x);
#endif
    return _mm_cvtss_f32(_mm_max_ss(_mm_min_ss(v, _mm_set_ss(1.0f)), _mm_setzero_ps()));
#else
    const float below = x < 1.0f ? x : 1.0f;
    return below > 0.0f ? below : 0.0f;
#endif
}

inline void GXActionInterval::step(float dt) {
    if (_firstTick) [[unlikely]] {
        _firstTick = false;
        _elapsed = 0;
    } else {
        _elapsed += dt;
    }
    update(gxClampUnit(_elapsed / std::max(_duration, FLT_EPSILON)));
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
