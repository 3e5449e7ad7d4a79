/*
 * Copies carried items: each copy() creates an object of its own class, lets copyInto fill the
 * shared fields, then adds what its class holds besides.
 */
#include "game/support/DraggableItem.h"

namespace {

// A new sprite showing what sprite shows; null for null.
base::Ref<GXSprite> samePicture(const GXSprite* sprite) {
    if (!sprite) return nullptr;
    auto copy = base::make<GXSprite>();
    // Only the texture, its part and its rotation carry over; position, scale and other node
    // settings start afresh.
    if (!copy->initWithTexture(sprite->texture(), sprite->textureRect(), sprite->textureRectRotated())) return nullptr;
    return copy;
}

}  // namespace

base::Ref<DraggableItem> DraggableItem::copy() const {
    auto item = DraggableItem::object();
    copyInto(*item);
    return item;
}

void DraggableItem::copyInto(DraggableItem& item) const {
    item._name = _name;
    item._bigSprite = samePicture(_bigSprite.get());
    item._smallSprite = samePicture(_smallSprite.get());
    // The home node is shared with the original, unlike the sprites.
    item._homeNode = _homeNode;
    item._homePosition = _homePosition;
    item._homeZ = _homeZ;
}

base::Ref<DraggableItem> InteractiveItem::copy() const {
    auto item = InteractiveItem::object();
    copyInto(*item);
    item->_states = _states;
    return item;
}
