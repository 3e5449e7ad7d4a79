// Runs two finite-time actions one after the other on its target; longer chains
// nest to the left. Main thread only; retains both members.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/actions/GXActionInterval.h"

class GXSequence : public GXActionInterval {
public:
    // The actions in order, as a left-nested chain of sequences; nulls are
    // skipped, a single action comes back unwrapped, none gives null.
    static base::Ref<GXFiniteTimeAction> actions(std::initializer_list<GXFiniteTimeAction*> actions);
    static base::Ref<GXFiniteTimeAction> actionWithArray(const std::vector<base::Ref<GXFiniteTimeAction>>& actions);
    // Older name of actionWithArray.
    static base::Ref<GXFiniteTimeAction> actionsWithArray(const std::vector<base::Ref<GXFiniteTimeAction>>& actions) {
        return actionWithArray(actions);
    }
    static base::Ref<GXSequence> actionOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two);
    // False when either member is null. The duration is the sum of both.
    virtual bool initOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void stop() override;
    // Starts each member when time reaches it and finishes the first (update 1,
    // stop) before the second begins, even when time jumps past it.
    void update(float time) override;
    // The members reversed, in the other order; null when either has no reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] GXFiniteTimeAction* actionAt(int index) const { return _actions[index].get(); }

protected:
    base::Ref<GXFiniteTimeAction> _actions[2];
    // Fraction of the total time at which the second member begins.
    float _split = 0;
    // Index of the member updated last; -1 before any.
    int _last = -1;
};
