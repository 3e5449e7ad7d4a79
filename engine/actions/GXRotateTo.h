// Interval actions that turn their target node: to an angle the shorter way round,
// or by an angle. Main thread only; owned like every action, the node is borrowed.
#pragma once

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"

class GXNode;

class GXRotateTo : public GXActionInterval {
public:
    // Degrees, clockwise; the same angle on both axes.
    static base::Ref<GXRotateTo> actionWithDuration(float duration, float angle);
    static base::Ref<GXRotateTo> actionWithDuration(float duration, float angleX, float angleY);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, float angle);
    virtual bool initWithDuration(float duration, float angleX, float angleY);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // Reads the node's rotation reduced to one turn and picks the shorter way.
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    float _dstAngleX = 0;
    float _startAngleX = 0;
    float _diffAngleX = 0;
    float _dstAngleY = 0;
    float _startAngleY = 0;
    float _diffAngleY = 0;
};

class GXRotateBy : public GXActionInterval {
public:
    static base::Ref<GXRotateBy> actionWithDuration(float duration, float angle);
    static base::Ref<GXRotateBy> actionWithDuration(float duration, float angleX, float angleY);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, float angle);
    virtual bool initWithDuration(float duration, float angleX, float angleY);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // Turns back by the same angles.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    gx::detail::TargetCast<GXNode> _node;
    float _angleX = 0;
    float _startAngleX = 0;
    float _angleY = 0;
    float _startAngleY = 0;
};
