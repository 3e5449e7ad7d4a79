// Sine ease actions: a quarter or half wave of the time.
// Main thread only; each retains its inner action.
#pragma once

#include "engine/actions/GXActionEase.h"

class GXEaseSineIn : public GXActionEase {
public:
    static base::Ref<GXEaseSineIn> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseSineOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseSineOut : public GXActionEase {
public:
    static base::Ref<GXEaseSineOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseSineIn around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseSineInOut : public GXActionEase {
public:
    static base::Ref<GXEaseSineInOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEaseSineInOut around the inner reverse.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
