#include "engine/scene/GXNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/text/Log.h"
#include "engine/actions/GXAction.h"
#include "engine/director/GXDirector.h"
#include "engine/math/MatrixStack.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

bool isZero(CGPoint p) { return p.x == 0 && p.y == 0; }

// A walk visits its children in z's order, not in the order they lie in memory, so the hardware
// cannot tell which lines come next. The walk asks for the first two lines (what a clean visit
// reads) of its first children when it begins and of the child this many places on before each
// visit.
constexpr uint32_t kVisitLookAhead = 5;

// Always inlined: GCC takes a function that only prefetches for one without effect and drops its
// calls before it would inline them.
[[gnu::always_inline]] inline void prefetchChild(const gxArray* list, uint32_t index) {
    if (index >= list->count) return;
    const auto* child = reinterpret_cast<const char*>(list->items[index]);
    __builtin_prefetch(child);
    __builtin_prefetch(child + 64);
}

// Equal z keeps the order of arrival; the stamps compare unsigned.
bool drawsBefore(const GXNode* a, const GXNode* b) {
    return a->zOrder() < b->zOrder() ||
           (a->zOrder() == b->zOrder() && a->orderOfArrival() < b->orderOfArrival());
}

// Visits under way (nested) and the nodes taken off the tree meanwhile. A draw or a child's visit may
// remove the node being visited or one of its ancestors, whose walks then still stand in them: they are
// let go only when the outermost visit ends. Main thread only, as the tree.
uint32_t gVisitDepth = 0;
std::vector<base::Ref<GXNode>> gLeftDuringVisit;

void keepUntilVisitEnds(GXNode* node) {
    if (gVisitDepth > 0) gLeftDuringVisit.emplace_back(node);
}

// A walk over a node's children under way: the index of the first child it has not visited yet. A
// removal moves the children after it down a place, so removing one the walk has passed moves the walk
// back with them; otherwise the sibling after it would miss the frame. Walks nest, innermost first.
struct ChildWalk;
ChildWalk* gChildWalks = nullptr;

struct ChildWalk {
    explicit ChildWalk(const GXNode* walked) : node(walked), outer(gChildWalks) { gChildWalks = this; }
    ~ChildWalk() { gChildWalks = outer; }
    ChildWalk(const ChildWalk&) = delete;
    ChildWalk& operator=(const ChildWalk&) = delete;

    const GXNode* node;
    uint32_t next = 0;
    bool moved = false;  // `next` moved by a removal; the walk keeps its own index until then
    ChildWalk* outer;
};

// Before `node` lets go of its child at `index`, or of all of them (`index` absent).
void childLeavingWalks(const GXNode* node, std::optional<uint32_t> index) {
    for (ChildWalk* walk = gChildWalks; walk; walk = walk->outer) {
        if (walk->node != node) continue;
        if (!index) {
            walk->next = 0;
            walk->moved = true;
        } else if (*index < walk->next) {
            --walk->next;
            walk->moved = true;
        }
    }
}

[[gnu::noinline, gnu::cold]] void releaseNodesLeftDuringVisit() {
    // A node's end may take more nodes off the tree (no visit is under way by then).
    while (!gLeftDuringVisit.empty()) {
        const std::vector<base::Ref<GXNode>> left = std::exchange(gLeftDuringVisit, {});
    }
}

}  // namespace

base::Ref<GXNode> GXNode::node() {
    auto n = base::make<GXNode>();
    if (!n->init()) return nullptr;
    return n;
}

bool GXNode::init() {
    GXDirector* director = GXDirector::sharedDirector();
    setActionManager(director->actionManager());
    setScheduler(director->scheduler());
    return true;
}

GXNode::~GXNode() {
    endPositionWatch();
    if (_children) {
        for (uint32_t i = 0; i < _children->count(); ++i) childAt(i)->setParent(nullptr);
    }
}

std::string GXNode::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | Tag = %ld>", className().c_str(),
                  static_cast<const void*>(this), static_cast<long>(_tag));
    return buf;
}

GXNode* GXNode::childAt(uint32_t i) const { return static_cast<GXNode*>(_children->objectAtIndex(i)); }

uint32_t GXNode::childrenCount() const { return _children ? _children->count() : 0; }

template <class Call>
void GXNode::forEachChildOnce(bool reachAdditions, Call call) {
    forEachChildOnce(reachAdditions, call, [](const GXNode*) { return false; });
}

