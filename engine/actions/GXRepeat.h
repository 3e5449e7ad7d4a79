// Runs a finite-time action a number of times in a row on its target, restarting
// it for each cycle. Main thread only; retains its inner action.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/InnerAction.h"

class GXRepeat : public GXActionInterval {
public:
    static base::Ref<GXRepeat> actionWithAction(GXFiniteTimeAction* action, uint32_t times);
    // False without an action. An instant action is counted one time less: it
    // acts once more through the first start.
    virtual bool initWithAction(GXFiniteTimeAction* action, uint32_t times);
    // Copies and reverses repeat as often as this one was asked to.
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void stop() override;
    [[nodiscard]] bool isDone() const override { return _total == _times; }
    // Ends each finished cycle (update 1, stop) and restarts the inner action for
    // the next, then places it inside its current cycle. After the last cycle an
    // inner action that is not instant stays stopped.
    void update(float time) override;
    // The inner reverse as often; null when the inner action has none (or there is none).
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] GXFiniteTimeAction* innerAction() const { return _innerAction.get(); }
    // Null leaves a repeat that ends at its next update and whose reverse is null. The inner action
    // may set it from inside its own update: the replaced one lives to the end of the run-loop turn,
    // and the repeat takes the new one from its next update on.
    void setInnerAction(GXFiniteTimeAction* action) { gx::detail::replaceInnerAction(_innerAction, action); }

protected:
    // Cycles to run (one less than asked for an instant action).
    uint32_t _times = 0;
    // Cycles completed.
    uint32_t _total = 0;
    // Normalised time at which the current cycle ends.
    float _nextDt = 0;
    bool _isActionInstant = false;
    // The last cycle stopped the inner action: the repeat's own stop leaves it alone.
    bool _innerEnded = false;
    base::Ref<GXFiniteTimeAction> _innerAction;

private:
    // Fraction of the whole taken by one cycle of the inner action.
    [[nodiscard]] float cycle(const GXFiniteTimeAction* inner) const { return inner->duration() / _duration; }
    // Where time falls inside the current cycle, 0..1.
    [[nodiscard]] float timeInCycle(const GXFiniteTimeAction* inner, float time) const;

    // The count given at creation.
    uint32_t _requestedTimes = 0;
};
