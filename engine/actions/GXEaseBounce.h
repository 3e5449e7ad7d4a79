// Bounce ease actions: the time bounces like a dropped ball before the start or
// after the end. Main thread only; each retains its inner action.
#pragma once

#include "engine/actions/GXActionEase.h"

class GXEaseBounce : public GXActionEase {
public:
    static base::Ref<GXEaseBounce> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    // Four falling arcs of a ball over 0..1, each lower than the last.
    [[nodiscard]] static float bounceTime(float time);
};

class GXEaseBounceIn : public GXEaseBounce {
public:
    static base::Ref<GXEaseBounceIn> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseBounceOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseBounceOut : public GXEaseBounce {
public:
    static base::Ref<GXEaseBounceOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseBounceIn around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseBounceInOut : public GXEaseBounce {
public:
    static base::Ref<GXEaseBounceInOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
