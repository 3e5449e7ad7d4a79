/*
 * Builds the start screen and takes it apart on the way to the loading scene. init() loads the
 * sheet and makes the play button; onEnter() puts that button in a menu, starts its pulse and
 * registers the promo service's pause and resume handlers. Pressing play removes those handlers at
 * once and, 0.3 s later, drops the screen's frames and textures and replaces the scene. The static
 * picture functions work on the shared texture cache and need no layer, so the pictures can be
 * fetched before the screen is made.
 */
#include "game/scenes/MainMenuLayer.h"

#include <memory>
#include <utility>

#include "audio/AUSimpleAudio.h"
#include "base/thread/Thread.h"
#include "base/value/UserDefaults.h"
#include "engine-extras/menus/GXMenu.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine-extras/transitions/GXTransitionCrossFade.h"
#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/assets/PositionHelper.h"
#include "game/scenes/BareButton.h"
#include "game/scenes/ButtonPress.h"
#include "game/scenes/LoadingLayer.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/RetinaNames.h"
#include "game/support/UniversalResources.h"
#include "host/DeviceProfile.h"
#include "xpromo/SproutKitService.h"
#include "xpromo/VDParentalLock.h"
#include "xpromo/VDTally.h"

namespace {

constexpr const char* kSheet = "Start.plist";
constexpr const char* kButtonSound = "button_press.caf";
// The maker's page for parents about this game, on the cross-promotion server: the library's script
// bridge answers only pages from there.
std::string parentsPage() {
    const base::URL server = SproutKitService::serverURL();
    // The leading slash replaces the server's own path: with a server ending in /api/, the page is
    // /parents/birthday-party/ on that host, not something below /api/. If no URL can be formed,
    // the server's own address is returned.
    return base::URL::fromString("/parents/birthday-party/", server).value_or(server).absoluteString();
}

bool soundEnabled() { return base::UserDefaults::standardUserDefaults()->boolForKey("sound_enabled"); }

// Both outcomes of the parents' lock go out under one event name; only "unlocks" tells them apart.
void trackLockScreen(bool unlocked) {
    VDTally::trackEvent("Lock Screen - Impression",
                        base::Value::dictionary({{"unlocks", unlocked ? "yes" : "no"}, {"context", "for parents"}}));
}

}  // namespace

base::Ref<GXScene> MainMenuLayer::scene() {
    auto scene = GXScene::node();
    // When init() fails, node() gives null and the caller still gets a scene, only an empty one.
    if (auto layer = node()) scene->addChild(layer.get());
    return scene;
}

base::Ref<MainMenuLayer> MainMenuLayer::node() {
    auto layer = base::make<MainMenuLayer>();
    if (!layer->init()) return nullptr;
    return layer;
}

// Covers a screen that goes away without play being pressed; after playGame() this repeats a
// removal already done.
MainMenuLayer::~MainMenuLayer() { unloadAll(); }

std::string MainMenuLayer::startBackgroundName() {
    const host::DeviceProfile device = host::DeviceProfile::current();
    // A notched phone, whichever way it is held.
    const CGSize screen = PositionHelper::winSize();
    // Either side may be the 375 one, so 375x812 and 812x375 both match. This comes before the
    // tablet test and decides alone.
    if (screen.width == 375 || screen.height == 375) return "StartBackground-iPhoneX.png";
    const bool tablet = device.idiom == host::UserInterfaceIdiom::Pad;
    std::string name = "StartBackground";
    if (tablet) name += "-iPad";
    // Only a tablet at scale 2 gets the PNG: "StartBackground-iPad.png" there,
    // "StartBackground-iPad.jpg" at scale 1, and "StartBackground.jpg" on a phone at either scale.
    name += (tablet && gxContentScaleFactor() == 2.0f) ? ".png" : ".jpg";
    return name;
}

bool MainMenuLayer::init() {
    if (!GXLayer::init()) return false;
    AUSimpleAudio::sharedEngine()->setMute(!soundEnabled());
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);

    _startBackground = startBackgroundName();
    const CGSize winSize = GXDirector::sharedDirector()->winSize();
    // A background that can't be loaded is skipped and init() goes on, so the play button still
    // appears.
    if (auto background = GXSprite::spriteWithFile(getRetinaName(_startBackground))) {
        background->setPosition(CGPoint{winSize.width / 2, winSize.height / 2});
        addChild(background.get());
    }

    auto normal = GXSprite::spriteWithSpriteFrameName("Play_button.png");
    auto selected = GXSprite::spriteWithSpriteFrameName("Play_button.png");
    _playButton = GXMenuItemSprite::itemWithNormalSprite(normal.get(), selected.get(), this,
                                                         gxSelector(&MainMenuLayer::playGame));
    // Without the sheet the button has no picture to give it a size; this keeps a square around
    // its position pressable, so the game can still be started.
    keepBareButtonPressable(_playButton.get());
    const CGPoint play = AssetManager::sharedInstance()->pointForKey("Play Button Position", "Common");
    // Only the height comes from the layout. An entry of {0, 100} on a screen 480 wide puts the
    // button at (240, 100).
    _playButton->setPosition(CGPoint{PositionHelper::winSize().width / 2, play.y});
    return true;
}

