#include "game/party/Gifts.h"

#include <utility>

#include "audio/AUSimpleAudio.h"
#include "engine/actions/GXAnimate.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/party/PartySupport.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/GameRandom.h"
#include "game/support/NumberedAnimations.h"
#include "game/support/UniversalResources.h"
#include "host/DeviceProfile.h"

namespace {

constexpr const char* kGiftSound = "cake_out.caf";
constexpr const char* kGiftOnTableKey = "giftOnTable";
constexpr double kSecondsPerSurpriseFrame = 0.05;

std::string giftFrame(const std::string& name, const char* stage) { return "Gift_" + name + stage; }

// The sheets of a surprise's frames: the dinosaur's come in two on a retina tablet.
std::vector<std::string> surpriseSheets(const std::string& surprise) {
    const bool retinaTablet =
        gxContentScaleFactor() == 2.0f && host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Pad;
    if (surprise == "dinosaur" && retinaTablet) return {"gift_" + surprise + "1.plist", "gift_" + surprise + "2.plist"};
    return {"gift_" + surprise + ".plist"};
}

void playGiftSound() { AUSimpleAudio::sharedEngine()->playEffect(kGiftSound); }

base::Ref<GXSprite> sprite(const std::string& frame) {
    base::Ref<GXSprite> s = GXSprite::spriteWithSpriteFrameName(frame);
    return s ? s : base::make<GXSprite>();  // an empty stand-in keeps the stages going without the picture
}

}  // namespace

// Gifts on the tray.

base::Ref<GiftOnTray> GiftOnTray::giftWithPosition(CGPoint position, CGSize size, const std::string& name) {
    auto gift = create<GiftOnTray>();
    if (!gift || !gift->initWithPosition(position, size, name)) return nullptr;
    return gift;
}

bool GiftOnTray::initWithPosition(CGPoint p, CGSize size, const std::string& name) {
    _node = GXNode::node();
    _draggingItem = makeItem(name, giftFrame(name, "_alternative.png"), giftFrame(name, "_1.png"), p);
    if (!_draggingItem) return false;
    _node->addChild(_draggingItem->smallSprite());
    placeOnTray(p, size, "Gift_lift_shadow.png");
    return true;
}

void GiftOnTray::dragStarted() { liftDraggingItem(); }

void GiftOnTray::dragEnded() {
    const CGPoint home = _draggingItem->homePosition();
    if (GXSprite* small = _draggingItem->smallSprite(); !small->parent()) _node->addChild(small);
    glideHomeAndVanish(_draggingItem->bigSprite(), home);
    playGiftSound();
}

void GiftOnTray::droppedObject(base::Object* object) {
    if (takeBackDropped(object)) playGiftSound();
}

// The gift tray.

void GiftsTray::initTrayItems() {
    const CGSize size = commonSize("Plate Tray Drag Area Size");  // the gifts share the plates' area
    layOutRow(
        _items, AssetManager::sharedInstance()->gifts(), 0.19, 0.31, 0.36, "gift%i",
        [&](CGPoint position, const std::string& name) { return GiftOnTray::giftWithPosition(position, size, name); });
}

std::vector<base::Ref<DarirGameObject>> GiftsTray::items() const { return {_items.begin(), _items.end()}; }

void GiftsTray::cleanup() { removeRow(_items, "gift%i"); }

// The gift on the table.

base::Ref<GiftOnTable> GiftOnTable::giftWithName(const std::string& name, CGPoint position) {
    auto gift = create<GiftOnTable>();
    if (!gift || !gift->initWithName(name, position)) return nullptr;
    return gift;
}

bool GiftOnTable::initWithName(const std::string& name, CGPoint position) {
    _name = name;
    _node = GXNode::node();
    _node->setPosition(position);
    setPosition(position);
    _tapRect = centredRect(position, commonSize("Gift Spot Tap Area Size"));
    _state = 0;
    fixDisplay();
    return true;
}