template <class Call, class Undone>
void GXNode::forEachChildOnce(bool reachAdditions, Call call, Undone undone) {
    if (childrenCount() == 0) return;
    // Held until the end: a child removed during another's call stays alive to be passed over, and
    // no new child can take a called one's address.
    std::vector<base::Ref<GXNode>> turns;
    turns.reserve(childrenCount());
    for (uint32_t i = 0; i < childrenCount(); ++i) turns.emplace_back(childAt(i));
    // Each child called, and whether its call took (was not undone right after it).
    std::vector<std::pair<base::Ref<GXNode>, bool>> called;
    called.reserve(turns.size());
    for (const base::Ref<GXNode>& child : turns) {
        if (child->_parent != this) continue;
        call(child.get());
        called.emplace_back(child, !undone(child.get()));
    }
    if (!reachAdditions) return;
    const auto undoneSince = [&](const std::pair<base::Ref<GXNode>, bool>& c) {
        return c.second && c.first->_parent == this && undone(c.first.get());
    };
    if (std::equal(_children->begin(), _children->end(), turns.begin(), turns.end(),
                   [](base::Object* a, const base::Ref<GXNode>& b) { return a == b.get(); }) &&
        std::none_of(called.begin(), called.end(), undoneSince)) {
        return;
    }
    std::unordered_map<GXNode*, bool> took;
    for (const auto& [child, tookIt] : called) took[child.get()] = tookIt;
    // Looked for again after every call, which may change the children once more. A child whose call
    // took and was undone since is due again: it can only be so after leaving and coming back.
    for (;;) {
        GXNode* next = nullptr;
        for (uint32_t i = 0; i < childrenCount() && !next; ++i) {
            const auto it = took.find(childAt(i));
            if (it == took.end() || (it->second && undone(childAt(i)))) next = childAt(i);
        }
        if (!next) return;
        called.emplace_back(next, false);
        call(next);
        took[next] = !undone(next);
    }
}

uint32_t GXNode::nextOrderOfArrival() {
    static uint32_t counter = 1;
    return counter++;
}

void GXNode::markRotationDirty() {
    _isRotationDirty = true;
    markShapeDirty();
}

void GXNode::setRotation(float degrees) {
    _rotationX = _rotationY = degrees;
    markRotationDirty();
}

void GXNode::setRotationX(float degrees) {
    _rotationX = degrees;
    markRotationDirty();
}

void GXNode::setRotationY(float degrees) {
    _rotationY = degrees;
    markRotationDirty();
}

void GXNode::setScale(float scale) {
    _scaleX = _scaleY = scale;
    markShapeDirty();
}

void GXNode::setScaleX(float scale) {
    _scaleX = scale;
    markShapeDirty();
}

void GXNode::setScaleY(float scale) {
    _scaleY = scale;
    markShapeDirty();
}

void GXNode::setSkewX(float degrees) {
    _skewX = degrees;
    _hasSkew = _skewX != 0 || _skewY != 0;
    markShapeDirty();
}

void GXNode::setSkewY(float degrees) {
    _skewY = degrees;
    _hasSkew = _skewX != 0 || _skewY != 0;
    markShapeDirty();
}

void GXNode::setAnchorPoint(CGPoint point) {
    if (point.x == _anchorPoint.x && point.y == _anchorPoint.y) return;
    _anchorPoint = point;
    _anchorPointInPoints = CGPoint{_contentSize.width * point.x, _contentSize.height * point.y};
    markShapeDirty();
}

void GXNode::setContentSize(CGSize size) {
    if (size.width == _contentSize.width && size.height == _contentSize.height) return;
    _contentSize = size;
    _anchorPointInPoints = CGPoint{size.width * _anchorPoint.x, size.height * _anchorPoint.y};
    markShapeDirty();
}

void GXNode::setIgnoreAnchorPointForPosition(bool ignore) {
    if (ignore == _ignoreAnchorPointForPosition) return;
    _ignoreAnchorPointForPosition = ignore;
    markShapeDirty();
}

void GXNode::setZOrder(int32_t z) {
    // The parent first, while the old z still stands: a parent that skips an unchanged z (a batch,
    // a batched sprite) must see the change to re-sort.
    if (_parent) _parent->reorderChild(this, z);
    setZOrderValue(z);
}

GXCamera* GXNode::camera() {
    if (!_camera) _camera = GXCamera::camera();
    _hasGridOrCamera = true;
    return _camera.get();
}

void GXNode::addChild(GXNode* child) { addChild(child, child ? child->zOrder() : 0); }

