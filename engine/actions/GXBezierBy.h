// Interval actions that move their target node along a cubic Bézier curve, relative
// to where it starts or to absolute points; moves made meanwhile by others are
// carried along. Main thread only; owned like every action, the node is borrowed.
#pragma once

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"
#include "engine/math/CGGeometry.h"

// Points of a cubic Bézier curve that starts at the node's position.
struct gxBezierConfig {
    CGPoint endPosition{0, 0};
    CGPoint controlPoint_1{0, 0};
    CGPoint controlPoint_2{0, 0};
};

class GXNode;

class GXBezierBy : public GXActionInterval {
public:
    // config: points relative to the node's start position.
    static base::Ref<GXBezierBy> actionWithDuration(float duration, const gxBezierConfig& config);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, const gxBezierConfig& config);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // The same curve travelled backwards from its end.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    gxBezierConfig _config;
    CGPoint _startPosition{0, 0};
    CGPoint _previousPosition{0, 0};
};

class GXBezierTo : public GXBezierBy {
public:
    // config: points in the parent's space.
    static base::Ref<GXBezierTo> actionWithDuration(float duration, const gxBezierConfig& config);
    bool initWithDuration(float duration, const gxBezierConfig& config) override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // None: the way back depends on where the node was when the move began.
    [[nodiscard]] base::Ref<GXAction> reverse() const override { return nullptr; }

protected:
    gxBezierConfig _toConfig;
};
