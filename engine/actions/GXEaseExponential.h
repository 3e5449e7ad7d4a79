// Exponential ease actions: powers of two of the time.
// Main thread only; each retains its inner action.
#pragma once

#include "engine/actions/GXActionEase.h"

class GXEaseExponentialIn : public GXActionEase {
public:
    static base::Ref<GXEaseExponentialIn> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseExponentialOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseExponentialOut : public GXActionEase {
public:
    static base::Ref<GXEaseExponentialOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseExponentialIn around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseExponentialInOut : public GXActionEase {
public:
    static base::Ref<GXEaseExponentialInOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseExponentialInOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
