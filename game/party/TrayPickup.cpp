/*
 * Carries an item between tray and finger by swapping its two pictures. makeItem builds the item,
 * liftDraggingItem trades the small picture for the big one, setDragPosition moves that one along,
 * and a drop either hands the item to a target or brings it back through takeBackDropped as a
 * copy. Nothing here creates the node, so a subclass must set it before calling these methods.
 */
#include "game/party/TrayPickup.h"

#include "engine/actions/GXScaleTo.h"
#include "engine/textures/GXSprite.h"
#include "game/party/PartySupport.h"

namespace {

constexpr int32_t kLiftedZ = 15;

}  // namespace

void TrayPickup::setDragPosition(CGPoint position) {
    // Kept even with nothing in hand, because liftDraggingItem places the big picture at the last
    // known point.
    _dragPosition = position;
    if (GXSprite* big = _draggingItem ? _draggingItem->bigSprite() : nullptr) big->setPosition(position);
}

void TrayPickup::droppedOnTarget() {
    if (DropTarget* target = dragging()->droppedOnTarget()) target->setDroppedObject(_draggingItem);
}

base::Ref<DraggableItem> TrayPickup::makeItem(const std::string& name, const std::string& smallFrame,
                                              const std::string& bigFrame, CGPoint slot) const {
    auto item = DraggableItem::object();
    item->setName(name);
    item->setSmallSprite(GXSprite::spriteWithSpriteFrameName(smallFrame));
    item->setBigSprite(GXSprite::spriteWithSpriteFrameName(bigFrame));
    if (!item->smallSprite() || !item->bigSprite()) return nullptr;
    item->smallSprite()->setPosition(slot);
    item->bigSprite()->setPosition(slot);
    item->setHomePosition(slot);
    item->setHomeNode(_node);
    return item;
}

void TrayPickup::placeOnTray(CGPoint p, CGSize size, const std::string& highlight) {
    setSize(size);
    setPosition(p);
    // One frame serves both for picking up and for dropping back.
    const CGRect frame = centredRect(p, size);
    dragging()->setDragStartFrame(frame);
    dragging()->setDragStartPosition(p);
    dragging()->setDropHighlight(highlight);
    dropTarget()->setDropFrame(frame);
}

void TrayPickup::liftDraggingItem() {
    if (GXNode* parent = _node->parent()) parent->reorderChild(_node.get(), kLiftedZ);
    GXSprite* big = _draggingItem ? _draggingItem->bigSprite() : nullptr;
    if (!big) return;
    big->setScale(0.5f);
    big->setPosition(_dragPosition);
    _node->removeChild(_draggingItem->smallSprite(), false);
    // Ends any earlier growth before the new one, from 0.5 to 1.1 in 0.1 s, starts.
    big->stopAllActions();
    // A picture already in this node stays put; one held elsewhere must leave that parent first.
    if (big->parent() != _node.get()) {
        big->removeFromParentAndCleanup(false);
        _node->addChild(big);
    }
    big->runAction(GXScaleTo::actionWithDuration(0.1f, 1.1f).get());
}

base::Ref<DraggableItem> TrayPickup::takeBackDropped(base::Object* object) {
    auto* item = dynamic_cast<DraggableItem*>(object);
    if (!item) return nullptr;
    base::Ref<DraggableItem> copy = item->copy();
    if (!dragging()->isDragging()) _draggingItem = copy;
    if (GXSprite* big = item->bigSprite()) big->removeFromParentAndCleanup(true);
    // Only the small picture goes on the tray; the copy's big one is added at its next lift.
    if (GXSprite* small = copy->smallSprite()) _node->addChild(small);
    return copy;
}
