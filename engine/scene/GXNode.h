// The base of the scene graph: a 2D transform relative to the parent, z-sorted
// owned children, the enter/exit life cycle and forwarding of actions and timers.
// Main thread only (the director's thread). A node owns its children; the parent link is borrowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "base/core/Ref.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/math/CGGeometry.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXArray.h"
#include "engine/scene/GXCamera.h"
#include "engine/scene/GXNodeMemory.h"
#include "engine/scene/GXNodeGrid.h"
#include "engine/timing/GXActionManager.h"
#include "engine/timing/GXScheduler.h"
#include "host/Touch.h"

class GXAction;

// A tag that marks a node or action without one.
inline constexpr int32_t kGXNodeTagInvalid = -1;

class GXNode;

// How a node tells whoever keeps its corners relative to its position (a batch keeping a sprite's)
// that it keeps them no more: `node` is the node watched (null once the watch ends) and `live` the
// keeper's count of running watches, one less when this one ends. The node's subclass that starts
// a watch handles its own moves; any other change to where its corners go ends the watch.
struct GXNodePositionWatch {
    GXNode* node = nullptr;
    uint32_t* live = nullptr;
};

class alignas(64) GXNode : public base::Object {
public:
    static base::Ref<GXNode> node();
    GXNode() = default;
    ~GXNode() override;
    // Nodes live packed together (engine/scene/GXNodeMemory.h).
    static void* operator new(std::size_t size, std::align_val_t alignment) {
        return gx::allocateNodeMemory(size, std::size_t(alignment));
    }
    static void operator delete(void* memory, std::size_t size, std::align_val_t alignment) noexcept {
        gx::freeNodeMemory(memory, size, std::size_t(alignment));
    }

    // Sets the defaults and takes the shared director's scheduler and action
    // manager. False when the node cannot be made.
    virtual bool init();
    std::string description() const override;

    // Geometry. Every setter below marks the cached transforms dirty.
    [[nodiscard]] CGPoint position() const { return _position; }
    virtual void setPosition(CGPoint position) {
        setPositionValue(position);
        markReshaped();
    }
    [[nodiscard]] float rotation() const { return _rotationX; }  // degrees, clockwise
    virtual void setRotation(float degrees);
    [[nodiscard]] float rotationX() const { return _rotationX; }
    virtual void setRotationX(float degrees);
    [[nodiscard]] float rotationY() const { return _rotationY; }
    virtual void setRotationY(float degrees);
    [[nodiscard]] float scale() const { return _scaleX; }
    virtual void setScale(float scale);
    [[nodiscard]] float scaleX() const { return _scaleX; }
    virtual void setScaleX(float scale);
    [[nodiscard]] float scaleY() const { return _scaleY; }
    virtual void setScaleY(float scale);
    [[nodiscard]] float skewX() const { return _skewX; }
    virtual void setSkewX(float degrees);
    [[nodiscard]] float skewY() const { return _skewY; }
    virtual void setSkewY(float degrees);
    // Unchanged values leave the transform cache alone.
    [[nodiscard]] CGPoint anchorPoint() const { return _anchorPoint; }
    virtual void setAnchorPoint(CGPoint point);
    [[nodiscard]] CGPoint anchorPointInPoints() const { return _anchorPointInPoints; }
    [[nodiscard]] virtual CGSize contentSize() const { return _contentSize; }
    virtual void setContentSize(CGSize size);
    [[nodiscard]] bool ignoreAnchorPointForPosition() const { return _ignoreAnchorPointForPosition; }
    virtual void setIgnoreAnchorPointForPosition(bool ignore);
    // Older names, the negation of ignoreAnchorPointForPosition.
    [[nodiscard]] bool isRelativeAnchorPoint() const { return !ignoreAnchorPointForPosition(); }
    void setIsRelativeAnchorPoint(bool relative) { setIgnoreAnchorPointForPosition(!relative); }
    // OpenGL z, applied when drawn; does not touch the 2D transform.
    [[nodiscard]] float vertexZ() const { return _vertexZ; }
    virtual void setVertexZ(float z) {
        _vertexZ = z;
        markReshaped();
    }
    [[nodiscard]] bool isTransformDirty() const { return _isTransformDirty; }
    [[nodiscard]] bool isInverseDirty() const { return _isInverseDirty; }