void GXNode::addChild(GXNode* child, int32_t z) { addChild(child, z, child ? child->tag() : kGXNodeTagInvalid); }

bool GXNode::canAdopt(const GXNode* child) const {
    if (!child || child->_parent) return false;
    // A node among our ancestors (or ourselves) would close a cycle.
    for (const GXNode* n = this; n; n = n->_parent) {
        if (n == child) return false;
    }
    return true;
}

void GXNode::addChild(GXNode* child, int32_t z, int32_t tag) {
    if (!canAdopt(child)) {
        base::checkedLog("engine: addChild refused %s (null, already a child, or an ancestor)",
                         child ? child->description().c_str() : "nil");
        return;
    }
    if (!_children) _children = GXArray::arrayWithCapacity(4);
    insertChild(child, z);
    child->setTag(tag);
    child->setParent(this);
    child->setOrderOfArrival(nextOrderOfArrival());
    // A child put here within its own entry is settled when that entry ends (see onEnter).
    if (_isRunning && !child->_isEntering) {
        // Held: its entry may take it off the tree, which lets go of our reference.
        const base::Ref<GXNode> held(child);
        enterChild(child);
        // Not to a child that its entry took off the tree again, as the director does for scenes.
        if (child->_parent == this && child->_isRunning) child->onEnterTransitionDidFinish();
    }
}

void GXNode::insertChild(GXNode* child, int32_t z) {
    _isReorderChildDirty = true;
    _children->addObject(child);
    child->setZOrderValue(z);
}

GXNode* GXNode::getChildByTag(int32_t tag) const {
    for (uint32_t i = 0; i < childrenCount(); ++i) {
        if (childAt(i)->tag() == tag) return childAt(i);
    }
    return nullptr;
}

void GXNode::reorderChild(GXNode* child, int32_t z) {
    if (!child) return;
    _isReorderChildDirty = true;
    child->setOrderOfArrival(nextOrderOfArrival());
    child->setZOrderValue(z);
}

void GXNode::sortAllChildren() {
    if (!_isReorderChildDirty) return;
    const uint32_t count = childrenCount();
    for (uint32_t i = 1; i < count; ++i) {
        for (uint32_t j = i; j > 0 && drawsBefore(childAt(j), childAt(j - 1)); --j) {
            _children->exchangeObjectAtIndex(j, j - 1);
        }
    }
    _isReorderChildDirty = false;
}

void GXNode::removeChild(GXNode* child) { removeChild(child, true); }

void GXNode::removeChild(GXNode* child, bool cleanup) {
    // One that removeAllChildren let go already has left.
    if (!child || child->_parent != this || !_children || !_children->containsObject(child)) return;
    detachChild(child, cleanup);
}

void GXNode::detachChild(GXNode* child, bool cleanup) {
    // Held to the end: its own calls may take it off the tree, which lets go of our reference.
    const base::Ref<GXNode> held(child);
    // The child's own mark, not ours: while we enter or exit, ours is not yet or no longer set, and a
    // child that has entered must still leave.
    if (child->_isRunning) {
        child->onExitTransitionDidStart();
        child->onExit();
    }
    if (child->_parent != this) return;
    if (cleanup) child->cleanup();
    if (child->_parent != this) return;
    child->setParent(nullptr);
    keepUntilVisitEnds(child);
    if (gChildWalks) childLeavingWalks(this, _children->indexOfObject(child));
    _children->removeObject(child);
}

void GXNode::removeChildByTag(int32_t tag) { removeChildByTag(tag, true); }

void GXNode::removeChildByTag(int32_t tag, bool cleanup) {
    if (GXNode* child = getChildByTag(tag)) removeChild(child, cleanup);
}

void GXNode::removeAllChildren() { removeAllChildrenWithCleanup(true); }

void GXNode::removeAllChildrenWithCleanup(bool cleanup) {
    if (!_children) return;
    // Every child leaves, also one that another's exit removed or added.
    forEachChildOnce(true, [&](GXNode* child) {
        if (child->_isRunning) {
            child->onExitTransitionDidStart();
            child->onExit();
        }
        if (cleanup) child->cleanup();
        child->setParent(nullptr);
    });
    for (base::Object* child : *_children) keepUntilVisitEnds(static_cast<GXNode*>(child));
    if (gChildWalks) childLeavingWalks(this, std::nullopt);
    _children->removeAllObjects();
}

void GXNode::removeFromParent() { removeFromParentAndCleanup(true); }

