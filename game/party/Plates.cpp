/*
 * Moves plates between tray stacks and places at the table, and builds or clears the group that
 * holds the places and the poppers. A drag takes a plate from its source in dragStarted. If no
 * target takes it, dragEnded brings it home; otherwise the target's droppedObject receives it, and
 * a place it came from is freed in droppedOnTarget. The disabled flags on dragging and dropTarget
 * record what is empty or laid, so each path has to leave them right. Plates::show must run before
 * there are places to drop on.
 */
#include "game/party/Plates.h"

#include <utility>

#include "audio/AUSimpleAudio.h"
#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRotateTo.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXArray.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/party/PartySupport.h"
#include "game/party/Poppers.h"
#include "game/support/GameRandom.h"

namespace {

constexpr const char* kPlateBackSound = "plate_back.caf";
constexpr const char* kPlateShadow = "Plate_shadow.png";
// Shared by initWithPosition and addItem, which have to agree on the slots for a returned plate to
// line up with the others.
constexpr float kStackStep = 10.0f;

// "Dragon_plate_1.png" → "Dragon_plate_1_alternative.png".
std::string alternativeName(const std::string& name) {
    // The last dot is the one that counts, so "a.b.png" becomes "a.b_alternative.png"; a name
    // without a dot gets the suffix at its end.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + "_alternative";
    return name.substr(0, dot) + "_alternative" + name.substr(dot);
}

void playPlateBack() { AUSimpleAudio::sharedEngine()->playEffect(kPlateBackSound); }

}  // namespace

float plateAngleForPlace(int32_t place) {
    static constexpr float kAngles[] = {90, 180, -90};
    // The bounds are checked before the table is read, as place is 1-based: place 3 reads
    // kAngles[2], −90, while 0 and 4 stop here.
    if (place < 1 || place > static_cast<int32_t>(std::size(kAngles))) return 0;
    return kAngles[place - 1];
}

// Stacks.

base::Ref<TrayStack> TrayStack::stackWithPosition(CGPoint position, CGSize size, const std::string& name) {
    auto stack = create<TrayStack>();
    if (!stack || !stack->initWithPosition(position, size, name)) return nullptr;
    return stack;
}

// Fails as soon as one plate cannot be made, and stackWithPosition then returns null in place of a
// partly filled stack.
bool TrayStack::initWithPosition(CGPoint p, CGSize size, const std::string& name) {
    _node = GXNode::node();
    const std::string alternative = alternativeName(name);
    // For a base y of 50 the plates rest at 40, 50 and 60. The highest is pushed last, because the
    // back of _draggableItems counts as the top.
    for (int j = -1; j <= 1; ++j) {
        auto item = makeItem(name, alternative, name, CGPoint{p.x, p.y + static_cast<float>(j) * kStackStep});
        if (!item) return false;
        _draggableItems.push_back(item);
        _node->addChild(item->smallSprite());
    }
    placeOnTray(p, size, kPlateShadow);
    return true;
}

// Disabling on the last plate is undone by addItem, the only way a plate comes back onto the
// stack.
base::Ref<DraggableItem> TrayStack::itemForDragging() {
    if (_draggableItems.empty()) return nullptr;
    base::Ref<DraggableItem> item = std::move(_draggableItems.back());
    _draggableItems.pop_back();
    if (_draggableItems.empty()) dragging()->setDisabled(true);
    return item;
}

void TrayStack::addItem(DraggableItem* item) {
    if (!item) return;
    // The count before the plate is added picks its slot: an empty stack gives y − 10, and one
    // that already holds three gives y + 20.
    const auto c = static_cast<float>(_draggableItems.size());
    const CGPoint p = position();
    const CGPoint slot{p.x, p.y + (c - 1) * kStackStep};
    item->setHomeNode(_node);
    item->setHomePosition(slot);
    if (item->smallSprite()) item->smallSprite()->setPosition(slot);
    if (item->bigSprite()) item->bigSprite()->setPosition(slot);
    _draggableItems.emplace_back(item);
    dragging()->setDisabled(false);
}

// On an empty stack _draggingItem becomes null, which dragEnded takes to mean that there is
// nothing to put back.
void TrayStack::dragStarted() {
    _draggingItem = itemForDragging();
    liftDraggingItem();
}

