#include "game/party/Washing.h"

#include "audio/AUSimpleAudio.h"
#include "base/text/Log.h"
#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/objects/GameNotifications.h"
#include "game/party/PartySupport.h"
#include "game/party/PhaseDelay.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/GameRandom.h"
#include "game/support/SpriteSizing.h"
#include "game/support/UniversalResources.h"

namespace {

constexpr const char* kSheet = "Washing.plist";
constexpr const char* kDishKey = "dirtyDishObject%i";

// Clamped to [a, b], the bounds swapped first when a is greater.
float clampBetween(float value, float a, float b) {
    if (a > b) std::swap(a, b);
    return value < a ? a : value > b ? b : value;
}

float clampUnit(float value) { return clampBetween(value, -1, 1); }

// The tub's frame with its far edges included: a dish slid against the screen's right edge (the tub's
// right edge too) lies in the tub, so it sinks instead of waiting there out of reach for ever.
bool withinEdges(CGRect r, CGPoint p) {
    return p.x >= CGRectGetMinX(r) && p.x <= CGRectGetMaxX(r) && p.y >= CGRectGetMinY(r) && p.y <= CGRectGetMaxY(r);
}

}  // namespace

// A dirty dish.

base::Ref<DirtyDish> DirtyDish::dishWithNode(base::Ref<GXNode> node, CGPoint position, CGRect frame, float slipFactor) {
    auto dish = create<DirtyDish>();
    if (!dish || !dish->initWithNode(std::move(node), position, frame, slipFactor)) return nullptr;
    return dish;
}

bool DirtyDish::initWithNode(base::Ref<GXNode> node, CGPoint position, CGRect frame, float slipFactor) {
    if (!node) return false;
    _node = std::move(node);
    _node->setPosition(position);
    setPosition(position);
    dragging()->setDragPosition(position);
    dragging()->setDropHighlight(std::string());
    setSize(frame.size);
    _slipFactor = slipFactor;
    updateDragFrameFromPosition();
    return true;
}

void DirtyDish::updateDragFrameFromPosition() {
    dragging()->setDragStartFrame(centredRect(position(), size()));
    dragging()->setDragStartPosition(position());
}

void DirtyDish::setDragPosition(CGPoint position) {
    _node->setPosition(position);
    setPosition(position);
    updateDragFrameFromPosition();
}

void DirtyDish::dragPositionChanged(CGPoint position) {
    if (!dragging()->disabled()) setDragPosition(position);
}

void DirtyDish::dragStarted() {
    if (!dragging()->disabled()) _node->setPosition(dragging()->dragPosition());
}

void DirtyDish::dragEnded() {
    if (dragging()->disabled()) return;
    // A dish stays where it is let go, on the screen as tilting keeps it.
    const CGPoint at = pointOnScreen(dragging()->dragPosition());
    dragging()->setDragPosition(at);
    setDragPosition(at);
}

void DirtyDish::droppedOnTarget() {
    dragging()->setDisabled(true);
    if (_drowned) return;  // the tub sinks it (drownDish calls here)
    // Let go in the tub without having been carried over it (the finger lifted at a point its moves
    // never reached): the tub sinks and counts it, or the round would wait for it for ever.
    if (DropTarget* target = dragging()->droppedOnTarget()) target->setDroppedObject(_node);
    _drowned = true;
}

void DirtyDish::dragHoverStarted() {
    HoverTarget* target = dragging()->hoverOnTarget();
    if (!target) return;
    dragging()->setDisabled(true);
    _hovering = base::Ref<HoverTarget>(target);
    target->setHoverObject(base::Ref<base::Object>(this));
}

void DirtyDish::dragHoverEnded() {
    if (const base::Ref<HoverTarget> target = std::move(_hovering)) target->setHoverObject(nullptr);
}

// The tub.

WashingTray::~WashingTray() { turnGravityOff(); }

void WashingTray::loadSheetAhead() { loadTextureOfSheetAsyncUniversal(GXTextureCache::sharedTextureCache(), kSheet); }

bool WashingTray::init() {
    if (!DarirGameObject::init()) return false;
    _node = GXNode::node();
    return true;
}

