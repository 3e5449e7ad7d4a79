/*
 * Moves two kinds of table props between an off point and an on point, a popper that bursts at a
 * tap and a themed table picture. In both, a plain node does the sliding and the picture is a
 * child sprite, so a popper's burst runs apart from its slide. Poppers load their sheets when made
 * and share them through the global caches until releaseSheets, whereas Decorations loads its
 * sheet in show and drops the frames in cleanup. Decorations must have been shown before hide has
 * a picture to take away.
 */
#include "game/party/Poppers.h"

#include <string>
#include <vector>

#include "audio/AUSimpleAudio.h"
#include "engine/actions/GXAnimate.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXGlobals.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/party/PartySupport.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/NumberedAnimations.h"
#include "game/support/UniversalResources.h"
#include "host/DeviceProfile.h"

namespace {

constexpr const char* kPopSound = "darir_popper.caf";

bool isRetinaTablet() {
    return gxContentScaleFactor() == 2.0f && host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Pad;
}

// Built from the theme current at each call, not the one current when the decorations were made.
std::string themeGiftSheet() { return AssetManager::sharedInstance()->currentTheme() + "/Gift.plist"; }

}  // namespace

base::Ref<DarirPopper> DarirPopper::popperWithRotation(float rotation, CGPoint off, CGPoint on, CGRect tapRect) {
    auto popper = create<DarirPopper>();
    if (!popper || !popper->initWithRotation(rotation, off, on, tapRect)) return nullptr;
    return popper;
}

// Loading ahead, making a popper and releasing all go through this one list, so what is released
// matches what was loaded as long as the device stays the same. A tablet at any scale other than 2
// takes the single sheet.
std::vector<const char*> DarirPopper::sheets() {
    if (isRetinaTablet()) return {"Darir_Poppers1.plist", "Darir_Poppers2.plist"};
    return {"Darir_Poppers.plist"};
}

void DarirPopper::loadSheetsAhead() {
    for (const char* sheet : sheets()) loadTextureOfSheetAsyncUniversal(GXTextureCache::sharedTextureCache(), sheet);
}

// Frames and textures live in separate caches, so each sheet has to be taken out of both.
void DarirPopper::releaseSheets() {
    for (const char* sheet : sheets()) {
        removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), sheet);
        removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), sheet);
    }
}

bool DarirPopper::initWithRotation(float rotation, CGPoint off, CGPoint on, CGRect tapRect) {
    _offPosition = off;
    _onPosition = on;
    _tapRect = tapRect;
    _node = GXNode::node();
    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    // The retina tablet's frames come in two sheets; both are loaded before any frame is looked up.
    for (const char* sheet : sheets()) addSpriteFramesWithFileUniversal(cache, sheet);
    std::vector<std::string> names;
    // Frame files count from 1: popper_00001.png to popper_00039.png.
    for (int i = 1; i <= kFrames; ++i) names.push_back(numberedKey("popper_%05d.png", static_cast<size_t>(i)));
    _popAnimation = GXAnimation::animationWithSpriteFrames(spriteFramesFromCache(names, cache), 0.05f);

    base::Ref<GXSprite> sprite = GXSprite::spriteWithSpriteFrameName(names.front());
    // A blank sprite stands in for a missing first frame, so the set-up below and the lookup by
    // tag in tapped still find a child.
    if (!sprite) sprite = base::make<GXSprite>();
    // The rotation turns about this anchor, a quarter of the way up the picture.
    sprite->setAnchorPoint(CGPoint{0.5f, 0.25f});
    sprite->setRotation(rotation);
    _node->addChild(sprite.get(), sprite->zOrder(), kSpriteTag);
    _node->setPosition(off);
    return true;
}

void DarirPopper::show() { _node->runAction(GXMoveTo::actionWithDuration(0.4f, _onPosition).get()); }

void DarirPopper::hide() {
    _node->runAction(GXMoveTo::actionWithDuration(0.4f, _offPosition).get());
    AUSimpleAudio::sharedEngine()->unloadEffect(kPopSound);
}

void DarirPopper::tapped() {
    if (_popped) return;
    // Set before the checks below, so the first tap uses the popper up even if no burst can start.
    _popped = true;
    GXNode* sprite = _node->getChildByTag(kSpriteTag);
    if (!sprite || sprite->numberOfRunningActions() > 0) return;
    if (auto burst = GXAnimate::actionWithAnimation(_popAnimation.get())) sprite->runAction(burst.get());
    // At 0.05 s a frame, 0.8 s is 16 frames into the burst. The block captures nothing of the
    // popper, so the pop sounds even if the popper is gone by then.
    performBlockAfterDelay([] { AUSimpleAudio::sharedEngine()->playEffect(kPopSound); }, 0.8);
}

base::Ref<Decorations> Decorations::decorationsWithStartPosition(CGPoint start, CGPoint final) {
    auto decorations = create<Decorations>();
    if (!decorations) return nullptr;
    decorations->_node = GXNode::node();
    decorations->_node->setPosition(start);
    // The object's own position stays at the start while the node slides; hide reads it as the
    // point to return to.
    decorations->setPosition(start);
    decorations->_finalPosition = final;
    return decorations;
}

void Decorations::show() {
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), themeGiftSheet());
    if (auto decor = GXSprite::spriteWithSpriteFrameName("Table_decor.png")) _node->addChild(decor.get());
    _node->runAction(GXMoveTo::actionWithDuration(0.5f, _finalPosition).get());
}

void Decorations::hide() {
    // The block's strong reference keeps this object for cleanup if its owner lets go during the
    // slide.
    const base::Ref<Decorations> self(this);
    _node->runAction(GXSequence::actions({GXMoveTo::actionWithDuration(0.5f, position()).get(),
                                          GXCallBlock::actionWithBlock([self] { self->cleanup(); }).get()})
                         .get());
}

// Empties the node but leaves it in its parent, so a later show can fill it and slide it again.
void Decorations::cleanup() {
    _node->removeAllChildrenWithCleanup(false);
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), themeGiftSheet());
}
