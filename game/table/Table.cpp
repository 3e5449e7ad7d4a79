/*
 * Answers theme notifications by moving one cloth sprite, found by its tag, between three places:
 * above the window, peeking in, and centred over the table. show loads the pictures and registers
 * the observers, and each notification handler reads the theme's name and passes it to the
 * matching Named method. Applying ends in an action sequence that unloads what the cloth now
 * hides, so show or preloadTextures has to run again before other themes can be previewed with
 * their pictures. The map of cloth textures is filled by preloadTextures and read by
 * previewThemeNamed.
 */
#include "game/table/Table.h"

#include <algorithm>

#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/support/GXPath.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/assets/PositionHelper.h"
#include "game/support/RetinaNames.h"
#include "game/support/UniversalResources.h"
#include "game/table/ThemeNotifications.h"

namespace {

constexpr const char* kBackgroundSheet = "Background.plist";
constexpr const char* kClothRollsSheet = "Cloth_rolls.plist";
constexpr float kSlideSeconds = 0.2f;
constexpr float kEaseRate = 0.5f;
// How far a previewed cloth comes down, as a part of the window's height.
constexpr float kPeek = 0.2f;

CGSize windowSize() { return GXDirector::sharedDirector()->winSize(); }

// The cloth picture of a theme for this device.
std::string clothFileName(const std::string& theme) {
    const std::string name = theme + "_Table_cloth.png";
    // With safe area insets the suffix goes before the extension: "Dragon_Table_cloth.png" becomes
    // "Dragon_Table_cloth-iPhoneX.png".
    if (PositionHelper::deviceHasSafeAreaInsets()) return gxDeletingPathExtension(name) + "-iPhoneX.png";
    return getRetinaName(name);
}

}  // namespace

Table::~Table() {
    // The centre was given this object as observer, so the registration has to end before the
    // object does.
    stopObserving();
    _node->removeAllChildrenWithCleanup(true);
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kBackgroundSheet);
}

bool Table::init() {
    _node = GXNode::node();
    return _node != nullptr;
}

void Table::show() {
    // The sheet goes first because "Wood.png" is looked up by frame name.
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kBackgroundSheet);
    if (_background) _node->removeChild(_background.get(), true);
    _background = PositionHelper::deviceHasSafeAreaInsets() ? GXSprite::spriteWithFile("Background-iPhoneX.png")
                                                            : GXSprite::spriteWithSpriteFrameName("Wood.png");
    if (_background) {
        const CGSize window = windowSize();
        _background->setAnchorPoint(CGPointMake(0.5f, 0.5f));
        _background->setPosition(CGPointMake(window.width / 2, window.height / 2));
        _node->addChild(_background.get());
    }
    _themes.clear();
    _tableClothTextures.clear();

    // A new round shows the table again: listen once.
    stopObserving();
    base::NotificationCenter* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &Table::previewTheme, kPreviewThemeNotification, nullptr);
    center->addObserver(this, &Table::hideThemePreview, kHideThemePreviewNotification, nullptr);
    center->addObserver(this, &Table::applyTheme, kApplyThemeNotification, nullptr);
    preloadTextures();
}

void Table::hide() {
    stopObserving();
    _appliedTheme.clear();
    _themes.clear();
    _tableClothTextures.clear();
}

void Table::stopObserving() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

void Table::preloadTextures() {
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kClothRollsSheet);
    for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
        // A theme whose picture does not load gets no entry, which previewThemeNamed takes as no
        // texture.
        if (base::Ref<GXTexture2D> cloth = GXTextureCache::sharedTextureCache()->addImage(clothFileName(theme)))
            _tableClothTextures[theme] = cloth;
    }
}

void Table::loadDevicePicturesAhead() {
    if (!PositionHelper::deviceHasSafeAreaInsets()) return;
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    loadImageAsyncUniversal(textures, "Background-iPhoneX.png");
    for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
        loadImageAsyncUniversal(textures, clothFileName(theme));
    }
}

void Table::loadPicturesAhead() {
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    if (PositionHelper::deviceHasSafeAreaInsets()) {
        loadImageAsyncUniversal(textures, "Background-iPhoneX.png");
    } else {
        loadTextureOfSheetAsyncUniversal(textures, kBackgroundSheet);
    }
    loadTextureOfSheetAsyncUniversal(textures, kClothRollsSheet);
    for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
        loadImageAsyncUniversal(textures, clothFileName(theme));
    }
}

