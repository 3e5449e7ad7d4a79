// Back ease actions: overshoot backwards before starting or past the end before stopping.
// Main thread only; each retains its inner action.
#pragma once

#include "engine/actions/GXActionEase.h"

class GXEaseBackIn : public GXActionEase {
public:
    static base::Ref<GXEaseBackIn> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseBackOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseBackOut : public GXActionEase {
public:
    static base::Ref<GXEaseBackOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseBackIn around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseBackInOut : public GXActionEase {
public:
    static base::Ref<GXEaseBackInOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseBackInOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