void WashingTray::initTrayBody() {
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);
    _sheetLoaded = true;
    const float w = GXDirector::sharedDirector()->winSize().width;
    _container = GXNode::node();
    _trayBody = GXSprite::spriteWithSpriteFrameName("Tray_back.png");
    auto front = GXSprite::spriteWithSpriteFrameName("Tray_front.png");
    if (!_trayBody || !front) {
        _trayBody = base::make<GXSprite>();
        front = base::make<GXSprite>();
    }
    // Blank without its picture (its frame missing), but standing a fingertip high: with no height no dish could
    // be carried in.
    if (_trayBody->contentSize().height <= 0) _trayBody->setContentSize({w, kBareTubHeight});
    const float h = _trayBody->contentSize().height;
    _trayBody->setAnchorPoint(CGPointZero);
    front->setAnchorPoint(CGPointZero);
    _container->setAnchorPoint(CGPointZero);
    _container->setPosition({0, -h});
    resizeTo(_trayBody.get(), {w, h});
    resizeTo(front.get(), {w, front->contentSize().height});
    _container->addChild(front.get(), 15);
    _container->addChild(_trayBody.get(), 0);
    _node->addChild(_container.get());
    dropTarget()->setDropFrame(CGRectMake(0, 0, w, h));
    hoverTarget()->setHoverFrame(CGRectMake(0, 0, w, h));
}

void WashingTray::initTrayItems() {
    const float w = GXDirector::sharedDirector()->winSize().width;
    const float h = _trayBody->contentSize().height;
    const CGPoint middle{w / 2, h / 2};
    float foamHeights[2] = {0, 0};
    const char* foams[2] = {"Foam_front.png", "Foam_back.png"};
    const char* bands[2] = {"Bubbles_front.png", "Bubbles_back.png"};
    for (int i = 0; i < 2; ++i) {
        const int32_t z = i == 0 ? 10 : 0;
        if (auto foam = GXSprite::spriteWithSpriteFrameName(foams[i])) {
            foam->setPosition(middle);
            foamHeights[i] = foam->contentSize().height;
            resizeTo(foam.get(), {w, foamHeights[i]});
            _container->addChild(foam.get(), z);
        }
        if (auto band = GXSprite::spriteWithSpriteFrameName(bands[i])) {
            band->setPosition(middle);
            resizeTo(band.get(), {w, foamHeights[i]});
            _container->addChild(band.get(), z);
        }
    }
    _bubbles1 = GXSprite::spriteWithSpriteFrameName("Bubbles1.png");
    _bubbles2 = GXSprite::spriteWithSpriteFrameName("Bubbles2.png");
    if (_bubbles1) _bubbles1->setAnchorPoint({1, 1});
    if (_bubbles2) _bubbles2->setAnchorPoint({0, 1});
    _bubbleSound = AUSimpleAudio::sharedEngine()->soundSourceForFile("bubbles.caf");
    if (_bubbleSound) _bubbleSound->setLooping(true);
}

void WashingTray::showWithContinuation(std::function<void()> continuation) {
    // Shown again while the last hide still slides the tub away: the old tub and its dishes go now, with
    // that slide, so that the clean-up at its end cannot take the new tub and its dishes.
    if (_container) cleanup();
    initTrayBody();
    const base::Weak<WashingTray> weak(this);
    _container->runAction(
        GXSequence::actions({GXCallBlock::actionWithBlock([weak] {
                                 if (auto tray = weak.lock()) tray->initTrayItems();
                             }).get(),
                             GXEaseIn::actionWithAction(GXMoveTo::actionWithDuration(0.5f, CGPointZero).get(), 0.5f).get(),
                             GXCallBlock::actionWithBlock(std::move(continuation)).get()})
            .get());
}

