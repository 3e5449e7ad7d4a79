/*
 * Runs the panel shown at the end of a round, from loading its sheet to dropping it.
 * showWithHomePhase() stores the two phases, has initMenu() build the panel off screen, then dims
 * the table and slides the panel in. A press posts the chosen phase but doesn't hide anything;
 * that is left to hide(). Panel and dimming are found by tag, and hide() clears the tags at once,
 * so an old panel can slide out while a new one is already up.
 */
#include "game/scenes/RestartWidget.h"

#include "audio/AUSimpleAudio.h"
#include "engine-extras/menus/GXMenu.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXEaseSine.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/assets/PositionHelper.h"
#include "game/scenes/BareButton.h"
#include "game/scenes/ButtonPress.h"
#include "game/objects/GameNotifications.h"
#include "game/support/UniversalResources.h"

namespace {

constexpr const char* kSheet = "Restart.plist";
constexpr const char* kButtonSound = "button_press.caf";

base::Ref<GXMenuItemSprite> button(const char* frame, const char* pressedFrame, const char* position,
                                   RestartWidget* target, void (RestartWidget::*action)(base::Object*)) {
    auto normal = GXSprite::spriteWithSpriteFrameName(frame);
    auto pressed = GXSprite::spriteWithSpriteFrameName(pressedFrame);
    auto item = GXMenuItemSprite::itemWithNormalSprite(normal.get(), pressed.get(), target, gxSelector(action));
    // A button whose frames are missing can still be pressed.
    keepBareButtonPressable(item.get());
    // The menu sits at the panel's origin, so this position is within the panel and the button
    // slides along with it.
    item->setPosition(AssetManager::sharedInstance()->pointForKey(position, "Common"));
    return item;
}

}  // namespace

bool RestartWidget::init() {
    if (!ShopGameObject::init()) return false;
    // Made once and kept between showings; panels and dimmings come and go beneath it.
    _node = GXNode::node();
    return _node != nullptr;
}

// Fetches the texture only; initMenu() still has to add the frames.
void RestartWidget::loadSheetAhead() { loadTextureOfSheetAsyncUniversal(GXTextureCache::sharedTextureCache(), kSheet); }

void RestartWidget::initMenu() {
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);
    AUSimpleAudio::sharedEngine()->preloadEffect(kButtonSound);

    base::Ref<GXNode> panel = GXSprite::spriteWithSpriteFrameName("RestartMenuBackground.png");
    if (!panel) panel = GXNode::node();  // the buttons still work without the picture
    const CGSize window = GXDirector::sharedDirector()->winSize();
    panel->setPosition(CGPoint{-10 - panel->contentSize().width, 50 + window.height / 2});
    panel->setAnchorPoint(CGPoint{0, 0.5f});
    _node->addChild(panel.get(), 1, kPanelTag);

    auto home = button("RestartMenuHouse.png", "RestartMenuHouseDown.png", "Home Button Position", this,
                       &RestartWidget::goToHomeScreen);
    auto again = button("RestartMenyReplayButton.png", "RestartMenyReplayButtonDown.png", "Replay Button Position",
                        this, &RestartWidget::playAgain);
    auto menu = GXMenu::menuWithItems({home.get(), again.get()});
    menu->setAnchorPoint(CGPointZero);
    menu->setPosition(CGPointZero);
    panel->addChild(menu.get());
}

