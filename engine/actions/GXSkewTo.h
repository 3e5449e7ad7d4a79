// Interval actions that skew their target node to angles or by angles (degrees).
// Main thread only; owned like every action, the node is borrowed.
#pragma once

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"

class GXNode;

class GXSkewTo : public GXActionInterval {
public:
    static base::Ref<GXSkewTo> actionWithDuration(float duration, float skewX, float skewY);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, float skewX, float skewY);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // Reads the node's skew (x reduced by 180°, y by 360°) and picks the shorter way.
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    float _skewX = 0;
    float _skewY = 0;
    float _startSkewX = 0;
    float _startSkewY = 0;
    float _endSkewX = 0;
    float _endSkewY = 0;
    float _deltaX = 0;
    float _deltaY = 0;
};

class GXSkewBy : public GXSkewTo {
public:
    static base::Ref<GXSkewBy> actionWithDuration(float duration, float deltaSkewX, float deltaSkewY);
    bool initWithDuration(float duration, float deltaSkewX, float deltaSkewY) override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // Skews back by the same angles.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
