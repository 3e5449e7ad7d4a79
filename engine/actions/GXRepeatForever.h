// Repeats an interval action for ever, carrying each cycle's overshoot into the next.
// Main thread only. Retains its inner action; never done.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/InnerAction.h"
#include "engine/actions/detail/StepChanges.h"

class GXRepeatForever : public GXAction {
public:
    static base::Ref<GXRepeatForever> actionWithAction(GXActionInterval* action);
    virtual bool initWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void step(float dt) override;
    [[nodiscard]] bool isDone() const override { return false; }
    // Repeats the inner action's reverse; null when the inner action has none (or there is none).
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] GXActionInterval* innerAction() const { return _innerAction.get(); }
    // The inner action may set it from inside its own step: the replaced one lives to the end of the
    // run-loop turn, and the new one is stepped from the next frame on.
    void setInnerAction(GXActionInterval* action) {
        gx::detail::replaceInnerAction(_innerAction, action);
        ++gInnerActionChanges;
        ++gx::detail::gStepChanges;
    }

    // Restarts the finished inner action, carrying its overshoot into the new cycle.
    void startNextCycle() {
        if (_innerAction) startNextCycleOf(_innerAction.get());
    }
    // The same with the inner action given, which must be this repeat's own: the action manager,
    // stepping it in place, has it at hand.
    void startNextCycleOf(GXActionInterval* inner);

    // Counts the inner actions ever set on any repeat-forever, so that the action manager, which
    // steps a running repeat's inner action in place, knows when to look again.
    [[nodiscard]] static uint32_t innerActionChanges() { return gInnerActionChanges; }

protected:
    base::Ref<GXActionInterval> _innerAction;

private:
    // Main thread only, as every action.
    static inline uint32_t gInnerActionChanges = 0;
};

// Defined here so that the action manager's direct call is inlined.
inline void GXRepeatForever::step(float dt) {
    GXActionInterval* inner = _innerAction.get();
    if (!inner) return;
    gxStepInterval(inner, dt);
    // The step may have replaced the inner action, or taken it away.
    inner = _innerAction.get();
    if (inner && gxIntervalIsDone(inner)) startNextCycleOf(inner);
}

inline void GXRepeatForever::startNextCycleOf(GXActionInterval* inner) {
    const float diff = inner->elapsed() - inner->duration();
    if (inner->keptSteps() & kKeepsIntervalStart) {
        inner->GXActionInterval::startWithTarget(_target);
    } else {
        inner->startWithTarget(_target);
    }
    // The zero step consumes the restarted action's first tick, so the
    // overshoot of the finished cycle counts in the next one.
    gxStepInterval(inner, 0);
    gxStepInterval(inner, diff);
}
