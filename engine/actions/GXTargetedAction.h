// Runs a finite-time action on a fixed object instead of its own target.
// Main thread only; retains both the forced target and the action.
#pragma once

#include "engine/actions/GXActionInterval.h"

class GXTargetedAction : public GXActionInterval {
public:
    static base::Ref<GXTargetedAction> actionWithTarget(base::Object* target, GXFiniteTimeAction* action);
    // False without an action.
    virtual bool initWithTarget(base::Object* target, GXFiniteTimeAction* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // Starts itself on target and the action on the forced target.
    void startWithTarget(base::Object* target) override;
    // Stops only the action; this action's own target stays set.
    void stop() override;
    void update(float time) override;

    [[nodiscard]] base::Object* forcedTarget() const { return _forcedTarget.get(); }
    // Taken at the next start: a running action goes on with the object it was started on.
    void setForcedTarget(base::Object* target) { _forcedTarget = target; }

protected:
    base::Ref<base::Object> _forcedTarget;
    base::Ref<GXFiniteTimeAction> _action;

private:
    // What the action was started on, held until it stops (the action itself does not hold it).
    base::Ref<base::Object> _drivenTarget;
    // A targeted action of no length is updated at 0 and again at 1: an instant action (a call
    // back, a toggle) acts at its first update after a start only.
    bool _actionIsInstant = false;
    bool _updatedSinceStart = false;
};