    [[nodiscard]] int32_t zOrder() const { return _zOrder; }
    // Stores z and asks the parent to re-sort.
    void setZOrder(int32_t z);
    [[nodiscard]] int32_t tag() const { return _tag; }
    void setTag(int32_t tag) { _tag = tag; }
    [[nodiscard]] bool visible() const { return _visible; }
    virtual void setVisible(bool visible) {
        _visible = visible;
        markReshaped();
    }
    [[nodiscard]] bool isRunning() const { return _isRunning; }
    [[nodiscard]] GXNode* parent() const { return _parent; }
    void setParent(GXNode* parent) {
        _parent = parent;
        markReshaped();
    }
    [[nodiscard]] void* userData() const { return _userData; }
    void setUserData(void* data) { _userData = data; }
    [[nodiscard]] base::Object* userObject() const { return _userObject.get(); }
    void setUserObject(base::Ref<base::Object> object) { _userObject = std::move(object); }
    [[nodiscard]] uint32_t orderOfArrival() const { return _orderOfArrival; }
    void setOrderOfArrival(uint32_t order) { _orderOfArrival = order; }
    [[nodiscard]] int32_t glServerState() const { return _glServerState; }
    void setGlServerState(int32_t state) { _glServerState = state; }
    // The program the node draws with (null for nodes that draw nothing); retained.
    [[nodiscard]] GXGLProgram* shaderProgram() const { return _shaderProgram.get(); }
    void setShaderProgram(GXGLProgram* program) { _shaderProgram = program; }
    // Made on first request.
    GXCamera* camera();
    [[nodiscard]] bool hasCamera() const { return _camera != nullptr; }
    // The grid effect drawing this node (null for none); retained. Grid actions install it.
    [[nodiscard]] GXNodeGrid* grid() const { return _grid.get(); }
    void setGrid(GXNodeGrid* grid) {
        _grid = grid;
        _hasGridOrCamera = _grid || _camera;
    }
    // Null until the first child arrives.
    [[nodiscard]] GXArray* children() const { return _children.get(); }
    [[nodiscard]] uint32_t childrenCount() const;

    // Children. A null child, or one that already has a parent, is refused
    // and the tree stays as it was.
    void addChild(GXNode* child);
    void addChild(GXNode* child, int32_t z);
    virtual void addChild(GXNode* child, int32_t z, int32_t tag);
    [[nodiscard]] GXNode* getChildByTag(int32_t tag) const;
    virtual void reorderChild(GXNode* child, int32_t z);
    // Sorts by z, then by order of arrival; only when a change asked for it.
    virtual void sortAllChildren();
    void removeChild(GXNode* child);
    virtual void removeChild(GXNode* child, bool cleanup);
    void removeChildByTag(int32_t tag);
    void removeChildByTag(int32_t tag, bool cleanup);
    void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    void removeFromParent();
    void removeFromParentAndCleanup(bool cleanup);

    // Transforms and conversions between the node's space, its parent's and the world's.
    CGAffineTransform nodeToParentTransform() {
        if (_isTransformDirty) makeTransform();
        return _transform;
    }
    CGAffineTransform parentToNodeTransform();
    CGAffineTransform nodeToWorldTransform();
    CGAffineTransform worldToNodeTransform();
    // The content rectangle in the parent's space (axis-aligned around the mapped corners).
    CGRect boundingBox();
    CGPoint convertToNodeSpace(CGPoint worldPoint);
    CGPoint convertToWorldSpace(CGPoint nodePoint);
    CGPoint convertToNodeSpaceAR(CGPoint worldPoint);
    CGPoint convertToWorldSpaceAR(CGPoint nodePoint);
    CGPoint convertToWindowSpace(CGPoint nodePoint);
    // A touch's location in its view, through GL coordinates, into this node's space.
    CGPoint convertTouchToNodeSpace(const host::Touch* touch);
    CGPoint convertTouchToNodeSpaceAR(const host::Touch* touch);
    // Multiply this node's transform (and camera) onto the model-view matrix.
    void transform();
    void transformAncestors();

    // Drawing: `visit` walks the subtree under the model-view stack.
    virtual void draw() {}
    virtual void visit();

    // Life cycle, cascaded to the children.
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExitTransitionDidStart();
    virtual void onExit();
    // Stops actions and timers for good, recursively.
    virtual void cleanup();

    // Actions (forwarded to the action manager).
    [[nodiscard]] GXActionManager* actionManager() const { return _actionManager.get(); }
    void setActionManager(GXActionManager* manager);
    // Registered paused while the node is not running. Returns the action.
    GXAction* runAction(GXAction* action);
    void stopAllActions();
    void stopAction(GXAction* action);
    void stopActionByTag(int32_t tag);
    [[nodiscard]] GXAction* getActionByTag(int32_t tag);
    [[nodiscard]] uint32_t numberOfRunningActions();

