// Interval actions that move their target node in parabolic jumps by an offset or
// to a point; moves made meanwhile by others are carried along. Main thread only.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"
#include "engine/math/CGGeometry.h"

class GXNode;

class GXJumpBy : public GXActionInterval {
public:
    // position: the offset in points; height: of each jump above the straight line.
    static base::Ref<GXJumpBy> actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, CGPoint position, float height, uint32_t jumps);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // Jumps back by the same offset, as high and as often.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    CGPoint _startPosition{0, 0};
    CGPoint _delta{0, 0};
    float _height = 0;
    uint32_t _jumps = 0;
    CGPoint _previousPos{0, 0};
};

class GXJumpTo : public GXJumpBy {
public:
    // position: the end point in the parent's space, in points.
    static base::Ref<GXJumpTo> actionWithDuration(float duration, CGPoint position, float height, uint32_t jumps);
    bool initWithDuration(float duration, CGPoint position, float height, uint32_t jumps) override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // None: the way back depends on where the node was when the jump began.
    [[nodiscard]] base::Ref<GXAction> reverse() const override { return nullptr; }

protected:
    // Kept apart from the offset so that a restart or a copy still lands here.
    CGPoint _endPosition{0, 0};
};