void RestartWidget::showWithHomePhase(VDGamePhase* homePhase, VDGamePhase* restartPhase) {
    _homePhase = homePhase;
    _restartPhase = restartPhase;
    // Has to come before the tag lookup below, which relies on the panel being there.
    initMenu();

    // Starts fully transparent and fades to 150 of 255; at order 0 it lies beneath the panel,
    // which has order 1.
    auto dimming = GXLayerColor::layerWithColor(gxColor4B{0, 0, 0, 0});
    _node->addChild(dimming.get(), 0, kDimmingTag);
    dimming->runAction(GXFadeTo::actionWithDuration(0.5f, 150).get());

    GXNode* panel = _node->getChildByTag(kPanelTag);
    const float y = panel->position().y;
    // A notched screen held landscape has its sensor housing at the left edge: the panel comes in to the
    // safe area's edge (the upright top inset) instead, which keeps its buttons clear of the housing.
    const float edge = PositionHelper::safeAreaInsets().top;
    // At rest 1.75 s after showing: 1 s wait, 0.5 s in, 0.25 s back. With no inset x goes to 0 and
    // then -30; with an inset of 44 it goes to 44 and then 14.
    panel->runAction(
        GXSequence::actions(
            {GXDelayTime::actionWithDuration(1.0f).get(),
             GXEaseSineOut::actionWithAction(GXMoveTo::actionWithDuration(0.5f, CGPoint{edge, y}).get()).get(),
             GXEaseSineIn::actionWithAction(GXMoveTo::actionWithDuration(0.25f, CGPoint{edge - 30, y}).get()).get()})
            .get());
}

void RestartWidget::hide() {
    if (GXNode* dimming = _node->getChildByTag(kDimmingTag)) {
        // Untagged at once, so that a widget shown again meanwhile keeps its own.
        dimming->setTag(kGXNodeTagInvalid);
        // The layer is removed by the action's own last step, after the 0.5 s fade, through the
        // node handed to the block and not through the tag, which is already cleared.
        dimming->runAction(GXSequence::actions({GXFadeTo::actionWithDuration(0.5f, 0).get(),
                                                GXCallBlockN::actionWithBlock([](GXNode* node) {
                                                    node->removeFromParentAndCleanup(true);
                                                }).get()})
                               .get());
    }
    GXNode* panel = _node->getChildByTag(kPanelTag);
    // Nothing shown, or already hiding: a second call ends here, so the clean-up isn't started
    // twice.
    if (!panel) return;
    panel->setTag(kGXNodeTagInvalid);
    // Pressed while still sliding in: what is left of that slide must not pull it back.
    panel->stopAllActions();
    // The same off-screen x that initMenu() starts from, at the panel's present height.
    const CGPoint out{-10 - panel->contentSize().width, panel->position().y};
    // The block holds a reference to the widget, so the widget stays alive for the clean-up at the
    // end of the 1 s slide even if its owner lets go of it earlier.
    panel->runAction(
        GXSequence::actions({GXEaseSineIn::actionWithAction(GXMoveTo::actionWithDuration(1.0f, out).get()).get(),
                             GXCallBlockN::actionWithBlock([self = base::Ref<RestartWidget>(this)](GXNode* node) {
                                 node->removeAllChildrenWithCleanup(true);
                                 node->removeFromParentAndCleanup(true);
                                 // Shown again meanwhile: the new panel keeps its phases, sheet and sound.
                                 if (!self->_node->getChildByTag(kPanelTag)) self->cleanup();
                             }).get()})
            .get());
}

void RestartWidget::pressed(base::Object* sender) {
    // Comes first, so that after one button is pressed the other can't request a second phase.
    disableMenuItemsBeside(sender);
    AUSimpleAudio::sharedEngine()->playEffect(kButtonSound);
}

void RestartWidget::goToHomeScreen(base::Object* sender) {
    // The buttons are disabled before the phase is posted, so whatever answers the request finds
    // them already off.
    pressed(sender);
    transitionToPhase(_homePhase.get());
}

void RestartWidget::playAgain(base::Object* sender) {
    pressed(sender);
    transitionToPhase(_restartPhase.get());
}

void RestartWidget::transitionToPhase(VDGamePhase* phase) { postSwitchToNewPhase(phase); }

void RestartWidget::cleanup() {
    // Releases the widget's references; homePhase() and restartPhase() return null until the next
    // showing.
    _homePhase = nullptr;
    _restartPhase = nullptr;
    // initMenu() loads frames, texture and sound anew, so the widget can be shown again after
    // this.
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);
    removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), kSheet);
    // The start screen plays the same sound file and preloads it again when it enters.
    AUSimpleAudio::sharedEngine()->unloadEffect(kButtonSound);
}