    // Timers (forwarded to the scheduler); paused while the node is not running.
    [[nodiscard]] GXScheduler* scheduler() const { return _scheduler.get(); }
    void setScheduler(GXScheduler* scheduler);
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int32_t priority);
    void unscheduleUpdate();
    void schedule(GXSelector selector);
    void schedule(GXSelector selector, float interval);
    void schedule(GXSelector selector, float interval, uint32_t repeat, float delay);
    void scheduleOnce(GXSelector selector, float delay);
    void unschedule(GXSelector selector);
    void unscheduleAllSelectors();
    void resumeSchedulerAndActions();
    void pauseSchedulerAndActions();
    // Per-frame work of subclasses; seconds since the last frame.
    virtual void update(float dt) {}

protected:
    // A visit of this node alone, for nodes that draw their children themselves or have none to
    // walk (batches, render textures): the grid and the model-view as a visit handles them, with
    // `drawing` in between.
    template <class Drawing>
    void visitWithoutChildren(Drawing&& drawing) {
        if (!_visible) return;
        matrixPush();
        // Held for the whole visit: drawing may replace the slot.
        const base::Ref<GXNodeGrid> activeGrid = _grid && _grid->active() ? _grid : nullptr;
        if (activeGrid) {
            activeGrid->beforeDraw();
            transformAncestors();
        }
        transform();
        drawing();
        if (activeGrid && activeGrid->active()) activeGrid->afterDraw(this);
        matrixPop();
    }

    // The flag that asks sortAllChildren to sort (batched sprites keep it for their batch).
    [[nodiscard]] bool isReorderChildDirty() const { return _isReorderChildDirty; }
    // Set while the base onEnter enters the children, before the node runs.
    [[nodiscard]] bool isEntering() const { return _isEntering; }
    void setReorderChildDirty(bool dirty) { _isReorderChildDirty = dirty; }
    // Lets `watch` follow this node until endPositionWatch (or the node's end), counted in `live`:
    // any change to the transform (but the moves the subclass handles itself), the vertex z, the
    // visibility or the parent calls positionWatchBroken. A node has one watch at a time; starting
    // another ends the first.
    void startPositionWatch(GXNodePositionWatch* watch, uint32_t* live) {
        endPositionWatch();
        *watch = GXNodePositionWatch{this, live};
        ++*live;
        _positionWatch = watch;
    }
    void endPositionWatch() {
        if (!_positionWatch) return;
        _positionWatch->node = nullptr;
        --*_positionWatch->live;
        _positionWatch = nullptr;
    }
    // A watched node changed in a way its watcher does not follow: ends the watch (subclasses
    // also mark what they keep for rewriting).
    virtual void positionWatchBroken() { endPositionWatch(); }
    // Stores a move and marks the transforms dirty, telling no watcher (for subclasses that do).
    void setPositionValue(CGPoint position) {
        _position = position;
        markDirty();
    }
    // Stores z without re-sorting (the parent does that).
    void setZOrderValue(int32_t z) { _zOrder = z; }
    // Unskewed, with the anchor point counted from the position: where the transform moves the
    // node's origin from its position (the rotation's terms must be current).
    [[nodiscard]] CGPoint anchorShift() const {
        if (_anchorPointInPoints.x == 0 && _anchorPointInPoints.y == 0) return CGPoint{0, 0};
        const float ax = _anchorPointInPoints.x, ay = _anchorPointInPoints.y;
        return CGPoint{-_rotationCosY * ax * _scaleX + _rotationSinX * ay * _scaleY,
                       -_rotationSinY * ax * _scaleX - _rotationCosX * ay * _scaleY};
    }