void WashingTray::hide() {
    // The bubbles stop before their sound is let go, so a dish still carried leaves nothing playing.
    stopBubbles();
    _bubbleSound = nullptr;
    if (!_container || !_trayBody) return;
    const float h = _trayBody->contentSize().height;
    _container->stopAllActions();
    _container->runAction(
        GXSequence::actions({GXEaseOut::actionWithAction(GXMoveTo::actionWithDuration(0.5f, {0, -h}).get(), 0.5f).get(),
                             GXCallBlock::actionWithBlock([weak = base::Weak<WashingTray>(this)] {
                                 if (auto tray = weak.lock()) tray->cleanup();
                             }).get()})
            .get());
}

void WashingTray::cleanup() {
    stopBubbles();
    turnGravityOff();
    if (!_dirtyObjects.empty()) {
        std::vector<std::string> keys;
        for (size_t i = 1; i <= _dirtyObjects.size(); ++i) keys.push_back(numberedKey(kDishKey, i));
        _dirtyObjects.clear();
        postRemoveGameObjects(std::move(keys));
    }
    // The last dish let go in the tub goes with the others, not at the next round's drop.
    dropTarget()->setDroppedObject(nullptr);
    _drownedCount = 0;
    // With cleanup: a tub still sliding and dishes still sinking stop, so their actions let go of them.
    _node->removeAllChildrenWithCleanup(true);
    // The tub is made again by the next show; a later hide finds nothing to slide.
    _container = nullptr;
    _trayBody = nullptr;
    _bubbles1 = nullptr;
    _bubbles2 = nullptr;
    if (_sheetLoaded) {
        removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);
        removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), kSheet);
        _sheetLoaded = false;
    }
}

void WashingTray::addDirtyObject(DirtyDish* dish) {
    if (!dish || !_container) return;
    _dirtyObjects.push_back(base::Ref<DirtyDish>(dish));
    _drownedCount += 1;
    GXNode* node = dish->node();
    node->removeFromParentAndCleanup(false);
    node->setPosition(_container->convertToNodeSpace(dish->position()));
    _container->addChild(node, 5);
    auto objects = GameObjectDictionary::dictionaryWithCapacity(1);
    objects->setObject(base::Ref<VDGameObject>(dish), numberedKey(kDishKey, _dirtyObjects.size()));
    postAddGameObjects(objects.get());
}

void WashingTray::drownDish(DirtyDish* dish) {
    if (!dish || dish->drowned()) return;  // one that is sinking already counts once
    const base::Ref<WashingTray> keep(this);
    const base::Ref<DirtyDish> sinking(dish);
    base::log("Left %i", _drownedCount - 1);
    const float h = _trayBody ? _trayBody->contentSize().height : 0;
    dish->setDrowned(true);
    dish->droppedOnTarget();
    dish->node()->runAction(
        GXSequence::actions({GXEaseIn::actionWithAction(GXMoveBy::actionWithDuration(3.0f, {0, -2 * h}).get(), 0.5f).get(),
                             GXCallBlockN::actionWithBlock([](GXNode* node) { node->removeFromParentAndCleanup(true); }).get()})
            .get());
    AUSimpleAudio::sharedEngine()->playEffect("dish_splash" + std::to_string(gameRandom() % 3 + 1) + ".caf");
    if (--_drownedCount != 0) return;
    // Washing left (or left and entered again) meanwhile: its exit has hidden this tub already, and the
    // restart panel must not follow whatever phase is current by then.
    const base::Weak<WashingTray> weak(this);
    performBlockAfterDelay(
        [weak, washing = _washing] {
            ifStillCurrent(washing, [&](VDGameDataManager*) {
                if (auto tray = weak.lock()) tray->hide();
            });
        },
        1.0);
    performBlockAfterDelay(
        [weak, washing = _washing, next = _nextPhase] {
            ifStillCurrent(washing, [&](VDGameDataManager*) {
                if (auto tray = weak.lock()) tray->transitionToPhase(next.get());
            });
        },
        1.5);
}

void WashingTray::transitionToPhase(VDGamePhase* phase) {
    cleanup();
    postSwitchToNewPhase(phase);
}

