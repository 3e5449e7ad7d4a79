// Runs an interval action with its time multiplied by a speed factor.
// Main thread only. Retains its inner action.
#pragma once

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/InnerAction.h"

class GXSpeed : public GXAction {
public:
    static base::Ref<GXSpeed> actionWithAction(GXActionInterval* action, float speed);
    virtual bool initWithAction(GXActionInterval* action, float speed);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void stop() override;
    void step(float dt) override;
    // Done when the inner action is; never without one.
    [[nodiscard]] bool isDone() const override;
    // The inner reverse at the same speed; null when the inner action has none (or there is none).
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] float speed() const { return _speed; }
    void setSpeed(float speed) { _speed = speed; }
    [[nodiscard]] GXActionInterval* innerAction() const { return _innerAction.get(); }
    // The inner action may set it from inside its own step: the replaced one lives to the end of the
    // run-loop turn.
    void setInnerAction(GXActionInterval* action) { gx::detail::replaceInnerAction(_innerAction, action); }

protected:
    base::Ref<GXActionInterval> _innerAction;
    float _speed = 1;
};