void GiftOnTable::fixDisplay() {
    AUSimpleAudio* audio = AUSimpleAudio::sharedEngine();
    switch (_state) {
        case 0:
            _node->removeAllChildrenWithCleanup(true);
            _node->addChild(sprite(giftFrame(_name, "_1.png")).get());
            break;
        case 1: {
            _node->removeAllChildrenWithCleanup(true);
            _node->addChild(sprite(giftFrame(_name, "_2.png")).get());
            audio->playEffect("unwrapping_1.caf");
            performBlockAfterDelay([self = base::Ref<GiftOnTable>(this)] { self->loadSurpriseGift(); }, 0.1);
            break;
        }
        case 2:
            // A second tap may come before the surprise was chosen: choose it now.
            loadSurpriseGift();
            _node->removeAllChildrenWithCleanup(true);
            _node->addChild(sprite(giftFrame(_name, "_3_box.png")).get());
            _node->addChild(sprite(_surpriseName + "_1.png").get(), 0, kSurpriseTag);
            _node->addChild(sprite(giftFrame(_name, "_3_top.png")).get(), 0, kLidTag);
            audio->playEffect("unwrapping_2.caf");
            break;
        case 3: {
            audio->playEffect("unwrapping_3.caf");
            const CGPoint by = AssetManager::sharedInstance()->pointForKey("Gift Lid Removal Target", "Common");
            if (GXNode* lid = _node->getChildByTag(kLidTag))
                lid->runAction(GXMoveBy::actionWithDuration(0.5f, by).get());
            break;
        }
        default:
            break;
    }
}

void GiftOnTable::moveToNextState() {
    if (_state > kLastState) return;
    ++_state;
    fixDisplay();
}

void GiftOnTable::loadSurpriseGift() {
    // Chosen once per gift, and not by a gift that has left the table (its first tap's delayed choice).
    if (!_surpriseName.empty() || _leftTable) return;
    const base::Value gifts = AssetManager::sharedInstance()->valueForKey("Gifts", "Common");
    // Surprises are chosen by name: a list without names (none, or not a dictionary) offers none.
    const std::vector<std::string> keys = gifts.keys();
    if (keys.empty()) return;
    _surpriseName = keys[gameRandom() % keys.size()];
    const base::Value& info = gifts[_surpriseName];

    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    for (const std::string& sheet : surpriseSheets(_surpriseName)) addSpriteFramesWithFileUniversal(cache, sheet);
    const int64_t frames = info["animationFrames"].integerValue();
    std::vector<std::string> names;
    for (int64_t i = 1; i <= frames; ++i) names.push_back(_surpriseName + "_" + std::to_string(i) + ".png");
    _surpriseAnimation = GXAnimation::animationWithSpriteFrames(spriteFramesFromCache(names, cache),
                                                                static_cast<float>(kSecondsPerSurpriseFrame));
    _soundName = info["sound"].stringValue();
    _soundDelayFrames = info["soundDelayFrames"].intValue();
}

void GiftOnTable::leaveTable() {
    _leftTable = true;
    if (_surpriseName.empty()) return;
    // A toy still shown keeps its pictures until it goes; the next gift's surprise loads its sheet again.
    for (const std::string& sheet : surpriseSheets(_surpriseName)) {
        removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), sheet);
        removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), sheet);
    }
}

void GiftOnTable::tapped() {
    if (_state < kLastState) {
        moveToNextState();
        return;
    }
    GXNode* surprise = _node->getChildByTag(kSurpriseTag);
    if (!surprise || surprise->numberOfRunningActions() > 0 || !_surpriseAnimation) return;
    auto play = GXAnimate::actionWithAnimation(_surpriseAnimation.get(), true);
    if (!play) return;
    surprise->runAction(play.get());
    performBlockAfterDelay([sound = _soundName] { AUSimpleAudio::sharedEngine()->playEffect(sound); },
                           _soundDelayFrames / 20.0);
}

// The gift spot.

bool GiftSpot::init() {
    if (!DarirGameObject::init()) return false;
    _node = GXNode::node();
    AssetManager* assets = AssetManager::sharedInstance();
    const CGPoint position = assets->giftPosition();
    setPosition(position);
    const CGSize size = commonSize("Gift Spot Drop Area Size");
    setSize(size);
    dragging()->setDropHighlight(std::string());
    dropTarget()->setDropFrame(centredRect(position, size));
    return true;
}

