/*
 * Runs the play scene from a cast: entering turns the recipes into live objects and phases, and
 * leaving drops them, so the layer can be entered again. Later, objects come and go through
 * notifications; phase changes arrive that way too and pass through one queue, so they don't nest.
 * Routing of a new touch tries drags, then taps, then the installed receiver. Objects removed
 * while holding a touch move to a second list that routing also searches. Hooks run inside these
 * calls may change this state, so the touch methods work on snapshots and held references.
 */
#include "game/play/GameplayLayer.h"

#include <algorithm>

#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXNode.h"
#include "game/objects/Dragging.h"
#include "game/objects/Tap.h"
#include "game/support/UniversalResources.h"

base::Ref<GXScene> GameplayLayer::scene() { return sceneWithCast(GameplayCast::party()); }

base::Ref<GXScene> GameplayLayer::sceneWithCast(GameplayCast cast) {
    auto scene = GXScene::node();
    auto layer = layerWithCast(std::move(cast));
    // The layer is null when its init failed; the caller then gets null instead of an empty scene.
    if (!scene || !layer) return nullptr;
    scene->addChild(layer);
    return scene;
}

base::Ref<GameplayLayer> GameplayLayer::layerWithCast(GameplayCast cast) {
    auto layer = base::make<GameplayLayer>();
    // Kept for the layer's whole life, as onEnter reads the recipes without using them up.
    layer->_cast = std::move(cast);
    if (!layer->init()) return nullptr;
    return layer;
}

GameplayLayer::~GameplayLayer() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

bool GameplayLayer::init() {
    if (!GXLayer::init()) return false;
    loadSpriteSheets();
    return true;
}

void GameplayLayer::loadSpriteSheets() {
    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    for (const char* sheet : {"Tray.plist", "Candlelight.plist", "Shadows.plist", "TrayGifts.plist", "Dragon/Gift.plist",
                              "Panda/Gift.plist", "Rainbow/Gift.plist", "Mask.plist", "Background.plist",
                              "Cloth_rolls.plist", "Glasses.plist", "Jugs.plist"}) {
        addSpriteFramesWithFileUniversal(cache, sheet);
    }
}

void GameplayLayer::onEnter() {
    GXLayer::onEnter();
    auto* center = base::NotificationCenter::defaultCenter();
    _gameObjects = GameObjectDictionary::dictionaryWithCapacity(10);
    // Heard from before the first recipe runs, so an object may post further objects while it is
    // being made. The dictionary has to exist by then, because addGameObjects ignores the post
    // without one.
    center->addObserver(this, &GameplayLayer::addGameObjects, kAddGameObjectsNotification, nullptr);
    center->addObserver(this, &GameplayLayer::removeGameObjects, kRemoveGameObjectsNotification, nullptr);
    for (const GameplayCast::Object& recipe : _cast.objects) {
        auto object = recipe.make();
        if (!object) continue;
        // An object without a node is still registered below. Nodes are also listed apart from the
        // objects, since an object may have left the dictionary by the time onExit has to detach
        // its node.
        if (GXNode* node = object->node()) {
            addChild(node, recipe.z);
            _castNodes.emplace_back(node);
        }
        _gameObjects->setObject(object, recipe.key);
    }
    _gamePhases.clear();
    for (const GameplayCast::Phase& recipe : _cast.phases) {
        if (auto phase = recipe.make(this)) _gamePhases[recipe.key] = phase;
    }
    // Phase switches are heard only once all objects and phases are made, and the first phase is
    // entered last, so its enter hook can look up the whole cast by key.
    center->addObserver(this, &GameplayLayer::changePhaseNotification, kSwitchToNewPhaseNotification, nullptr);
    transitionToPhase(phaseNamed(_cast.firstPhase));
    // Priority 0 with swallowing on: a touch claimed here does not reach delegates behind, such as
    // one at priority 1.
    GXDirector::sharedDirector()->touchDispatcher()->addTargetedDelegate(this, 0, true);
}

void GameplayLayer::onExit() {
    GXLayer::onExit();
    // Entering again builds fresh objects: their old nodes must not stay behind.
    for (const auto& node : _castNodes) node->removeFromParentAndCleanup(true);
    _castNodes.clear();
    GXDirector::sharedDirector()->touchDispatcher()->removeDelegate(this);
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    _gamePhases.clear();
    _gameObjects = nullptr;
    _departed.clear();
    _pendingPhases.clear();
    _currentPhase = nullptr;
    _touchDelegate = nullptr;
}

