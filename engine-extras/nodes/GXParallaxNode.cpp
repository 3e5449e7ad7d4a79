/*
 * Scrolls children at their own fraction of this node's movement, giving layers of different
 * speed. A record per child holds its ratio and offset; visit sums the positions up the tree and,
 * when the sum has changed, places the children again before drawing them. Adding and removing
 * keep the records in step with the child list.
 */
#include "engine-extras/nodes/GXParallaxNode.h"

base::Ref<CGPointObject> CGPointObject::pointWithCGPoint(CGPoint ratio, CGPoint offset) {
    auto p = base::make<CGPointObject>();
    return p->initWithCGPoint(ratio, offset) ? p : nullptr;
}

bool CGPointObject::initWithCGPoint(CGPoint ratio, CGPoint offset) {
    _ratio = ratio;
    _offset = offset;
    return true;
}

base::Ref<GXParallaxNode> GXParallaxNode::node() {
    auto n = base::make<GXParallaxNode>();
    return n->init() ? n : nullptr;
}

bool GXParallaxNode::init() {
    if (!GXNode::init()) return false;
    _parallaxArray = GXArray::arrayWithCapacity(5);
    _lastPosition = CGPoint{-100, -100};
    return true;
}

void GXParallaxNode::addChild(GXNode* child, int32_t z, CGPoint ratio, CGPoint offset) {
    if (!child) return;
    // Read before the base call, which sets the parent; a child that already had one, even this
    // node, gets no second record.
    const bool free = child->parent() == nullptr;
    GXNode::addChild(child, z, child->tag());
    // A child the node refused gets no record either.
    if (!free || child->parent() != this) return;
    auto record = CGPointObject::pointWithCGPoint(ratio, offset);
    record->setChild(child);
    _parallaxArray->addObject(record.get());
    // Placed as the layout places it: a node laid out where it stands lays out nothing again until
    // it moves, so the child would keep any other place till then.
    placeChild(record.get(), absolutePosition());
}

// Cancels the node's own movement, then adds the scaled part. At absolute x 100, ratio 0.5 and
// offset 20 the child gets -100 + 50 + 20 = -30, so it appears at 70.
void GXParallaxNode::placeChild(CGPointObject* record, CGPoint absolute) {
    const CGPoint r = record->ratio(), off = record->offset();
    record->child()->setPosition(
        CGPoint{-absolute.x + absolute.x * r.x + off.x, -absolute.y + absolute.y * r.y + off.y});
}

// Does nothing: a child added without a ratio and offset would have no record to be placed by.
void GXParallaxNode::addChild(GXNode*, int32_t, int32_t) {}

void GXParallaxNode::removeChild(GXNode* child, bool cleanup) {
    for (uint32_t i = 0; i < _parallaxArray->count(); ++i) {
        if (static_cast<CGPointObject*>(_parallaxArray->objectAtIndex(i))->child() == child) {
            _parallaxArray->removeObjectAtIndex(i);
            break;
        }
    }
    GXNode::removeChild(child, cleanup);
}

void GXParallaxNode::removeAllChildrenWithCleanup(bool cleanup) {
    _parallaxArray->removeAllObjects();
    GXNode::removeAllChildrenWithCleanup(cleanup);
}

// Adds plain positions only; scale and rotation of the ancestors do not count.
CGPoint GXParallaxNode::absolutePosition() const {
    CGPoint p = position();
    for (const GXNode* n = parent(); n; n = n->parent()) p = CGPoint{p.x + n->position().x, p.y + n->position().y};
    return p;
}

void GXParallaxNode::visit() {
    const CGPoint p = absolutePosition();
    if (p.x != _lastPosition.x || p.y != _lastPosition.y) {
        for (base::Object* o : *_parallaxArray) placeChild(static_cast<CGPointObject*>(o), p);
        _lastPosition = p;
    }
    GXNode::visit();
}
