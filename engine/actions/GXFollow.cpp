/*
 * Scrolls a target node against the movement of a followed node, so that the two positions add up
 * to the screen centre. Initialisation takes the screen size and turns an optional world rectangle
 * into limits for the target's position; each step then computes the position afresh and clamps it
 * to those limits.
 */
#include "engine/actions/GXFollow.h"

#include "engine/director/GXDirector.h"
#include "engine/math/PointMath.h"
#include "engine/scene/GXNode.h"

base::Ref<GXFollow> GXFollow::actionWithTarget(GXNode* followedNode) {
    auto a = base::make<GXFollow>();
    return a->initWithTarget(followedNode) ? a : nullptr;
}

base::Ref<GXFollow> GXFollow::actionWithTarget(GXNode* followedNode, CGRect rect) {
    auto a = base::make<GXFollow>();
    return a->initWithTarget(followedNode, rect) ? a : nullptr;
}

bool GXFollow::initWithTarget(GXNode* followedNode) {
    if (!GXAction::init()) return false;
    _followedNode = followedNode;
    _boundarySet = false;
    _boundaryFullyCovered = false;
    const CGSize winSize = GXDirector::sharedDirector()->winSize();
    _fullScreenSize = {winSize.width, winSize.height};
    _halfScreenSize = pointMult(_fullScreenSize, 0.5f);
    return true;
}

bool GXFollow::initWithTarget(GXNode* followedNode, CGRect rect) {
    if (!initWithTarget(followedNode)) return false;
    _boundarySet = true;
    // The limits are target positions, hence the negated world edges: a world 960 wide from 0 on a
    // screen 480 wide lets x run from -480 to 0.
    _leftBoundary = -((rect.origin.x + rect.size.width) - _fullScreenSize.x);
    _rightBoundary = -rect.origin.x;
    _topBoundary = -rect.origin.y;
    _bottomBoundary = -((rect.origin.y + rect.size.height) - _fullScreenSize.y);
    // A world narrower or lower than the screen is centred on that axis.
    if (_rightBoundary < _leftBoundary) _rightBoundary = _leftBoundary = (_leftBoundary + _rightBoundary) / 2;
    // For a world 100 high from 0 on a screen 320 high, top 0 and bottom 220 both become 110.
    if (_topBoundary < _bottomBoundary) _topBoundary = _bottomBoundary = (_topBoundary + _bottomBoundary) / 2;
    // Also holds for a world of exactly the screen's size; step then leaves the target where it
    // is.
    if (_topBoundary == _bottomBoundary && _leftBoundary == _rightBoundary) _boundaryFullyCovered = true;
    return true;
}

base::Ref<GXAction> GXFollow::copy() const {
    // Copies the fields instead of initialising from the node, so the screen size and limits stay
    // those of the original.
    auto a = base::make<GXFollow>();
    a->init();
    a->_followedNode = _followedNode;
    a->_boundarySet = _boundarySet;
    a->_boundaryFullyCovered = _boundaryFullyCovered;
    a->_halfScreenSize = _halfScreenSize;
    a->_fullScreenSize = _fullScreenSize;
    a->_leftBoundary = _leftBoundary;
    a->_rightBoundary = _rightBoundary;
    a->_topBoundary = _topBoundary;
    a->_bottomBoundary = _bottomBoundary;
    a->setTag(_tag);
    return a;
}

void GXFollow::step(float) {
    auto* node = dynamic_cast<GXNode*>(_target);
    if (!node || !_followedNode) return;
    const CGPoint p = pointSub(_halfScreenSize, _followedNode->position());
    if (!_boundarySet) {
        node->setPosition(p);
    } else if (!_boundaryFullyCovered) {
        node->setPosition({clampBetween(p.x, _leftBoundary, _rightBoundary),
                           clampBetween(p.y, _bottomBoundary, _topBoundary)});
    }
}

// Without a followed node the action is done from the start.
bool GXFollow::isDone() const { return !_followedNode || !_followedNode->isRunning(); }

void GXFollow::stop() {
    _target = nullptr;
    GXAction::stop();
}