void GXNode::removeFromParentAndCleanup(bool cleanup) {
    if (_parent) _parent->removeChild(this, cleanup);
}

void GXNode::makeTransform() {
    if (_isRotationDirty) updateRotationTerms();
    if (_hasSkew) [[unlikely]] {
        makeSkewedTransform();
    } else {
        auto [x, y] = origin();
        const float cx = _rotationCosX, sx = _rotationSinX, cy = _rotationCosY, sy = _rotationSinY;
        if (!isZero(_anchorPointInPoints)) {
            const CGPoint shift = anchorShift();
            x += shift.x;
            y += shift.y;
        }
        _transform = CGAffineTransform{cy * _scaleX, sy * _scaleX, -sx * _scaleY, cx * _scaleY, x, y};
    }
    _isTransformDirty = false;
}

void GXNode::makeSkewedTransform() {
    const auto [x, y] = origin();
    const float cx = _rotationCosX, sx = _rotationSinX, cy = _rotationCosY, sy = _rotationSinY;
    _transform = CGAffineTransform{cy * _scaleX, sy * _scaleX, -sx * _scaleY, cx * _scaleY, x, y};
    const CGAffineTransform skew{1, std::tan(_skewY * kDegreesToRadians), std::tan(_skewX * kDegreesToRadians), 1, 0, 0};
    _transform = CGAffineTransformConcat(skew, _transform);
    if (!isZero(_anchorPointInPoints)) {
        _transform = CGAffineTransformTranslate(_transform, -_anchorPointInPoints.x, -_anchorPointInPoints.y);
    }
}

void GXNode::updateRotationTerms() {
    _isRotationDirty = false;
    if (_rotationX == 0 && _rotationY == 0) {
        _rotationCosX = _rotationCosY = 1;
        _rotationSinX = _rotationSinY = 0;
        return;
    }
    const float rx = _rotationX * kDegreesToRadians;
    _rotationCosX = std::cos(rx);
    _rotationSinX = std::sin(-rx);
    if (_rotationY == _rotationX) {
        _rotationCosY = _rotationCosX;
        _rotationSinY = _rotationSinX;
        return;
    }
    const float ry = _rotationY * kDegreesToRadians;
    _rotationCosY = std::cos(ry);
    _rotationSinY = std::sin(-ry);
}

CGAffineTransform GXNode::parentToNodeTransform() {
    if (_isInverseDirty) {
        _inverse = CGAffineTransformInvert(nodeToParentTransform());
        _isInverseDirty = false;
    }
    return _inverse;
}

CGAffineTransform GXNode::nodeToWorldTransform() {
    CGAffineTransform t = nodeToParentTransform();
    for (GXNode* p = _parent; p; p = p->_parent) t = CGAffineTransformConcat(t, p->nodeToParentTransform());
    return t;
}

CGAffineTransform GXNode::worldToNodeTransform() { return CGAffineTransformInvert(nodeToWorldTransform()); }

CGRect GXNode::boundingBox() {
    const CGRect rect{{0, 0}, _contentSize};
    return CGRectApplyAffineTransform(rect, nodeToParentTransform());
}

CGPoint GXNode::convertToNodeSpace(CGPoint worldPoint) {
    return CGPointApplyAffineTransform(worldPoint, worldToNodeTransform());
}

CGPoint GXNode::convertToWorldSpace(CGPoint nodePoint) {
    return CGPointApplyAffineTransform(nodePoint, nodeToWorldTransform());
}

CGPoint GXNode::convertToNodeSpaceAR(CGPoint worldPoint) {
    const CGPoint p = convertToNodeSpace(worldPoint);
    return CGPoint{p.x - _anchorPointInPoints.x, p.y - _anchorPointInPoints.y};
}

CGPoint GXNode::convertToWorldSpaceAR(CGPoint nodePoint) {
    return convertToWorldSpace(CGPoint{nodePoint.x + _anchorPointInPoints.x, nodePoint.y + _anchorPointInPoints.y});
}

CGPoint GXNode::convertToWindowSpace(CGPoint nodePoint) {
    return GXDirector::sharedDirector()->convertToUI(convertToWorldSpace(nodePoint));
}

CGPoint GXNode::convertTouchToNodeSpace(const host::Touch* touch) {
    return convertToNodeSpace(GXDirector::sharedDirector()->convertTouchToGL(touch));
}

