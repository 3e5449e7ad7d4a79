// What the things a finger picks up from a tray share (a wrapped gift, a stack of plates): a node on
// the tray, the item being carried, and the carried picture following the finger. Main thread only.
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNode.h"
#include "game/objects/DarirGameObject.h"
#include "game/support/DraggableItem.h"

class TrayPickup : public DarirGameObject {
public:
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] DraggableItem* draggingItem() const { return _draggingItem.get(); }
    // The carried item's big picture follows the finger.
    void setDragPosition(CGPoint position);

    // Hands the carried item to the target it was dropped on.
    void droppedOnTarget() override;
    void dragPositionChanged(CGPoint position) override { setDragPosition(position); }

protected:
    // An item named name resting at slot in this node: smallFrame while it rests, bigFrame while it is
    // carried. Null when either picture is missing.
    [[nodiscard]] base::Ref<DraggableItem> makeItem(const std::string& name, const std::string& smallFrame,
                                                    const std::string& bigFrame, CGPoint slot) const;
    // Stands at p, picked up within size around it and taking drops there; highlight is the
    // shadow shown under a target while carried.
    void placeOnTray(CGPoint p, CGSize size, const std::string& highlight);
    // Raises the node above the tray and lifts the carried item: its resting picture leaves the tray
    // and its big one grows at the finger.
    void liftDraggingItem();
    // An item dropped back here: a copy rests on the tray and the carried picture goes. Returns the
    // copy, which becomes the item handled unless another is in the hand (its drag has still to end);
    // null, and nothing changes, for anything but an item.
    base::Ref<DraggableItem> takeBackDropped(base::Object* object);

    base::Ref<GXNode> _node;
    base::Ref<DraggableItem> _draggingItem;
    CGPoint _dragPosition{0, 0};
};
