// Interval actions that move their target node by an offset or to a point; moves
// made meanwhile by others are carried along. Main thread only; the node is borrowed.
#pragma once

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"
#include "engine/math/CGGeometry.h"

class GXNode;

class GXMoveBy : public GXActionInterval {
public:
    // position: the offset in points.
    static base::Ref<GXMoveBy> actionWithDuration(float duration, CGPoint position);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, CGPoint position);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // Moves back by the same offset.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    CGPoint _positionDelta{0, 0};
    CGPoint _startPos{0, 0};
    CGPoint _previousPos{0, 0};
};

class GXMoveTo : public GXMoveBy {
public:
    // position: the end point in the parent's space, in points.
    static base::Ref<GXMoveTo> actionWithDuration(float duration, CGPoint position);
    bool initWithDuration(float duration, CGPoint position) override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // None: the way back depends on where the node was when the move began.
    [[nodiscard]] base::Ref<GXAction> reverse() const override { return nullptr; }

protected:
    CGPoint _endPosition{0, 0};
};
