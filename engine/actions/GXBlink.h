// An interval action that blinks its target node a number of times and leaves its
// visibility as it found it. Main thread only; the node is borrowed.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionInterval.h"

class GXBlink : public GXActionInterval {
public:
    static base::Ref<GXBlink> actionWithDuration(float duration, uint32_t blinks);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, uint32_t blinks);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // Each of the equal slices is hidden in its first half, shown in its second.
    void update(float time) override;
    // Restores the visibility the node had at the start.
    void stop() override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    uint32_t _times = 0;
    bool _originalState = true;
};