void GameplayLayer::transitionToPhase(VDGamePhase* phase) {
    if (!phase) return;
    _pendingPhases.emplace_back(phase);
    if (_changingPhase) return;  // a hook asked: after the change under way
    _changingPhase = true;
    // A hook may drop the last outside reference to the layer; this one keeps the members valid
    // until the loop ends.
    const base::Ref<GameplayLayer> keep(this);
    while (!_pendingPhases.empty()) {
        const base::Ref<VDGamePhase> next = std::move(_pendingPhases.front());
        _pendingPhases.pop_front();
        // Compared when the request's turn comes, not when it was posted. Going from A to B, if
        // A's exit hook asks for B again and B's enter hook asks for C, the queue holds B, C: B is
        // current by then and skipped, and C is entered from B.
        if (next == _currentPhase) continue;
        // The old phase stays current while both hooks run.
        const base::Ref<VDGamePhase> previous = _currentPhase;
        if (previous) previous->phaseWillExitToPhase(next.get());
        // Raised before the enter hook, so the hook sees a count that includes this entry.
        next->_entries += 1;
        next->phaseWillEnterFromPhase(previous.get());
        _currentPhase = next;
    }
    _changingPhase = false;
}

VDGameObject* GameplayLayer::objectNamed(std::string_view key) const {
    return _gameObjects ? _gameObjects->objectForKey(key) : nullptr;
}

VDGamePhase* GameplayLayer::phaseNamed(std::string_view key) const {
    // std::less<> on the map lets a string_view be looked up without building a std::string.
    const auto it = _gamePhases.find(key);
    return it == _gamePhases.end() ? nullptr : it->second.get();
}

void GameplayLayer::passTouchEventsTo(base::Object* receiver) { _touchDelegate = base::Ref<base::Object>(receiver); }

void GameplayLayer::stopPassingTouchEvents() { _touchDelegate = nullptr; }

// Registers objects only: unlike those of the cast, their nodes are neither added to the layer
// here nor detached in onExit. Any other payload is ignored.
void GameplayLayer::addGameObjects(base::Notification* notification) {
    const auto* objects = dynamic_cast<const GameObjectDictionary*>(notification->object());
    if (!objects || !_gameObjects) return;
    for (const std::string& key : objects->keys()) {
        _gameObjects->setObject(base::Ref<VDGameObject>(objects->objectForKey(key)), key);
    }
}

void GameplayLayer::removeGameObjects(base::Notification* notification) {
    if (!_gameObjects) return;
    std::vector<std::string> keys;
    if (const auto* list = dynamic_cast<const GameObjectKeys*>(notification->object())) {
        // The keys are copied first, so removing entries can't disturb the list being walked, even
        // if the payload were the layer's own dictionary.
        keys = list->keys;
    } else if (const auto* objects = dynamic_cast<const GameObjectDictionary*>(notification->object())) {
        keys = objects->keys();
    }
    for (const std::string& key : keys) {
        VDGameObject* object = _gameObjects->objectForKey(key);
        if (!object) continue;
        const Dragging* drag = object->dragging();
        const Tap* tap = object->tap();
        // Must come before the removal, which may release the last other reference. An object
        // carried by a finger thus stays reachable, and finishTouch can still end its drag.
        if ((drag && drag->isDragging()) || (tap && tap->isTapping())) _departed.emplace_back(object);
        _gameObjects->removeObjectForKey(key);
    }
}

void GameplayLayer::changePhaseNotification(base::Notification* notification) {
    transitionToPhase(dynamic_cast<VDGamePhase*>(notification->object()));
}

std::vector<base::Ref<VDGameObject>> GameplayLayer::touchableObjects() const {
    std::vector<base::Ref<VDGameObject>> objects;
    if (_gameObjects) {
        for (const std::string& key : _gameObjects->reverseKeys()) objects.emplace_back(_gameObjects->objectForKey(key));
    }
    // With tray, plate and gift added in that order and a cover departed, the result is gift,
    // plate, tray, cover.
    objects.insert(objects.end(), _departed.rbegin(), _departed.rend());
    return objects;
}

