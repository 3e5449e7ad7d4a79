// Interval actions that scale their target node to factors or by factors.
// Main thread only; owned like every action, the node is borrowed.
#pragma once

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"

class GXNode;

class GXScaleTo : public GXActionInterval {
public:
    // The same factor on both axes.
    static base::Ref<GXScaleTo> actionWithDuration(float duration, float scale);
    static base::Ref<GXScaleTo> actionWithDuration(float duration, float scaleX, float scaleY);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, float scale);
    virtual bool initWithDuration(float duration, float scaleX, float scaleY);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    float _startScaleX = 1;
    float _startScaleY = 1;
    float _endScaleX = 1;
    float _endScaleY = 1;
    float _deltaX = 0;
    float _deltaY = 0;
};

class GXScaleBy : public GXScaleTo {
public:
    static base::Ref<GXScaleBy> actionWithDuration(float duration, float scale);
    static base::Ref<GXScaleBy> actionWithDuration(float duration, float scaleX, float scaleY);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // Multiplies the node's scale by the factors over the duration.
    void startWithTarget(base::Object* target) override;
    // Scales by the inverse factors.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