base::Ref<GXAction> WashingTray::getBubbleFxAction() {
    const float d = static_cast<float>(gameRandom() % 5) / 10.0f + 0.7f;
    auto rise = GXSpawn::actions({GXMoveBy::actionWithDuration(d, {0, 200}).get(), GXFadeTo::actionWithDuration(d, 0).get()});
    auto back = GXSpawn::actions({GXMoveBy::actionWithDuration(0, {0, -200}).get(), GXFadeTo::actionWithDuration(0, 255).get()});
    return GXRepeatForever::actionWithAction(
        dynamic_cast<GXActionInterval*>(GXSequence::actions({rise.get(), back.get()}).get()));
}

void WashingTray::startBubbles() {
    if (!_bubbles1 || !_bubbles2 || !_container || _bubbles1->parent() || _bubbles2->parent()) return;
    const CGSize body = _trayBody->contentSize();
    for (GXSprite* bubbles : {_bubbles1.get(), _bubbles2.get()}) {
        bubbles->setPosition({body.width / 2, body.height * 0.667f});
        bubbles->runAction(getBubbleFxAction().get());
        _container->addChild(bubbles);
    }
    if (_bubbleSound) _bubbleSound->play();
}

void WashingTray::stopBubbles() {
    for (GXSprite* bubbles : {_bubbles1.get(), _bubbles2.get()}) {
        if (bubbles && bubbles->parent()) bubbles->removeFromParentAndCleanup(true);
    }
    if (_bubbleSound) _bubbleSound->stop();
}

void WashingTray::dropHighlight(const DropHighlight& highlight) {
    if (highlight) {
        startBubbles();
        return;
    }
    // A dish let go while another hand still carries one: the tub goes on bubbling for that one.
    for (const auto& dish : _dirtyObjects) {
        if (dish->dragging()->isDragging()) return;
    }
    stopBubbles();
}

void WashingTray::droppedObject(base::Object* object) {
    for (const auto& dish : _dirtyObjects) {
        if (dish->node() == object) return drownDish(dish.get());
    }
}

void WashingTray::hoverEnter() { drownDish(dynamic_cast<DirtyDish*>(hoverTarget()->hoverObject())); }

void WashingTray::turnGravityOnWithNextPhase(VDGamePhase* phase) {
    host::Accelerometer* accelerometer = host::Accelerometer::sharedAccelerometer();
    accelerometer->setDelegate(this);
    accelerometer->setUpdateInterval(kTiltInterval);
    // The filter starts from rest, as the first washing's does: the tilt the last washing ended with
    // would slide the new dishes while the device lies flat.
    _smoothX = 0;
    _smoothY = 0;
    _nextPhase = base::Ref<VDGamePhase>(phase);
    _washing = currentVisit(phase ? phase->game() : nullptr);
}

void WashingTray::turnGravityOff() {
    host::Accelerometer* accelerometer = host::Accelerometer::sharedAccelerometer();
    if (accelerometer->delegate() == this) accelerometer->setDelegate(nullptr);
}

void WashingTray::accelerometerDidAccelerate(host::Accelerometer*, const host::Acceleration& a) {
    const base::Ref<WashingTray> keep(this);
    _smoothX = _smoothX * 0.7f + static_cast<float>(a.x) * 0.3f;
    _smoothY = _smoothY * 0.7f + static_cast<float>(a.y) * 0.3f;
    const float gx = clampUnit(_smoothX);
    const float gy = clampUnit(_smoothY);
    const CGSize win = GXDirector::sharedDirector()->winSize();
    const CGPoint lo = _node->convertToWorldSpace(CGPointZero);
    const CGPoint hi = _node->convertToWorldSpace({win.width, win.height});
    const CGRect tub = dropTarget()->dropFrame();
    const std::vector<base::Ref<DirtyDish>> dishes = _dirtyObjects;  // a sinking dish may end the round
    for (const auto& dish : dishes) {
        Dragging* drag = dish->dragging();
        if (drag->isDragging() || dish->drowned()) continue;
        const float s = dish->slipFactor();
        const CGPoint q = drag->dragPosition();
        const CGPoint moved{clampBetween(q.x + gx * s, lo.x, hi.x), clampBetween(q.y + gy * s, lo.y, hi.y)};
        drag->setDragPosition(moved);
        if (withinEdges(tub, moved)) drownDish(dish.get());
    }
}