void MainMenuLayer::onEnter() {
    GXLayer::onEnter();
    GXDirector* director = GXDirector::sharedDirector();
    // Held only while this screen is on stage; onExit() switches it off again.
    if (GXGLView* view = director->view()) view->setExclusiveTouch(true);

    base::Ref<GXMenuItemSprite> parents;
    if (base::UserDefaults::standardUserDefaults()->boolForKey("for_parents_enabled")) {
        auto normal = GXSprite::spriteWithSpriteFrameName("Button_parents_normal.png");
        auto pressed = GXSprite::spriteWithSpriteFrameName("Button_parents_normal_pressed.png");
        parents = GXMenuItemSprite::itemWithNormalSprite(normal.get(), pressed.get(), this,
                                                         gxSelector(&MainMenuLayer::forParents));
        parents->setAnchorPoint(CGPoint{0.5f, 0.5f});
        CGPoint at = AssetManager::sharedInstance()->pointForKey("For Parents Button Position", "Common");
        // The layout gives the button's left edge while its anchor is the centre: x 20 with a
        // picture 60 wide becomes 50.
        if (normal) at.x += normal->textureRect().size.width / 2;
        parents->setPosition(at);
    }
    // parents is null when the section is off, and the menu then holds the play button alone.
    auto menu = GXMenu::menuWithItems({_playButton.get(), parents.get()});
    menu->setPosition(CGPointZero);
    addChild(menu.get(), 10);

    // The pulse starts with the next frame.
    runAction(GXCallFunc::actionWithTarget(this, gxSelector(&MainMenuLayer::animatePlayButton)).get());
    AUSimpleAudio::sharedEngine()->preloadEffect(kButtonSound);
    addSproutKitObservers();
    SproutKitService::sharedInstance()->reloadPromoContentShowPromoTileAfterDelay(1.0f);
}

void MainMenuLayer::onEnterTransitionDidFinish() {
    GXLayer::onEnterTransitionDidFinish();
    // The way home purges as it starts, while the party still draws with its textures; the party's
    // scene goes with the director's switch to this one, after this call returns.
    base::Thread* thread = GXDirector::sharedDirector()->runningThread();
    // Without a running thread there is nothing to queue the purge on, so it is skipped.
    if (!thread) return;
    thread->performBlock([] {
        // Frames go before textures, because a frame still cached keeps its texture in use.
        GXSpriteFrameCache::sharedSpriteFrameCache()->removeUnusedSpriteFrames();
        GXTextureCache::sharedTextureCache()->removeUnusedTextures();
    });
}

void MainMenuLayer::onExit() {
    GXLayer::onExit();
    if (GXGLView* view = GXDirector::sharedDirector()->view()) view->setExclusiveTouch(false);
}

// Grows to 1.1 times the size in 2 s and returns in another 2 s, so a full pulse takes 4 s. The
// reverse undoes the growth exactly, so repeating it doesn't make the button drift in size.
void MainMenuLayer::animatePlayButton() {
    auto grow = GXScaleBy::actionWithDuration(2.0f, 1.1f);
    auto shrink = base::dynamic_ref_cast<GXFiniteTimeAction>(grow->reverse());
    auto pulse = base::dynamic_ref_cast<GXActionInterval>(GXSequence::actions({grow.get(), shrink.get()}));
    _playButton->runAction(GXRepeatForever::actionWithAction(pulse.get()).get());
}

void MainMenuLayer::addSproutKitObservers() {
    SproutKitService* service = SproutKitService::sharedInstance();
    // The handlers touch only shared objects and capture no layer, so they don't keep this screen
    // alive. playGame() removes them.
    service->addObserverForPauseEngine([] {
        AUSimpleAudio::sharedEngine()->pauseBackgroundMusic();
        GXDirector::sharedDirector()->stopAnimation();
    });
    service->addObserverForResumeEngine([] {
        AUSimpleAudio::sharedEngine()->resumeBackgroundMusic();
        GXDirector::sharedDirector()->startAnimation();
    });
}