void GiftSpot::show() {
    // Shown again while the last hide still slides the spot away: that slide stops, and what it was
    // taking away goes now, so that the clearing at its end cannot take the new gift.
    if (_node->numberOfRunningActions() > 0) {
        _node->stopAllActions();
        clearAway();
    }
    // A gift still standing from an earlier round goes, with its place in the game.
    if (_gift) {
        _gift->node()->removeFromParentAndCleanup(true);
        _gift->leaveTable();
        postRemoveGameObjects({kGiftOnTableKey});
        _gift = nullptr;
    }
    dropTarget()->setDisabled(false);
    _node->setPosition(CGPointZero);
}

void GiftSpot::hide() {
    _node->runAction(GXSequence::actions({GXMoveBy::actionWithDuration(0.5f, CGPoint{0, size().height}).get(),
                                          GXCallBlock::actionWithBlock([weak = base::Weak<GiftSpot>(this)] {
                                              if (auto spot = weak.lock()) spot->clearAway();
                                          }).get()})
                         .get());
    AUSimpleAudio::sharedEngine()->unloadEffect(kGiftSound);
    // The gift leaves the game with the round, so its tap does not outlive its picture.
    if (_gift) {
        postRemoveGameObjects({kGiftOnTableKey});
        _leavingGift = std::move(_gift);
    }
    // The item carried here goes with it too, not at the next round's drop.
    _draggingSprite = nullptr;
    dropTarget()->setDroppedObject(nullptr);
}

void GiftSpot::clearAway() {
    // With cleanup: a surprise still playing would keep it, paused, for ever.
    _node->removeAllChildrenWithCleanup(true);
    // The toy gone, its surprise's sheet goes too: its frames read the texture from the cache, so
    // dropped while the toy still played, the sheet would only be read again.
    if (const base::Ref<GiftOnTable> gift = std::move(_leavingGift)) gift->leaveTable();
}

void GiftSpot::dropHighlight(const DropHighlight& highlight) {
    base::Ref<GXSprite> shadow;
    if (highlight) {
        shadow = GXSprite::spriteWithSpriteFrameName(*highlight);
        const CGRect frame = dropTarget()->dropFrame();
        if (shadow) shadow->setPosition(CGPoint{CGRectGetMidX(frame), CGRectGetMidY(frame)});
    }
    setDropShadow(std::move(shadow));
}

void GiftSpot::setDropShadow(base::Ref<GXSprite> shadow) {
    replaceDropShadow(_node.get(), _dropShadow, std::move(shadow), 5);
}

void GiftSpot::setDragPosition(CGPoint position) {
    _dragPosition = position;
    if (_draggingSprite) _draggingSprite->setPosition(position);
}

void GiftSpot::droppedObject(base::Object* object) {
    auto* item = dynamic_cast<DraggableItem*>(object);
    if (!item) return;
    dropTarget()->setDisabled(true);  // the trigger watching the spot moves the game on here
    _draggingSprite = base::Ref<GXSprite>(item->bigSprite());
    if (_draggingSprite) _draggingSprite->removeFromParentAndCleanup(true);

    const CGPoint g = AssetManager::sharedInstance()->pointForKey("Gift Position", "Common");
    auto gift = GiftOnTable::giftWithName(item->name(), g);
    // A gift still in the game leaves first, so the new one is the newest object to touch.
    if (_gift) postRemoveGameObjects({kGiftOnTableKey});
    _gift = gift;
    auto objects = GameObjectDictionary::dictionaryWithCapacity(1);
    objects->setObject(gift, kGiftOnTableKey);
    postAddGameObjects(objects.get());

    _node->addChild(gift->node(), 15, kGiftTag);
    const CGRect frame = dropTarget()->dropFrame();
    gift->node()->stopAllActions();
    gift->node()->runAction(
        GXSpawn::actions({easeOutMoveTo(0.1f, CGPoint{CGRectGetMidX(frame), CGRectGetMidY(frame)}).get(),
                          GXScaleTo::actionWithDuration(0.1f, 1.0f).get()})
            .get());
    setDropShadow(nullptr);
    playGiftSound();
}
