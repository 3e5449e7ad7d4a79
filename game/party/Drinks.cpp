#include "game/party/Drinks.h"

#include <cstdio>

#include "audio/AUSimpleAudio.h"
#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRotateTo.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXArray.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/timing/GXScheduler.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/party/CakeChoice.h"
#include "game/party/PartySupport.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/GameRandom.h"
#include "game/support/UniversalResources.h"
#include "host/DeviceProfile.h"

namespace {

// The liquid at each level: opacity, scale and offset inside the glass.
constexpr uint8_t kOpacity[] = {0, 97, 162, 204, 231, 247, 255, 255, 255, 255};
constexpr float kScaleFactor[] = {0.7f, 0.733f, 0.766f, 0.799f, 0.832f, 0.865f, 0.898f, 0.931f, 0.964f, 0.997f};
constexpr float kX[] = {7.5f, 6.8f, 6.2f, 5.5f, 4.8f, 4.2f, 3.5f, 2.8f, 2.2f, 1.5f};
constexpr float kY[] = {-11.5f, -9.8f, -8.2f, -6.5f, -4.8f, -3.2f, -1.5f, 0.2f, 1.8f, 3.5f};

constexpr const char* kGlassKey = "tableItemGlass%i";
constexpr const char* kJugKey = "tableItemJug%i";
// A jug's node (and the glasses' and jugs' group) while it is in a hand, and once set down.
constexpr int32_t kLiftedZ = 15;
constexpr int32_t kStandingZ = 10;

bool phoneIdiom() { return host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Phone; }

// The jugs held over a glass, in the order they came over it (main thread). Two hands may pour into one
// glass at once, and it has one hovering jug: when that one goes, the glass pours on for the other.
std::vector<JuiceJug*>& jugsPouring() {
    static std::vector<JuiceJug*> jugs;
    return jugs;
}

std::string numbered(const char* format, int a, int b) {
    char name[64];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

CGPoint pointAt(const base::Value& points, size_t i) {
    return i < points.size() ? CGPointFromString(points[i].stringValue()) : CGPointZero;
}

}  // namespace

// A glass.

base::Ref<Glass> Glass::glassWithPosition(CGPoint position, CGPoint finalPosition, int32_t audioIndex) {
    auto glass = create<Glass>();
    if (!glass || !glass->initWithPosition(position, finalPosition, audioIndex)) return nullptr;
    return glass;
}

bool Glass::initWithPosition(CGPoint position, CGPoint finalPosition, int32_t audioIndex) {
    auto back = GXSprite::spriteWithSpriteFrameName("Glass_back.png");
    auto front = GXSprite::spriteWithSpriteFrameName("Glass_front.png");
    _liquid = GXSprite::spriteWithSpriteFrameName("Juice_red.png");
    if (!back || !front || !_liquid) return false;
    _node = GXNode::node();
    _node->setPosition(position);
    setPosition(position);
    _finalPosition = finalPosition;
    _fxBaseIdx = audioIndex;
    if (phoneIdiom()) {
        _scale = 1.2f;
        _scaleX = 0.417f;
        _scaleY = 0.469f;
    }
    back->setScale(_scale);
    front->setScale(_scale);
    _liquid->setScale(kScaleFactor[0] * _scale);
    _liquid->setPosition({kX[0] * _scaleX, kY[0] * _scaleY});
    _liquid->setOpacity(0);
    _node->addChild(back.get(), 0);
    _node->addChild(_liquid.get(), 1);
    _node->addChild(front.get(), 2);
    const CGRect box = back->boundingBox();
    // Without its pictures (the sheet could not be read) the glass is blank: a fingertip's square where it
    // stands is still sipped from and carried to the tub, or the washing up could end only by tilting.
    setSize(box.size.width > 0 && box.size.height > 0 ? box.size : CGSize{kBareGlassSide, kBareGlassSide});
    const CGRect r = CGRectFromString(AssetManager::sharedInstance()->valueForKey("Glass Pour Area Rect", "Common").stringValue());
    hoverTarget()->setHoverFrame(CGRectMake(finalPosition.x - (r.origin.x + r.size.width / 2),
                                            finalPosition.y - (r.origin.y + r.size.height / 2), r.size.width,
                                            r.size.height));
    tap()->setDisabled(true);
    return true;
}

CGRect Glass::tapRect() const { return centredRect(_node->position(), size()); }

void Glass::show() { _node->runAction(GXMoveTo::actionWithDuration(0.5f, _finalPosition).get()); }

void Glass::hoverEnter() {
    if (auto* item = dynamic_cast<DraggableItem*>(hoverTarget()->hoverObject())) updateLiquidFromName(item->name());
    if (_level >= kFullLevel) return;
    GXScheduler::sharedScheduler()->scheduleSelector(gxSelector(&Glass::pourLiquid), this, kPourStepSeconds, false);
    _pouring = true;
}

void Glass::hoverLeave() { stopPouring(); }

void Glass::stopPouring() {
    if (!_pouring) return;
    _pouring = false;
    GXScheduler::sharedScheduler()->unscheduleSelector(gxSelector(&Glass::pourLiquid), this);
}

void Glass::updateLiquidFromName(const std::string& juiceType) {
    if (juiceType == _juiceType) return;
    auto liquid = GXSprite::spriteWithSpriteFrameName("Juice_" + juiceType + ".png");
    if (!liquid) return;
    liquid->setPosition(_liquid->position());
    liquid->setScale(_liquid->scale());
    liquid->setOpacity(_liquid->opacity());
    _node->addChild(liquid.get(), 1);
    _liquid->removeFromParentAndCleanup(true);
    _liquid = liquid;
    _juiceType = juiceType;
}

void Glass::pourLiquid(float) {
    const base::Ref<Glass> keep(this);
    // The level shown is the one before the step: a full glass looks like level 8.
    simulateLiquidLevel(_level);
    _level += 1;
    if (tap()->disabled()) tap()->setDisabled(false);
    if (_level >= kFullLevel) {
        _level = kFullLevel;
        hoverTarget()->setDisabled(true);
        stopPouring();
        base::NotificationCenter::defaultCenter()->postNotificationName(kGlassFullNotification, hoverTarget());
    }
}

void Glass::simulateLiquidLevel(int32_t n) {
    if (n < 0 || n > kFullLevel) return;
    _liquid->stopAllActions();
    _liquid->runAction(GXSpawn::actions({GXFadeTo::actionWithDuration(0.2f, kOpacity[n]).get(),
                                         GXScaleTo::actionWithDuration(0.2f, kScaleFactor[n] * _scale).get(),
                                         GXMoveTo::actionWithDuration(0.2f, {kX[n] * _scaleX, kY[n] * _scaleY}).get()})
                           .get());
}

void Glass::takeSip() {
    // 9 → 6 → 3 → 0; anything else down to the multiple of three below level − 3.
    const int32_t lowered = _level - 3;
    _level = lowered >= 0 ? 3 * (lowered / 3) : 0;
    if (hoverTarget()->disabled()) hoverTarget()->setDisabled(false);
    simulateLiquidLevel(_level);
    AUSimpleAudio::sharedEngine()->playEffect(numbered("slurps%i_0%i.caf", _fxBaseIdx, 1 + gameRandom() % 5));
    if (_level < 1) {
        _level = 0;
        tap()->setDisabled(true);
        // A jug still held over the glass by another hand pours on into it, as the jug still shows.
        if (!hoverTarget()->hoverObject()) stopPouring();
        maybePlayHappySound();
    }
}

void Glass::maybePlayHappySound() {
    if (gameRandom() % 10 > 3) return;
    AUSimpleAudio::sharedEngine()->playEffect(numbered("happy%i_%i.caf", _fxBaseIdx, 1 + gameRandom() % 2));
}

base::Ref<GXNode> Glass::takeNode() {
    stopPouring();
    base::Ref<GXNode> node = _node;
    node->removeFromParentAndCleanup(false);
    return node;
}

// A jug.

base::Ref<JuiceJug> JuiceJug::jugWithPosition(CGPoint position, CGPoint finalPosition, int32_t type) {
    auto jug = create<JuiceJug>();
    if (!jug || !jug->initWithPosition(position, finalPosition, type)) return nullptr;
    return jug;
}

JuiceJug::~JuiceJug() {
    stopObservingGlass();
    std::erase(jugsPouring(), this);
}

bool JuiceJug::initWithPosition(CGPoint position, CGPoint finalPosition, int32_t type) {
    const std::string colour = type == 1 ? "red" : "yellow";
    auto table = GXSprite::spriteWithSpriteFrameName("Jug_table_" + colour + ".png");
    auto lift = GXSprite::spriteWithSpriteFrameName("Jug_lift_" + colour + ".png");
    _pourSprite = GXSprite::spriteWithSpriteFrameName("Jug_pour_" + colour + ".png");
    if (!table || !lift || !_pourSprite) return false;
    _node = GXNode::node();
    _finalPosition = finalPosition;
    if (phoneIdiom()) _scale = 1.2f;
    _draggingItem = DraggableItem::object();
    _draggingItem->setName(colour);
    _draggingItem->setSmallSprite(table);
    _draggingItem->setBigSprite(lift);
    _draggingItem->setHomeNode(_node);
    _draggingItem->setHomePosition(position);
    table->setPosition(position);
    _node->addChild(table.get());
    setPosition(position);
    setSize(table->contentSize());
    updateDragFrameFromPosition();
    return true;
}

void JuiceJug::updateDragFrameFromPosition() {
    dragging()->setDragStartFrame(centredRect(position(), size()));
    dragging()->setDragStartPosition(position());
}

void JuiceJug::show() {
    GXSprite* table = _draggingItem->smallSprite();
    table->runAction(GXSequence::actions({GXMoveTo::actionWithDuration(0.5f, _finalPosition).get(),
                                          GXCallBlock::actionWithBlock([weak = base::Weak<JuiceJug>(this)] {
                                              auto jug = weak.lock();
                                              if (!jug) return;
                                              jug->setPosition(jug->draggingItem()->smallSprite()->position());
                                              jug->updateDragFrameFromPosition();
                                          }).get()})
                         .get());
}

void JuiceJug::hide() {
    GXSprite* table = _draggingItem->smallSprite();
    const float w = GXDirector::sharedDirector()->winSize().width;
    table->runAction(GXMoveBy::actionWithDuration(0.5f, {table->position().x > w / 2 ? w : -w, 0}).get());
    // Still held over a glass as it leaves the table: the pouring ends now, and no glass takes it again.
    dragging()->disallowHover();
    if (dragging()->isHovering()) {
        dragging()->setIsHovering(false);  // the hover's end stops the glass, the sound and the pouring picture
        dragging()->setHoverOnTarget(nullptr);
    }
    stopPouringSound();
}

void JuiceJug::setDragPosition(CGPoint position) {
    _dragPosition = position;
    if (_draggingSprite) _draggingSprite->setPosition(position);
}

void JuiceJug::showInHand(GXSprite* sprite) {
    if (_draggingSprite && _draggingSprite.get() != sprite) _draggingSprite->removeFromParentAndCleanup(true);
    _draggingSprite = base::Ref<GXSprite>(sprite);
    sprite->stopAllActions();
    sprite->setRotation(0);
    sprite->setScale(_scale);
    sprite->setPosition(_dragPosition);
    if (sprite->parent() != _node.get()) {
        sprite->removeFromParentAndCleanup(false);
        _node->addChild(sprite);
    }
}

void JuiceJug::dragStarted() {
    if (GXNode* parent = _node->parent()) {
        parent->reorderChild(_node.get(), kLiftedZ);
        if (GXNode* grand = parent->parent()) grand->reorderChild(parent, kLiftedZ);
    }
    _node->removeChild(_draggingItem->smallSprite(), false);
    showInHand(_draggingItem->bigSprite());
}

void JuiceJug::dragHoverStarted() {
    HoverTarget* target = dragging()->hoverOnTarget();
    if (!target) return;
    stopObservingGlass();
    _pouringInto = base::Ref<HoverTarget>(target);
    // Listen to this glass only, before it can fill.
    _fullObserver = base::NotificationCenter::defaultCenter()->addObserverForName(
        kGlassFullNotification, target, nullptr, [weak = base::Weak<JuiceJug>(this)](base::Notification*) {
            if (auto jug = weak.lock()) jug->glassFull();
        });
    showInHand(_pourSprite.get());
    stopPouringSound();
    _pouringFx = AUSimpleAudio::sharedEngine()->playEffect("pourjuice.caf");
    std::erase(jugsPouring(), this);
    jugsPouring().push_back(this);
    target->setHoverObject(_draggingItem);
}

void JuiceJug::glassFull() {
    // The full glass takes the jug no longer: the hover ends now, as the next move would end it, so that
    // after a sip the jug, even held still over the glass until then, pours again when it moves.
    if (dragging()->isHovering() && dragging()->hoverOnTarget() == _pouringInto.get()) {
        dragging()->setIsHovering(false);  // lifts the jug again and stops its sound
        dragging()->setHoverOnTarget(nullptr);
    }
    if (_draggingSprite == _pourSprite) showInHand(_draggingItem->bigSprite());
    stopPouringSound();
}

void JuiceJug::stopPouringSound() {
    // Once stopped, the id is forgotten: the source may soon play another sound.
    if (_pouringFx != 0) AUSimpleAudio::sharedEngine()->stopEffect(_pouringFx);
    _pouringFx = 0;
}

void JuiceJug::stopObservingGlass() {
    if (_fullObserver) base::NotificationCenter::defaultCenter()->removeObserver(_fullObserver.get());
    _fullObserver = nullptr;
}

void JuiceJug::dragHoverEnded() {
    stopObservingGlass();
    std::erase(jugsPouring(), this);
    if (const base::Ref<HoverTarget> target = std::move(_pouringInto); target && target->hoverObject() == _draggingItem.get()) {
        // Another jug still over the glass pours on into it (in its own colour); else the pouring ends.
        JuiceJug* other = nullptr;
        for (JuiceJug* jug : jugsPouring()) {
            if (jug->_pouringInto == target && !target->disabled()) other = jug;  // a full glass takes none
        }
        target->setHoverObject(other ? base::Ref<base::Object>(other->_draggingItem) : nullptr);
    }
    if (_draggingSprite == _pourSprite) showInHand(_draggingItem->bigSprite());
    stopPouringSound();
}

void JuiceJug::settleOnTable() {
    GXNode* group = _node->parent();
    if (!group) return;
    group->reorderChild(_node.get(), kStandingZ);
    // Another jug still in a hand keeps the group lifted, or it would sink under the lifted cake.
    if (GXArray* items = group->children()) {
        for (base::Object* child : *items) {
            if (child != _node.get() && static_cast<GXNode*>(child)->zOrder() == kLiftedZ) return;
        }
    }
    if (GXNode* grand = group->parent()) grand->reorderChild(group, kStandingZ);
}

void JuiceJug::dragEnded() {
    // It stays where it is let go, but on the screen, within a finger's reach.
    _dragPosition = pointOnScreen(_dragPosition);
    settleOnTable();
    GXSprite* table = _draggingItem->smallSprite();
    table->setPosition(_dragPosition);
    if (!_node->isRunning()) {
        // Let go after the jugs have left the table: nothing shows the setting down, and actions on a
        // node off the scene would wait there for ever.
        if (const base::Ref<GXSprite> inHand = std::move(_draggingSprite)) inHand->removeFromParentAndCleanup(true);
    } else if (const base::Ref<GXSprite> inHand = std::move(_draggingSprite)) {
        inHand->stopAllActions();
        inHand->runAction(
            GXSequence::actions(
                {GXSpawn::actions({GXScaleBy::actionWithDuration(0.2f, 0.9f).get(), easeOutMoveTo(0.2f, _dragPosition).get(),
                                   GXRotateTo::actionWithDuration(0.2f, 10).get()})
                     .get(),
                 GXCallBlock::actionWithBlock([node = _node, table = base::Ref<GXSprite>(table), inHand] {
                     if (!table->parent()) node->addChild(table.get());
                     inHand->removeFromParentAndCleanup(true);
                 }).get()})
                .get());
    } else if (!table->parent()) {
        _node->addChild(table);
    }
    setPosition(_dragPosition);
    updateDragFrameFromPosition();
}

// The glasses and jugs.

bool TableItems::init() {
    _node = GXNode::node();
    return true;
}

void TableItems::show() {
    // What an earlier round left (played again without washing up) goes first.
    hide();
    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    addSpriteFramesWithFileUniversal(cache, "Glasses.plist");
    addSpriteFramesWithFileUniversal(cache, "Jugs.plist");
    AssetManager* assets = AssetManager::sharedInstance();
    const base::Value glassesFrom = assets->glassPositionsInitial(), glassesTo = assets->glassPositionsFinal();
    const base::Value jugsFrom = assets->jugPositionsInitial(), jugsTo = assets->jugPositionsFinal();
    auto objects = GameObjectDictionary::dictionaryWithCapacity(glassesFrom.size() + jugsFrom.size());
    for (size_t i = 0; i < glassesFrom.size(); ++i) {
        auto glass = Glass::glassWithPosition(pointAt(glassesFrom, i), pointAt(glassesTo, i), static_cast<int32_t>(i + 1));
        if (!glass) continue;
        _node->addChild(glass->node());
        _glasses.push_back(glass);
        objects->setObject(glass, numberedKey(kGlassKey, _glasses.size()));
    }
    for (size_t i = 0; i < jugsFrom.size(); ++i) {
        auto jug = JuiceJug::jugWithPosition(pointAt(jugsFrom, i), pointAt(jugsTo, i), static_cast<int32_t>(i));
        if (!jug) continue;
        _node->addChild(jug->node());
        _jugs.push_back(jug);
        objects->setObject(jug, numberedKey(kJugKey, _jugs.size()));
    }
    postAddGameObjects(objects.get());
    for (const auto& glass : _glasses) glass->show();
    for (const auto& jug : _jugs) jug->show();
}

void TableItems::hideJugs() {
    for (const auto& jug : _jugs) jug->hide();
    performBlockAfterDelay(
        [weak = base::Weak<TableItems>(this), jugs = _jugs] {
            const auto items = weak.lock();
            // Shown again meanwhile: the jugs are new ones, and stay.
            if (items && items->_jugs == jugs) items->cleanupJugs();
        },
        0.5);
}

void TableItems::cleanupJugs() {
    if (_jugs.empty()) return;
    std::vector<std::string> keys;
    for (size_t i = 1; i <= _jugs.size(); ++i) keys.push_back(numberedKey(kJugKey, i));
    postRemoveGameObjects(std::move(keys));
    for (const auto& jug : _jugs) jug->node()->removeFromParentAndCleanup(true);
    _jugs.clear();
    // A jug still in a hand lifted the group; off the table, its setting down can no longer settle it.
    if (GXNode* parent = _node->parent()) parent->reorderChild(_node.get(), kStandingZ);
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), "Jugs.plist");
}

void TableItems::cleanup() {
    cleanupJugs();
    if (_glasses.empty()) return;
    std::vector<std::string> keys;
    for (size_t i = 1; i <= _glasses.size(); ++i) keys.push_back(numberedKey(kGlassKey, i));
    postRemoveGameObjects(std::move(keys));
    _glasses.clear();
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), "Glasses.plist");
}

void TableItems::hide() {
    cleanup();
    _node->removeAllChildrenWithCleanup(true);
}
