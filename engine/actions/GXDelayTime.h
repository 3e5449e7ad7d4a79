// An interval action that only lets its duration pass. Main thread only.
#pragma once

#include "engine/actions/GXActionInterval.h"

class GXDelayTime : public GXActionInterval {
public:
    static base::Ref<GXDelayTime> actionWithDuration(float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float) override {}
    // The same wait.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