private:
    GXNode* childAt(uint32_t i) const;
    void markReshaped() {
        if (_positionWatch) [[unlikely]]
            positionWatchBroken();
    }
    void markDirty() {
        _isTransformDirty = true;
        _isInverseDirty = true;
    }
    void markRotationDirty();
    // The rotation's cosines and negated sines, from the angles.
    void updateRotationTerms();
    // Where the transform puts the node's own origin before the anchor point moves it.
    CGPoint origin() const {
        if (!_ignoreAnchorPointForPosition) return _position;
        return CGPoint{_position.x + _anchorPointInPoints.x, _position.y + _anchorPointInPoints.y};
    }
    // Works out the transform to the parent again, for nodeToParentTransform.
    void makeTransform();
    // markDirty for a change other than the position: the node's corners change shape.
    void markShapeDirty() {
        markReshaped();
        markDirty();
    }
    // makeTransform's work when a skew angle is set.
    [[gnu::noinline]] void makeSkewedTransform();
    // The camera's part of transform().
    void locateCamera();
    // visit() for a node with a grid or a camera.
    [[gnu::noinline]] void visitWithGridOrCamera();
    // A visit's drawing under the pushed transform, and its clearing of the order of arrival; true
    // when it walked children (endWalk follows the pop).
    bool drawUnderTransform();
    // The children behind (z below 0), the node, the children in front, sorted first; a walk begins.
    [[gnu::noinline]] void drawWithChildren();
    // A walk ends: the nodes taken off the tree during the outermost one are let go.
    void endWalk();
    bool canAdopt(const GXNode* child) const;
    void insertChild(GXNode* child, int32_t z);
    void detachChild(GXNode* child, bool cleanup);
    // Enters a child of ours, from our own entry or from addChild while we run.
    void enterChild(GXNode* child);
    // The end of a child's entry, which may have moved it (see enterChild).
    void settleAfterEntry(const GXNode* parentBefore);
    // Calls `call` once on each child, in order, while the calls may change the children: a child
    // no longer ours at its turn is passed over, and children added meanwhile follow when
    // `reachAdditions` (not when their addition already made the call). With `undone` (child → bool),
    // a child whose call took and has been undone since by the time the additions are reached is called
    // again.
    template <class Call>
    void forEachChildOnce(bool reachAdditions, Call call);
    template <class Call, class Undone>
    void forEachChildOnce(bool reachAdditions, Call call, Undone undone);
    static uint32_t nextOrderOfArrival();

    // The fields that placing a node (a setter, then its transform) and visiting it read sit together
    // in the object's first two cache lines (the object starts on a line; its own header takes 24
    // bytes): setting a position and placing a batched sprite each touch few lines.
    bool _visible : 1 = true;
    bool _isTransformDirty : 1 = true;
    bool _isRotationDirty : 1 = false;
    bool _ignoreAnchorPointForPosition : 1 = false;
    bool _isInverseDirty : 1 = true;
    bool _hasSkew : 1 = false;
    // A visit reads the grid and camera pointers (a line further) only when this says so.
    bool _hasGridOrCamera : 1 = false;
    bool _isReorderChildDirty : 1 = false;
    bool _isRunning : 1 = false;
    bool _isEntering : 1 = false;

protected:
    // Kept by a subclass that draws through a batch (a batched sprite), whose moves have more to mark
    // than this line: a move of any other node reads nothing past it.
    bool _drawsInBatch : 1 = false;
    // Whatever the watcher of the node's position keeps with the node, on the line a move writes
    // anyway (a sprite: when its watched quad last moved).
    uint16_t _positionWatchNote = 0;

private:
    int32_t _zOrder = 0;
    CGPoint _position{0, 0};
    // cos(x), sin(−x), cos(y), sin(−y) of the rotation angles, made again only when they change.
    float _rotationCosX = 1;
    float _rotationSinX = 0;
    float _rotationCosY = 1;
    float _rotationSinY = 0;

protected:
    // Set while a watcher keeps the node's corners (see startPositionWatch).
    GXNodePositionWatch* _positionWatch = nullptr;

private:
    // Second line.
    float _scaleX = 1;
    float _scaleY = 1;
    CGPoint _anchorPointInPoints{0, 0};
    CGAffineTransform _transform{1, 0, 0, 1, 0, 0};
    GXNode* _parent = nullptr;
    base::Ref<GXArray> _children;
    uint32_t _orderOfArrival = 0;
    float _vertexZ = 0;

    base::Ref<GXNodeGrid> _grid;
    base::Ref<GXCamera> _camera;
    float _rotationX = 0;
    float _rotationY = 0;
    float _skewX = 0;
    float _skewY = 0;
    CGPoint _anchorPoint{0, 0};
    CGSize _contentSize{0, 0};
    CGAffineTransform _inverse{1, 0, 0, 1, 0, 0};
    base::Ref<GXGLProgram> _shaderProgram;
    int32_t _tag = kGXNodeTagInvalid;
    int32_t _glServerState = 0;
    void* _userData = nullptr;
    base::Ref<base::Object> _userObject;
    base::Ref<GXScheduler> _scheduler;
    base::Ref<GXActionManager> _actionManager;
};