void TrayStack::dragEnded() {
    if (!_draggingItem) return;
    GXSprite* big = _draggingItem->bigSprite();
    // Read before addItem, which moves the big sprite to the slot; read later, the glide would
    // start at its own end.
    const CGPoint carriedTo = big ? big->position() : CGPointZero;
    // Attached only when it has no parent, so that a small sprite still in the tree is not added
    // twice.
    if (GXSprite* small = _draggingItem->smallSprite(); small && !small->parent()) _node->addChild(small);
    addItem(_draggingItem.get());
    // The slot it now rests in, on top: another finger may have taken or brought a plate meanwhile.
    const CGPoint home = _draggingItem->homePosition();
    if (big) {
        big->setPosition(carriedTo);  // it glides home from where it was let go
        glideHomeAndVanish(big, home);
    }
    playPlateBack();
}

void TrayStack::droppedObject(base::Object* object) {
    const base::Ref<DraggableItem> copy = takeBackDropped(object);
    if (!copy) return;
    addItem(copy.get());
    playPlateBack();
}

// The plate tray.

void PlatesTray::initTrayItems() {
    // Every stack gets this same pick-up area. On a row 480 wide, 0.1667 puts the first stack at x
    // 80.016, and each further one stands 0.333 of the width, 159.84, to the right.
    const CGSize size = commonSize("Plate Tray Drag Area Size");
    layOutRow(
        _items, AssetManager::sharedInstance()->plates(), 0.1667, 0.333, 0.333, "platesTrayStack%i",
        [&](CGPoint position, const std::string& name) { return TrayStack::stackWithPosition(position, size, name); });
}

// A new vector, since a vector of TrayStack references does not convert to one of the base type;
// changing it leaves _items as it is.
std::vector<base::Ref<DarirGameObject>> PlatesTray::items() const { return {_items.begin(), _items.end()}; }

void PlatesTray::cleanup() {
    // The key format has to stay the same as the one initTrayItems lays the row out with.
    removeRow(_items, "platesTrayStack%i");
    AUSimpleAudio::sharedEngine()->unloadEffect(kPlateBackSound);
}

// Places at the table.

base::Ref<PlateSpot> PlateSpot::spotWithPosition(CGPoint position, CGSize size, int32_t index) {
    auto spot = create<PlateSpot>();
    if (!spot || !spot->initWithPosition(position, size, index)) return nullptr;
    return spot;
}

bool PlateSpot::initWithPosition(CGPoint position, CGSize size, int32_t index) {
    _node = GXNode::node();
    _node->setPosition(position);
    setSize(size);
    _index = index;
    // Picking up and dropping share this rectangle: position (100, 80) with size 40 × 20 gives
    // origin (80, 70). It stays put while the plate is dragged.
    const CGRect frame = centredRect(position, size);
    dragging()->setDragStartFrame(frame);
    dragging()->setDragStartPosition(position);
    dragging()->setDropHighlight(std::string(kPlateShadow));
    dropTarget()->setDropFrame(frame);
    dragging()->setDisabled(true);  // an empty place has nothing to pick up
    return true;
}

void PlateSpot::droppedObject(base::Object* object) {
    auto* item = dynamic_cast<DraggableItem*>(object);
    if (!item) return;
    // The place keeps a copy of its own, then takes the carried sprite off its parent so that the
    // plate is not shown twice.
    _draggingItem = item->copy();
    dragging()->setDisabled(false);
    if (GXSprite* carried = item->bigSprite()) carried->removeFromParentAndCleanup(true);
    if (GXSprite* big = _draggingItem->bigSprite()) {
        big->setPosition(CGPointZero);
        _node->addChild(big);
        big->stopAllActions();
        // The three run together, so the plate is at rest only after the longest, the turn of 0.5
        // s. A pick-up before that is dealt with in dragStarted.
        big->runAction(
            GXSpawn::actions({easeOutMoveTo(0.1f, CGPointZero).get(), GXScaleTo::actionWithDuration(0.1f, 1.0f).get(),
                              GXRotateTo::actionWithDuration(0.5f, plateAngleForPlace(_index)).get()})
                .get());
    }
    // Home is in the coordinates of the place's node, where zero is the middle of the place;
    // dragEnded glides back to it.
    _draggingItem->setHomePosition(CGPointZero);
    _draggingItem->setHomeNode(_node);
    setDropShadow(nullptr);
    dropTarget()->setDisabled(true);  // a laid place takes no second plate
    // The remainder plus one lies between 1 and 5: a draw of 12 gives 3, hence "plate_out_03.caf".
    const uint32_t variant = gameRandom() % 5 + 1;
    AUSimpleAudio::sharedEngine()->playEffect(numberedKey("plate_out_0%i.caf", variant));
}