CGPoint GXNode::convertTouchToNodeSpaceAR(const host::Touch* touch) {
    return convertToNodeSpaceAR(GXDirector::sharedDirector()->convertTouchToGL(touch));
}

void GXNode::transform() {
    const CGAffineTransform t = nodeToParentTransform();
    matrixMultiplyAffine(&t, _vertexZ);
    locateCamera();
}

void GXNode::locateCamera() {
    // With a grid effect active the grid places the camera itself.
    if (!_camera || (_grid && _grid->active())) return;
    const float ax = _anchorPointInPoints.x;
    const float ay = _anchorPointInPoints.y;
    if (ax == 0 && ay == 0) {
        _camera->locate();
    } else {
        matrixTranslate(ax, ay, 0);
        _camera->locate();
        matrixTranslate(-ax, -ay, 0);
    }
}

void GXNode::transformAncestors() {
    if (!_parent) return;
    _parent->transformAncestors();
    _parent->transform();
}

void GXNode::visit() {
    if (!_visible) return;
    if (_hasGridOrCamera) [[unlikely]] {
        visitWithGridOrCamera();
        return;
    }
    if (_isTransformDirty) makeTransform();
    // The push and the node's transform in one write of the new top.
    matrixPushAffine(&_transform, _vertexZ);
    const bool walked = drawUnderTransform();
    matrixPop();
    if (walked) endWalk();
}

void GXNode::visitWithGridOrCamera() {
    // Held for the whole visit: drawing may replace the slot.
    const base::Ref<GXNodeGrid> grid = _grid && _grid->active() ? _grid : nullptr;
    if (grid) {
        matrixPush();
        grid->beforeDraw();
        transform();
    } else {
        const CGAffineTransform t = nodeToParentTransform();
        matrixPushAffine(&t, _vertexZ);
        locateCamera();
    }
    const bool walked = drawUnderTransform();
    if (grid && grid->active()) grid->afterDraw(this);
    matrixPop();
    if (walked) endWalk();
}

inline bool GXNode::drawUnderTransform() {
    // Only a walk counts: a leaf's draw can take it off the tree only while its parent's walk runs.
    const bool walks = childrenCount() > 0;
    if (walks) {
        drawWithChildren();
    } else {
        draw();
    }
    // After its first visit a node keeps no stamp; only later arrivals carry one. Written only when
    // set, so that a visit leaves the node's memory clean.
    if (_orderOfArrival != 0) _orderOfArrival = 0;
    return walks;
}

void GXNode::drawWithChildren() {
    ++gVisitDepth;
    sortAllChildren();
    // The list is read again at every step: a child's visit, or our draw, may change it (a removal
    // moves the walk back with the children after it; an addition comes at the end).
    const gxArray* list = _children->data();
    for (uint32_t k = 0; k < kVisitLookAhead; ++k) prefetchChild(list, k);
    // The index stays in a register: the walk's record is written for removals to move, and read back
    // only once one has.
    ChildWalk walk(this);
    uint32_t i = 0;
    const auto step = [&walk, &i] {
        if (walk.moved) [[unlikely]] {
            i = walk.next;
            walk.moved = false;
        }
    };
    while (i < list->count) {
        prefetchChild(list, i + kVisitLookAhead);
        auto* child = static_cast<GXNode*>(list->items[i]);
        if (child->zOrder() >= 0) break;
        walk.next = ++i;
        child->visit();
        step();
    }
    draw();
    step();
    while (i < list->count) {
        prefetchChild(list, i + kVisitLookAhead);
        auto* child = static_cast<GXNode*>(list->items[i]);
        walk.next = ++i;
        child->visit();
        step();
    }
}

void GXNode::endWalk() {
    if (--gVisitDepth == 0 && !gLeftDuringVisit.empty()) releaseNodesLeftDuringVisit();
}

void GXNode::onEnter() {
    _isEntering = true;
    // A child that entered, then was taken out (and so left) and put back before we are done, enters again.
    const auto left = [](const GXNode* child) { return !child->_isRunning; };
    forEachChildOnce(true, [this](GXNode* child) { enterChild(child); }, left);
    resumeSchedulerAndActions();
    _isRunning = true;
    _isEntering = false;
}

// Settled once the child's whole entry is done, its class's own work after the base's included: settled
// from within the base's, the child could leave before that work and be left with what it started.
void GXNode::enterChild(GXNode* child) {
    child->onEnter();
    child->settleAfterEntry(this);
}

