// Moves its target node so that a followed node stays at the centre of the
// screen, optionally kept inside a world rectangle. Main thread only.
// Retains the followed node; done once that node leaves the running scene.
#pragma once

#include "engine/actions/GXAction.h"
#include "engine/math/CGGeometry.h"

class GXNode;

class GXFollow : public GXAction {
public:
    static base::Ref<GXFollow> actionWithTarget(GXNode* followedNode);
    // rect: the world in points; the target never scrolls past its edges.
    static base::Ref<GXFollow> actionWithTarget(GXNode* followedNode, CGRect rect);
    // The screen size is the director's window size at this moment.
    virtual bool initWithTarget(GXNode* followedNode);
    virtual bool initWithTarget(GXNode* followedNode, CGRect rect);
    // Follows the same node within the same boundary.
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    // dt is ignored. The target must be a GXNode.
    void step(float dt) override;
    [[nodiscard]] bool isDone() const override;
    void stop() override;

    [[nodiscard]] bool boundarySet() const { return _boundarySet; }
    void setBoundarySet(bool set) { _boundarySet = set; }

protected:
    base::Ref<GXNode> _followedNode;
    bool _boundarySet = false;
    bool _boundaryFullyCovered = false;
    CGPoint _halfScreenSize;
    CGPoint _fullScreenSize;
    float _leftBoundary = 0;
    float _rightBoundary = 0;
    float _topBoundary = 0;
    float _bottomBoundary = 0;
};
