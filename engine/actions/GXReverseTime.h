// Runs a finite-time action backwards in time over its own duration.
// Main thread only; retains the action.
#pragma once

#include "engine/actions/GXActionInterval.h"

class GXReverseTime : public GXActionInterval {
public:
    static base::Ref<GXReverseTime> actionWithAction(GXFiniteTimeAction* action);
    // False without an action.
    virtual bool initWithAction(GXFiniteTimeAction* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void stop() override;
    // Sends 1 - time.
    void update(float time) override;
    // A copy of the action, running forwards.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    base::Ref<GXFiniteTimeAction> _other;

private:
    // Of no length, it is updated at 0 and again at 1: an instant action (a call back, a toggle) acts
    // at its first update after a start only.
    bool _otherIsInstant = false;
    bool _updatedSinceStart = false;
};