void MainMenuLayer::playGame(base::Object* sender) {
    SproutKitService* service = SproutKitService::sharedInstance();
    service->hidePromoTileAnimated(true);
    // Must happen before the delay below: a web view appearing now would otherwise stop the frames
    // that the fade and the scene change run on.
    service->removeSproutKitObservers();
    AUSimpleAudio::sharedEngine()->playEffect(kButtonSound);
    // Without this a second tap within the 0.3 s would queue a second scene change.
    disableMenuItemsBeside(sender);
    _playButton->runAction(GXFadeTo::actionWithDuration(0.2f, 0).get());

    // The fade takes 0.2 s, so the button is gone before the scene changes. The captured reference
    // keeps the layer alive until then. Both removals run before LoadingLayer::scene() is called,
    // so the loading screen is built after the caches let go.
    performBlockAfterDelay(
        [self = base::Ref<MainMenuLayer>(this)] {
            // Only the sheet's frames go: the background is a picture, not a sheet, so only its texture
            // is dropped.
            removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);
            removePictures();
            GXDirector::sharedDirector()->replaceScene(
                GXTransitionCrossFade::transitionWithDuration(0.4f, LoadingLayer::scene().get()).get());
        },
        0.3);
}

void MainMenuLayer::loadPicturesAhead() {
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    loadTextureOfSheetAsyncUniversal(textures, kSheet);
    // The name is formed just as init() forms it, so that init() finds this picture in the cache.
    loadImageAsyncUniversal(textures, getRetinaName(startBackgroundName()));
}

void MainMenuLayer::afterPicturesLoaded(std::function<void()> then, double patience) {
    // Called once: at the last picture's arrival or at the end of the patience, whichever is first.
    auto waiting = std::make_shared<std::function<void()>>(std::move(then));
    // Both routes share one function object. The first to arrive empties it before calling, so the
    // later one, or a call made from inside then, finds null and does nothing.
    auto finish = [waiting] {
        if (auto call = std::exchange(*waiting, nullptr)) call();
    };
    std::vector<std::string> names{getRetinaName(startBackgroundName())};
    // A sheet without a texture key is not waited for. The background is always in the list, so
    // the count starts at 1 or 2 and can't begin at zero.
    if (std::string sheet = textureKeyOfSheetUniversal(kSheet); !sheet.empty()) names.push_back(std::move(sheet));
    auto left = std::make_shared<size_t>(names.size());
    for (const std::string& name : names) {
        // The count is complete before the first request because a cached picture may answer at
        // once: with both cached it goes 2, 1, 0 inside this loop. The texture itself is not
        // looked at.
        GXTextureCache::sharedTextureCache()->addImageAsync(name, [left, finish](GXTexture2D*) {
            if (--*left == 0) finish();
        });
    }
    // No timer is queued if the loop already made the call. A timer that is queued isn't cancelled
    // later; it just finds the function empty.
    if (*waiting) performBlockAfterDelay(finish, patience);
}

namespace {

// The cache's keys of the screen's two textures: it keys a picture by its name without the device's
// suffix ("Start-hd.png" as "Start.png").
std::vector<std::string> pictureKeys() {
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    return {files->standarizePath(getRetinaName("Start.png")),
            files->standarizePath(getRetinaName(MainMenuLayer::startBackgroundName()))};
}

}  // namespace

void MainMenuLayer::removePictures() {
    for (const std::string& key : pictureKeys()) GXTextureCache::sharedTextureCache()->removeTextureForKey(key);
}

// Textures not cached are left out, so the result may be empty. The references keep the textures
// alive even if the cache drops them.
std::vector<base::Ref<GXTexture2D>> MainMenuLayer::picturesInCache() {
    std::vector<base::Ref<GXTexture2D>> pictures;
    for (const std::string& key : pictureKeys()) {
        if (auto texture = GXTextureCache::sharedTextureCache()->textureForKey(key)) pictures.push_back(texture);
    }
    return pictures;
}

void MainMenuLayer::forParents(base::Object*) {
    VDTally::trackEvent("For Parents - Clicks Home Screen Icon");
    // The click is counted before the lock shows; the page opens only from the first block, after
    // a right answer.
    VDParentalLock::view()->displayWithCompletion(
        [] {
            trackLockScreen(true);
            SproutKitService::sharedInstance()->openURL(parentsPage(), true);
        },
        [] { trackLockScreen(false); });
}

// Removes the sheet's frames only; the two textures are left to removePictures() or to a purge of
// unused ones.
void MainMenuLayer::unloadAll() {
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kSheet);
}
