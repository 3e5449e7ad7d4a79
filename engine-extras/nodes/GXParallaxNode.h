// A node whose children scroll at their own fraction of its movement: when the node (or an ancestor)
// moves by d, a child with ratio r moves on screen by d × r, giving depth layers. Children are added
// only with a ratio and an offset. Main thread only; the node owns its children and their records.
#pragma once

#include "engine/scene/GXArray.h"
#include "engine/scene/GXNode.h"

// The ratio and offset of one parallax child; the child is borrowed (the node owns it).
class CGPointObject : public base::Object {
public:
    static base::Ref<CGPointObject> pointWithCGPoint(CGPoint ratio, CGPoint offset);
    virtual bool initWithCGPoint(CGPoint ratio, CGPoint offset);

    [[nodiscard]] CGPoint ratio() const { return _ratio; }
    void setRatio(CGPoint ratio) { _ratio = ratio; }
    [[nodiscard]] CGPoint offset() const { return _offset; }
    void setOffset(CGPoint offset) { _offset = offset; }
    [[nodiscard]] GXNode* child() const { return _child; }
    void setChild(GXNode* child) { _child = child; }

private:
    CGPoint _ratio{0, 0};
    CGPoint _offset{0, 0};
    GXNode* _child = nullptr;
};

class GXParallaxNode : public GXNode {
public:
    static base::Ref<GXParallaxNode> node();
    bool init() override;

    // Adds the child with its own tag, placed at once as the layout places it: it moves by ratio × the
    // node's movement, placed at offset.
    void addChild(GXNode* child, int32_t z, CGPoint ratio, CGPoint offset);
    // Children come only with a ratio: these add nothing.
    using GXNode::addChild;
    void addChild(GXNode* child, int32_t z, int32_t tag) override;
    void removeChild(GXNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Lays the children out again when the node's absolute position changed since the last visit.
    void visit() override;

    // The node's position plus its ancestors' (ignoring scale and rotation).
    [[nodiscard]] CGPoint absolutePosition() const;
    [[nodiscard]] GXArray* parallaxArray() const { return _parallaxArray.get(); }

private:
    // The child's place for the node's absolute position: the offset plus the ratio of that position.
    static void placeChild(CGPointObject* record, CGPoint absolute);

    base::Ref<GXArray> _parallaxArray;
    CGPoint _lastPosition{-100, -100};
};
