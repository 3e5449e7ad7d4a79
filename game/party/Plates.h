// Laying the table: the plate tray with one stack of three plates per plate design of the theme, the
// plate spots (one per place at the table, in the group "plates"), and the party poppers the group
// builds for the serving. Plates move from stacks to spots, back, between stacks and between spots.
// Main thread only. The tray and the group are game objects owned by the gameplay layer; each owns
// its nodes and items.
#pragma once

#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/ShopGameObject.h"
#include "game/party/CakeChoice.h"
#include "game/party/Poppers.h"
#include "game/party/TrayPickup.h"
#include "game/support/DraggableItem.h"

// The turn of a plate laid on place k (1-based) so that it faces the table's middle: 90, 180, −90.
// A place beyond those three keeps its plate unturned (0).
[[nodiscard]] float plateAngleForPlace(int32_t place);

// One stack of plates on the tray; the top plate is taken first.
class TrayStack : public TrayPickup {
public:
    // Three plates of the picture name at base point position (10 points apart, the middle one at
    // the point), picked up within size around it.
    [[nodiscard]] static base::Ref<TrayStack> stackWithPosition(CGPoint position, CGSize size, const std::string& name);

    // Bottom plate first.
    [[nodiscard]] const std::vector<base::Ref<DraggableItem>>& draggableItems() const { return _draggableItems; }

    // Takes the top plate off; an emptied stack can no longer be dragged from. Null when empty.
    base::Ref<DraggableItem> itemForDragging();
    // Puts item on top (slots 10 points apart, the first at 10 below the base point) and enables
    // dragging.
    void addItem(DraggableItem* item);

    void dragStarted() override;
    void dragEnded() override;
    void droppedObject(base::Object* object) override;

private:
    bool initWithPosition(CGPoint position, CGSize size, const std::string& name);

    std::vector<base::Ref<DraggableItem>> _draggableItems;
};

// The plate tray: one stack per plate design of the current theme ("platesTrayStack1" …).
class PlatesTray : public ItemTray {
public:
    [[nodiscard]] static base::Ref<PlatesTray> object() { return create<PlatesTray>(); }
    void cleanup() override;
    void initTrayItems() override;
    [[nodiscard]] std::vector<base::Ref<DarirGameObject>> items() const override;
    [[nodiscard]] const std::vector<base::Ref<TrayStack>>& stacks() const { return _items; }

private:
    std::vector<base::Ref<TrayStack>> _items;
};

// One place at the table. Free: takes a plate; laid: its plate can be dragged away.
class PlateSpot : public DarirGameObject {
public:
    static constexpr int32_t kLiftedZ = 15;

    // Place index (1-based) at position, taking drops within size around it.
    [[nodiscard]] static base::Ref<PlateSpot> spotWithPosition(CGPoint position, CGSize size, int32_t index);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] int32_t index() const { return _index; }
    [[nodiscard]] DraggableItem* draggingItem() const { return _draggingItem.get(); }
    [[nodiscard]] GXSprite* dropShadow() const { return _dropShadow.get(); }

    // After its own drag: the spot's node back at z 0 under the parent it was lifted from.
    void settleBackNode();
    // Takes the spot's node (and its plate) out of the group, for the washing up.
    [[nodiscard]] base::Ref<GXNode> takeNode();
    void setDragPosition(CGPoint position);
    void setDropShadow(base::Ref<GXSprite> shadow);

    void droppedObject(base::Object* object) override;
    void dropHighlight(const DropHighlight& highlight) override;
    void dragStarted() override;
    void dragEnded() override;
    void droppedOnTarget() override;
    void dragPositionChanged(CGPoint position) override { setDragPosition(position); }

private:
    bool initWithPosition(CGPoint position, CGSize size, int32_t index);

    base::Ref<GXNode> _node;
    int32_t _index = 0;
    base::Weak<GXNode> _parentNode;
    base::Ref<DraggableItem> _draggingItem;
    base::Ref<GXSprite> _dropShadow;
    CGPoint _dragPosition{0, 0};
};

// The places at the table ("plateSpotObject1" …) and the party poppers ("darirPopper1" …).
class Plates : public ShopGameObject {
public:
    [[nodiscard]] static base::Ref<Plates> object() { return create<Plates>(); }
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }

    // One spot per "Plate Positions" entry with the matching "Plate Spot Drop Area Size".
    void show();
    // The poppers of "Darir Poppers", off the table until shown.
    void showDarirPoppers();
    void hide() { cleanup(); }
    // Takes spots and poppers off the table and out of the game, and forgets them; the poppers' sheets leave the
    // frame and texture caches.
    void cleanup();
    [[nodiscard]] const std::vector<base::Ref<PlateSpot>>& items() const { return _items; }
    [[nodiscard]] const std::vector<base::Ref<DarirPopper>>& darirPoppers() const { return _darirPoppers; }

private:
    base::Ref<GXNode> _node;
    std::vector<base::Ref<PlateSpot>> _items;
    std::vector<base::Ref<DarirPopper>> _darirPoppers;
};