void PlateSpot::dropHighlight(const DropHighlight& highlight) {
    // A laid place has its drop target disabled and so shows no shadow. An empty highlight, or a
    // sprite that could not be made, clears the one shown.
    if (highlight && !dropTarget()->disabled()) {
        auto shadow = GXSprite::spriteWithSpriteFrameName(*highlight);
        if (shadow) shadow->setPosition(CGPointZero);
        setDropShadow(std::move(shadow));
    } else {
        setDropShadow(nullptr);
    }
}

void PlateSpot::setDropShadow(base::Ref<GXSprite> shadow) {
    replaceDropShadow(_node.get(), _dropShadow, std::move(shadow));
}

void PlateSpot::setDragPosition(CGPoint position) {
    _dragPosition = position;
    if (GXSprite* big = _draggingItem ? _draggingItem->bigSprite() : nullptr) {
        // The sprite is a child of the place's node, so the screen point has to be converted: for
        // a place at (100, 80) under unmoved parents, (140, 20) becomes (40, −60).
        big->setPosition(_node->convertToNodeSpace(position));
    }
}

void PlateSpot::dragStarted() {
    if (!_draggingItem) return;
    // Has to come before the reordering below, or the lifted z would be stored as the home z.
    _draggingItem->setHomeZ(_node->zOrder());
    _draggingItem->setHomeNode(_node);
    GXSprite* big = _draggingItem->bigSprite();
    if (big) {
        // Picked up again while it still settles (laid or let go a moment ago): that settling would
        // turn and pull the plate in the hand.
        big->stopAllActions();
        big->setPosition(CGPointZero);
    }
    // A second finger cannot take the plate while it is held. dragEnded enables the place again;
    // droppedOnTarget leaves it disabled, as it is then empty.
    dragging()->setDisabled(true);
    GXNode* parent = _node->parent();
    // Weak, so that a drag does not keep the group alive; settleBackNode copes with a parent that
    // has gone.
    _parentNode = base::Weak<GXNode>(parent);
    if (parent) {
        // A child's z orders it only among its siblings, so the whole group is raised as well as
        // the place within it.
        if (GXNode* grandParent = parent->parent()) grandParent->reorderChild(parent, kLiftedZ);
        parent->reorderChild(_node.get(), kLiftedZ);
    }
    if (big) {
        big->runAction(GXScaleTo::actionWithDuration(0.1f, 1.1f).get());
        big->runAction(GXRotateTo::actionWithDuration(0.1f, 0).get());
    }
}

void PlateSpot::dragEnded() {
    if (!_draggingItem) return;
    const CGPoint home = _draggingItem->homePosition();
    settleBackNode();
    // Done before the sprite is looked at, so that the place can be dragged from again even
    // without a big sprite.
    dragging()->setDisabled(false);
    GXSprite* big = _draggingItem->bigSprite();
    if (!big) return;
    // After a very short drag the lift's scaling and turning, 0.1 s each, may still be running and
    // would compete with the return.
    big->stopAllActions();
    big->runAction(
        GXSpawn::actions(
            {GXScaleTo::actionWithDuration(0.1f, 1.0f).get(),
             GXRotateTo::actionWithDuration(0.5f, plateAngleForPlace(_index)).get(),
             GXSequence::actions({easeOutMoveTo(0.2f, home).get(), GXDelayTime::actionWithDuration(0.2f).get()}).get()})
            .get());
}

// Dragging stays disabled from dragStarted, which marks the place as empty. _draggingItem is not
// reset here, so the pointer alone does not tell whether a plate is laid.
void PlateSpot::droppedOnTarget() {
    settleBackNode();
    dropTarget()->setDisabled(false);  // the place is free again
    if (DropTarget* target = dragging()->droppedOnTarget()) target->setDroppedObject(_draggingItem);
}