void GameplayLayer::forgetDepartedObjects() {
    std::erase_if(_departed, [](const base::Ref<VDGameObject>& object) {
        const Dragging* drag = object->dragging();
        const Tap* tap = object->tap();
        // One busy component is enough to stay, so ending one touch doesn't drop an object that
        // another touch still holds.
        return !(drag && drag->isDragging()) && !(tap && tap->isTapping());
    });
}

GXTouchOneByOneDelegate* GameplayLayer::touchReceiver(int32_t methodBit) const {
    auto* receiver = dynamic_cast<GXTouchOneByOneDelegate*>(_touchDelegate.get());
    // The began method is asked of any receiver; the others are optional and sent only if the
    // receiver reports their bit. With a null result the event is dropped.
    return receiver && (methodBit == kGXTouchSelectorBeganBit || (receiver->implementedTouchMethods() & methodBit))
               ? receiver
               : nullptr;
}

bool GameplayLayer::gxTouchBegan(host::Touch* touch, host::TouchEvent* event) {
    const base::Ref<GameplayLayer> keep(this);
    // A snapshot: the hooks a claim runs may add and remove objects.
    const auto objects = touchableObjects();
    // Two full passes, so a drag on an old object beats a tap on a newer one lying over it.
    for (const auto& object : objects) {
        if (Dragging* drag = object->dragging(); drag && drag->startDragWithTouch(touch)) return true;
    }
    for (const auto& object : objects) {
        if (Tap* tap = object->tap(); tap && tap->startTapWithTouch(touch)) return true;
    }
    // Held because the receiver may call stopPassingTouchEvents from its own handler, which lets
    // go of the layer's reference.
    const base::Ref<base::Object> receiverObject = _touchDelegate;
    GXTouchOneByOneDelegate* receiver = touchReceiver(kGXTouchSelectorBeganBit);
    return receiver && receiver->gxTouchBegan(touch, event);
}

void GameplayLayer::gxTouchMoved(host::Touch* touch, host::TouchEvent* event) {
    const base::Ref<GameplayLayer> keep(this);
    for (const auto& object : touchableObjects()) {
        if (Dragging* drag = object->dragging(); drag && drag->didClaimTouch(touch)) {
            drag->continueDragWithTouch(touch);
            return;
        }
    }
    // Taps get no moves: a touch a tap holds goes on to the receiver too.
    const base::Ref<base::Object> receiverObject = _touchDelegate;
    if (GXTouchOneByOneDelegate* receiver = touchReceiver(kGXTouchSelectorMovedBit)) receiver->gxTouchMoved(touch, event);
}

bool GameplayLayer::finishTouch(host::Touch* touch, bool cancelled) {
    for (const auto& object : touchableObjects()) {
        if (Dragging* drag = object->dragging(); drag && drag->didClaimTouch(touch)) {
            cancelled ? drag->cancelDragWithTouch(touch) : drag->endDragWithTouch(touch);
            // Returns at once, as the ending may have run a phase change that emptied the table.
            // The snapshot keeps the object alive until its call is over, even if that change
            // removed it.
            return true;
        }
        if (Tap* tap = object->tap(); tap && tap->didClaimTouch(touch)) {
            cancelled ? tap->cancelTapWithTouch(touch) : tap->endTapWithTouch(touch);
            return true;
        }
    }
    return false;
}

void GameplayLayer::gxTouchEnded(host::Touch* touch, host::TouchEvent* event) {
    const base::Ref<GameplayLayer> keep(this);
    if (finishTouch(touch, false)) {
        // Only after the ending: until then the departed object still counts as dragging or
        // tapping and would be kept.
        forgetDepartedObjects();
        return;
    }
    const base::Ref<base::Object> receiverObject = _touchDelegate;
    if (GXTouchOneByOneDelegate* receiver = touchReceiver(kGXTouchSelectorEndedBit)) receiver->gxTouchEnded(touch, event);
}

void GameplayLayer::gxTouchCancelled(host::Touch* touch, host::TouchEvent* event) {
    const base::Ref<GameplayLayer> keep(this);
    // Same path as an ended touch, but the claiming drag or tap is told to cancel, not to finish.
    if (finishTouch(touch, true)) {
        forgetDepartedObjects();
        return;
    }
    const base::Ref<base::Object> receiverObject = _touchDelegate;
    if (GXTouchOneByOneDelegate* receiver = touchReceiver(kGXTouchSelectorCancelledBit)) {
        receiver->gxTouchCancelled(touch, event);
    }
}
