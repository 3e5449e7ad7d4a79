/*
 * Carries one cake through a round by moving its sprite between parents. show puts a plate into a
 * fresh container, droppedObject pulls the arriving sprite out of its old parent into that
 * container, hideCake fades it away and unloads its pictures, and takeContainer detaches the
 * container for the caller. Inside the container plate and cake are told apart by tag, with the
 * cake at z 15 over the plate at z 10.
 */
#include "game/party/CakeSpot.h"

#include "audio/AUSimpleAudio.h"
#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/party/CakeChoice.h"
#include "game/party/PartySupport.h"
#include "game/support/UniversalResources.h"

namespace {

constexpr const char* kLandingSound = "cake_out.caf";

}  // namespace

bool CakeSpot::init() {
    if (!DarirGameObject::init()) return false;
    AssetManager* assets = AssetManager::sharedInstance();
    const CGPoint position = assets->cakePosition();
    _node = GXNode::node();
    _node->setPosition(position);
    setPosition(position);
    const CGSize size = commonSize("Cake Spot Drop Area Size");
    dragging()->setDropHighlight(std::string());
    dropTarget()->setDropFrame(centredRect(position, size));
    return true;
}

void CakeSpot::show() {
    // A plate still standing from an earlier round (never handed over for washing) goes first.
    if (_container && _container->parent() == _node.get()) _container->removeFromParentAndCleanup(true);
    // A new container rather than the old one refilled: after takeContainer the old one may still
    // be in the caller's hands.
    _container = GXNode::node();
    _node->addChild(_container.get());
    if (auto plate = GXSprite::spriteWithSpriteFrameName("Cake_plate.png")) {
        _container->addChild(plate.get(), 10, kPlateTag);
    }
}

void CakeSpot::hide() {
    // Only the contents go; the emptied container stays where it is until the next show replaces
    // it.
    if (_container) _container->removeAllChildrenWithCleanup(true);
}

void CakeSpot::droppedObject(base::Object* object) {
    auto* sprite = dynamic_cast<GXSprite*>(object);
    if (!sprite) return;
    // Holding the sprite first keeps it alive when its old parent lets go of it below.
    _draggingSprite = base::Ref<GXSprite>(sprite);
    if (GXNode* parent = sprite->parent()) {
        // Goes through world coordinates while the old parent is still known. With the spot at
        // (500, 300) and nothing scaled, a sprite seen at (520, 340) gets (20, 40) and then glides
        // to (0, 0).
        sprite->setPosition(_node->convertToNodeSpace(parent->convertToWorldSpace(sprite->position())));
    }
    sprite->removeFromParentAndCleanup(false);
    if (!_container) show();  // a cake dropped before the plates were shown still lands on a plate
    _container->addChild(sprite, 15, kCakeTag);
    // Whatever still ran from the carrying would pull against the move and scaling started next.
    sprite->stopAllActions();
    sprite->runAction(
        GXSpawn::actions({easeOutMoveTo(0.1f, CGPointZero).get(),
                          GXScaleTo::actionWithDuration(0.1f, 1.0f).get()})
            .get());
    setDropShadow(nullptr);
    AUSimpleAudio::sharedEngine()->playEffect(kLandingSound);
}

void CakeSpot::dropHighlight(const DropHighlight& highlight) {
    setDropShadow(highlight ? GXSprite::spriteWithSpriteFrameName(*highlight) : nullptr);
}

void CakeSpot::setDropShadow(base::Ref<GXSprite> shadow) {
    replaceDropShadow(_node.get(), _dropShadow, std::move(shadow), 5);
}

void CakeSpot::setDragPosition(CGPoint position) {
    _dragPosition = position;
    if (_draggingSprite) _draggingSprite->setPosition(_node->convertToNodeSpace(position));
}

void CakeSpot::hideCake() {
    if (GXNode* cake = _container ? _container->getChildByTag(kCakeTag) : nullptr) {
        cake->runAction(GXSequence::actions({GXSpawn::actions({GXScaleTo::actionWithDuration(0.2f, 1.1f).get(),
                                                               GXFadeTo::actionWithDuration(0.2f, 0).get()})
                                                 .get(),
                                             GXCallBlockN::actionWithBlock([](GXNode* node) {
                                                 node->removeFromParentAndCleanup(true);
                                             }).get()})
                            .get());
    }
    // Nothing else keeps the cake, so that the texture dropped below goes with it, not at the next drop.
    _draggingSprite = nullptr;
    dropTarget()->setDroppedObject(nullptr);
    // The path follows the theme current at this moment, so the theme must not change between
    // loading the cake and this call.
    const std::string sheet = AssetManager::sharedInstance()->currentTheme() + "/Cake.plist";
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), sheet);
    removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), sheet);
    AUSimpleAudio::sharedEngine()->unloadEffect(kLandingSound);
}

base::Ref<GXNode> CakeSpot::takeContainer() {
    // _container keeps pointing at the node handed over. show relies on its parent check to leave
    // that node alone, since its parent is no longer _node.
    base::Ref<GXNode> container = _container;
    if (container) container->removeFromParentAndCleanup(false);
    return container;
}