void PlateSpot::settleBackNode() {
    // A place that is not lifted is left alone, so a call without a drag under way does nothing.
    if (_node->zOrder() != kLiftedZ) return;
    const base::Ref<GXNode> keep = _node;
    const base::Ref<GXNode> parent = _parentNode.lock();
    _node->removeFromParentAndCleanup(false);
    if (!parent) return;
    parent->addChild(_node.get());
    // Has to come before the search below, or this place would find itself at kLiftedZ and the
    // group would never be lowered.
    parent->reorderChild(_node.get(), 0);
    // A plate another hand still carries from its place keeps the places above the tray.
    if (GXArray* places = parent->children()) {
        for (base::Object* child : *places) {
            if (static_cast<GXNode*>(child)->zOrder() == kLiftedZ) return;
        }
    }
    // With two plates lifted, the first to settle finds the other at kLiftedZ and returns above;
    // the second gets here and lowers the group.
    if (GXNode* grandParent = parent->parent()) grandParent->reorderChild(parent.get(), 0);
}

// The caller shares ownership of the node with the place, which still refers to it. It is detached
// without cleanup, so actions under way are not removed.
base::Ref<GXNode> PlateSpot::takeNode() {
    base::Ref<GXNode> node = _node;
    node->removeFromParentAndCleanup(false);
    return node;
}

// The group of places.

bool Plates::init() {
    if (!ShopGameObject::init()) return false;
    _node = GXNode::node();
    return _node != nullptr;
}

void Plates::show() {
    AssetManager* assets = AssetManager::sharedInstance();
    const base::Value positions = assets->platePositions();
    const base::Value sizes = assets->valueForKey("Plate Spot Drop Area Size", "Common");
    // Runs before the new places are announced, since they reuse the same keys and a later removal
    // would hit them.
    if (!_items.empty() || !_darirPoppers.empty()) cleanup();  // an earlier round's places and poppers
    auto objects = GameObjectDictionary::dictionaryWithCapacity(positions.size());
    // k counts from 1 for the key and the place's index, from which its plate's angle follows,
    // while both lists are read at k − 1. The third entry becomes "plateSpotObject3" with angle
    // −90.
    for (size_t k = 1; k <= positions.size(); ++k) {
        const CGPoint point = CGPointFromString(positions[k - 1].stringValue());
        const CGSize size = CGSizeFromString(sizes[k - 1].stringValue());
        auto spot = PlateSpot::spotWithPosition(point, size, static_cast<int32_t>(k));
        _node->addChild(spot->node());
        _items.push_back(spot);
        objects->setObject(spot, numberedKey("plateSpotObject%i", k));
    }
    postAddGameObjects(objects.get());
}

void Plates::showDarirPoppers() {
    const base::Value entries = AssetManager::sharedInstance()->valueForKey("Darir Poppers", "Common");
    _darirPoppers.clear();
    auto objects = GameObjectDictionary::dictionaryWithCapacity(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const base::Value& entry = entries[i];
        auto popper = DarirPopper::popperWithRotation(
            static_cast<float>(entry["rotation"].doubleValue()), CGPointFromString(entry["offPosition"].stringValue()),
            CGPointFromString(entry["onPosition"].stringValue()), CGRectFromString(entry["tapRect"].stringValue()));
        if (!popper) continue;
        objects->setObject(popper, numberedKey("darirPopper%i", i + 1));
        _darirPoppers.push_back(popper);
        // At z 1 the poppers lie above places at rest, at 0, and below a lifted one, at 15.
        _node->addChild(popper->node(), 1);
    }
    postAddGameObjects(objects.get());
}

// Empties the group but keeps _node itself, so show can fill it again.
void Plates::cleanup() {
    // With cleanup: a popper still bursting would otherwise keep its burst, paused, for ever.
    _node->removeAllChildrenWithCleanup(true);
    // The places' keys are not stored but counted out again from the length of _items, which is
    // why the lists are emptied only at the end.
    std::vector<std::string> keys;
    for (size_t k = 1; k <= _items.size(); ++k) keys.push_back(numberedKey("plateSpotObject%i", k));
    for (size_t i = 1; i <= _darirPoppers.size(); ++i) keys.push_back(numberedKey("darirPopper%i", i));
    postRemoveGameObjects(std::move(keys));
    // The poppers' sheets go with them, as each part of the party lets go of its own; the next serving loads
    // them ahead again.
    if (!_darirPoppers.empty()) DarirPopper::releaseSheets();
    // Forgotten, so that a later round starts from empty lists.
    _items.clear();
    _darirPoppers.clear();
}