void Table::previewThemeNamed(const std::string& theme) {
    _themes.push_back(theme);
    const auto stored = _tableClothTextures.find(theme);
    // Without its picture the cloth is an empty sprite: nothing shows, nothing fails.
    base::Ref<GXSprite> cloth =
        GXSprite::spriteWithTexture(stored == _tableClothTextures.end() ? nullptr : stored->second.get());
    if (base::Ref<GXSprite> roll = GXSprite::spriteWithSpriteFrameName(theme + "_Table_cloth_roll.png")) {
        // The roll is a child of the cloth, centred on its lower edge, so it travels with the
        // cloth and needs no action of its own.
        roll->setPosition(CGPointMake(cloth->contentSize().width / 2, 0));
        cloth->addChild(roll.get(), 0, kRollTag);
    }
    const CGSize window = windowSize();
    // The centre starts one and a half windows up, so a cloth as tall as the window begins just
    // out of sight. At a height of 320 that is 480, and the slide by 0.2 × 320 = 64 brings it to
    // 416.
    cloth->setPosition(CGPointMake(window.width / 2, window.height * 1.5f));
    // The old cloth leaves before the new one takes its tag, since later lookups by tag expect one
    // cloth.
    _node->removeChildByTag(kClothTag, true);
    _node->removeChildByTag(kRollTag, true);
    _node->addChild(cloth.get(), 0, kClothTag);
    cloth->runAction(
        GXEaseIn::actionWithAction(GXMoveBy::actionWithDuration(kSlideSeconds, CGPointMake(0, -kPeek * window.height)).get(),
                                   kEaseRate)
            .get());
}

void Table::hideThemePreviewNamed(const std::string& theme, bool animated) {
    // The theme leaves the list at once, even when its cloth is still to slide out or there is no
    // cloth.
    std::erase(_themes, theme);
    GXNode* cloth = _node->getChildByTag(kClothTag);
    if (!cloth) return;
    if (!animated) {
        cloth->removeFromParentAndCleanup(true);
        return;
    }
    auto slide = GXEaseOut::actionWithAction(
        GXMoveBy::actionWithDuration(kSlideSeconds, CGPointMake(0, kPeek * windowSize().height)).get(), kEaseRate);
    // The cloth is removed only after the slide, as the last step of the sequence; the block gets
    // the node as its argument and so captures nothing.
    auto remove = GXCallBlockN::actionWithBlock([](GXNode* node) {
        if (node) node->removeFromParentAndCleanup(true);
    });
    cloth->runAction(GXSequence::actions({slide.get(), remove.get()}).get());
}

void Table::applyThemeNamed(const std::string& theme) {
    _appliedTheme = theme;
    // Has to be set before the sequence below ends, because unloadUnusedTextures keeps the cloth
    // of the current theme.
    AssetManager::sharedInstance()->setCurrentTheme(theme);
    // The cloth is the one child tagged as such; a theme applied without a preview gets its cloth now.
    GXNode* cloth = _node->getChildByTag(kClothTag);
    if (!cloth) {
        previewThemeNamed(theme);
        cloth = _node->getChildByTag(kClothTag);
    }
    // A preview slide may still be running, and its relative move would pull against the one
    // started here.
    cloth->stopAllActions();
    const CGSize window = windowSize();
    // The target is absolute, so the cloth ends centred however far the preview had come.
    auto slide = GXEaseIn::actionWithAction(
        GXMoveTo::actionWithDuration(kSlideSeconds, CGPointMake(window.width / 2, window.height / 2)).get(), kEaseRate);
    auto dropRoll = GXCallBlockN::actionWithBlock([](GXNode* node) {
        if (node) node->removeAllChildrenWithCleanup(true);
    });
    base::Weak<Table> weak(this);  // the cloth's action must not keep the table alive
    auto unload = GXCallBlock::actionWithBlock([weak] {
        if (base::Ref<Table> table = weak.lock()) table->unloadUnusedTextures();
    });
    // Unloading comes last: until the slide ends the wood is still partly in view.
    cloth->runAction(GXSequence::actions({slide.get(), dropRoll.get(), unload.get()}).get());
}

void Table::unloadUnusedTextures() {
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kClothRollsSheet);
    removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), kClothRollsSheet);
    if (_background) {
        GXTextureCache::sharedTextureCache()->removeTexture(_background->texture());
        // The sprite is still held by _background, so background() keeps returning it after it
        // leaves the node.
        _node->removeChild(_background.get(), false);
    }
    const std::string& current = AssetManager::sharedInstance()->currentTheme();
    for (auto it = _tableClothTextures.begin(); it != _tableClothTextures.end();) {
        if (it->first == current) {
            ++it;
            continue;
        }
        GXTextureCache::sharedTextureCache()->removeTexture(it->second.get());
        it = _tableClothTextures.erase(it);  // held here too, the picture would stay in memory
    }
}

void Table::previewTheme(base::Notification* notification) {
    // Takes the earlier theme off the list. Its slide out is not seen, because previewThemeNamed
    // removes that cloth straight away.
    if (!_themes.empty()) hideThemePreviewNamed(_themes.back(), true);
    previewThemeNamed(themeOf(notification));
}

void Table::hideThemePreview(base::Notification* notification) { hideThemePreviewNamed(themeOf(notification), true); }

void Table::applyTheme(base::Notification* notification) { applyThemeNamed(themeOf(notification)); }
