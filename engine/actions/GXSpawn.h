// Runs two finite-time actions together on its target; the shorter one is padded
// with a delay so both end together. Longer lists nest to the left.
// Main thread only; retains both members.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/actions/GXActionInterval.h"

class GXSpawn : public GXActionInterval {
public:
    // The actions together, as a left-nested chain of spawns; nulls are skipped,
    // a single action comes back unwrapped, none gives null.
    static base::Ref<GXFiniteTimeAction> actions(std::initializer_list<GXFiniteTimeAction*> actions);
    static base::Ref<GXFiniteTimeAction> actionWithArray(const std::vector<base::Ref<GXFiniteTimeAction>>& actions);
    // Older name of actionWithArray.
    static base::Ref<GXFiniteTimeAction> actionsWithArray(const std::vector<base::Ref<GXFiniteTimeAction>>& actions) {
        return actionWithArray(actions);
    }
    static base::Ref<GXSpawn> actionOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two);
    // False when either member is null. The duration is the longer of the two.
    virtual bool initOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void stop() override;
    void update(float time) override;
    // Both members reversed; null when either has no reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    // The members as run, padding included.
    [[nodiscard]] GXFiniteTimeAction* one() const { return _one.get(); }
    [[nodiscard]] GXFiniteTimeAction* two() const { return _two.get(); }

protected:
    base::Ref<GXFiniteTimeAction> _one;
    base::Ref<GXFiniteTimeAction> _two;

private:
    // A spawn of no length is updated at 0 and again at 1: an instant member (a call back, a toggle)
    // acts at its first update after a start only.
    bool _oneIsInstant = false;
    bool _twoIsInstant = false;
    bool _updatedSinceStart = false;
};