// A child's entry may have taken us off the stage before we ran, and so before a removal would make us
// leave: we leave now. Unless we stayed under the parent that is entering us, or were put under a
// running node, whose addChild left the rest of our entry to us. Put under another node that is
// entering, we leave too: it enters us when it reaches us. Taken off by our class's own work after the
// base's entry, we were running and have left already.
void GXNode::settleAfterEntry(const GXNode* parentBefore) {
    const bool moved = _parent != parentBefore;
    const bool staysOnStage = _parent && (_parent->_isRunning || (!moved && _parent->_isEntering));
    if (!staysOnStage) {
        if (_isRunning) {
            onExitTransitionDidStart();
            onExit();
        }
    } else if (moved && _parent->_isRunning) {
        onEnterTransitionDidFinish();
    }
}

void GXNode::onEnterTransitionDidFinish() {
    // A child added to a running node has had the call from addChild.
    forEachChildOnce(!_isRunning, [](GXNode* child) { child->onEnterTransitionDidFinish(); });
}

// The exit calls reach only children that have entered: one still within its own entry leaves at its
// end (see settleAfterEntry), and one that never entered (not reached yet, or added as we exit) has
// nothing to leave.
void GXNode::onExitTransitionDidStart() {
    forEachChildOnce(true, [](GXNode* child) {
        if (child->_isRunning) child->onExitTransitionDidStart();
    });
}

void GXNode::onExit() {
    pauseSchedulerAndActions();
    _isRunning = false;
    forEachChildOnce(true, [](GXNode* child) {
        if (child->_isRunning) child->onExit();
    });
}

void GXNode::cleanup() {
    stopAllActions();
    unscheduleAllSelectors();
    forEachChildOnce(true, [](GXNode* child) { child->cleanup(); });
}

void GXNode::setActionManager(GXActionManager* manager) {
    if (manager == _actionManager.get()) return;
    stopAllActions();
    _actionManager = manager;
}

GXAction* GXNode::runAction(GXAction* action) {
    if (action && _actionManager) _actionManager->addAction(action, this, !_isRunning);
    return action;
}

void GXNode::stopAllActions() {
    if (_actionManager) _actionManager->removeAllActionsFromTarget(this);
}

void GXNode::stopAction(GXAction* action) {
    if (_actionManager) _actionManager->removeAction(action);
}

void GXNode::stopActionByTag(int32_t tag) {
    if (_actionManager) _actionManager->removeActionByTag(tag, this);
}

GXAction* GXNode::getActionByTag(int32_t tag) {
    return _actionManager ? _actionManager->getActionByTag(tag, this) : nullptr;
}

uint32_t GXNode::numberOfRunningActions() {
    return _actionManager ? _actionManager->numberOfRunningActionsInTarget(this) : 0;
}

void GXNode::setScheduler(GXScheduler* scheduler) {
    if (scheduler == _scheduler.get()) return;
    unscheduleAllSelectors();
    _scheduler = scheduler;
}

void GXNode::scheduleUpdate() { scheduleUpdateWithPriority(0); }

void GXNode::scheduleUpdateWithPriority(int32_t priority) {
    if (_scheduler) _scheduler->scheduleUpdateForTarget(this, priority, !_isRunning);
}

void GXNode::unscheduleUpdate() {
    if (_scheduler) _scheduler->unscheduleUpdateForTarget(this);
}

void GXNode::schedule(GXSelector selector) { schedule(selector, 0); }

void GXNode::schedule(GXSelector selector, float interval) {
    schedule(selector, interval, kGXRepeatForever, 0);
}

void GXNode::schedule(GXSelector selector, float interval, uint32_t repeat, float delay) {
    if (_scheduler) _scheduler->scheduleSelector(selector, this, interval, repeat, delay, !_isRunning);
}

void GXNode::scheduleOnce(GXSelector selector, float delay) { schedule(selector, 0, 0, delay); }

void GXNode::unschedule(GXSelector selector) {
    if (!selector || !_scheduler) return;
    _scheduler->unscheduleSelector(selector, this);
}

void GXNode::unscheduleAllSelectors() {
    if (_scheduler) _scheduler->unscheduleAllForTarget(this);
}

void GXNode::resumeSchedulerAndActions() {
    if (_scheduler) _scheduler->resumeTarget(this);
    if (_actionManager) _actionManager->resumeTarget(this);
}

void GXNode::pauseSchedulerAndActions() {
    if (_scheduler) _scheduler->pauseTarget(this);
    if (_actionManager) _actionManager->pauseTarget(this);
}
