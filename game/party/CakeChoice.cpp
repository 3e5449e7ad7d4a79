/*
 * Offers a row of cakes, one for each theme whose small picture is found, on a tray that slides up
 * from below; lifting a cake previews its theme and dropping it applies the theme. ItemTray
 * provides the building, sliding and clearing, CakeTray fills the row, and CakeItem swaps its
 * small sprite for a larger one while carried. Cakes reach the tray through notifications: a lift
 * locks the other cakes and the end of the drag unlocks them. Hiding ends in cleanup, which lets
 * go of the items and of the textures of themes not in use.
 */
#include "game/party/CakeChoice.h"

#include <utility>

#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "xpromo/VDTally.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/party/PartySupport.h"
#include "game/support/SpriteSizing.h"
#include "game/support/UniversalResources.h"
#include "game/table/ThemeNotifications.h"

namespace {

constexpr const char* kTraySheet = "Tray.plist";

std::string cakeSheet(const std::string& theme) { return theme + "/Cake.plist"; }

// "Cake.png" with "_big" → "Cake_big.png".
std::string withSuffix(const std::string& name, const char* suffix) {
    // The last dot counts: "a.b.png" with "_big" becomes "a.b_big.png", and a name without a dot
    // gets the suffix at its end.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string extensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

base::Ref<GXFiniteTimeAction> easeOutMoveTo(float seconds, CGPoint to) {
    return GXEaseOut::actionWithAction(GXMoveTo::actionWithDuration(seconds, to).get(), 0.5f);
}

// The home point is in the coordinates of the sprite's parent, since the move sets the sprite's
// position. Shrinking and moving run side by side: half scale is reached at 0.1 s, home at 0.2 s,
// and after a further 0.2 s of rest the sprite is removed, at 0.4 s.
void glideHomeAndVanish(GXSprite* big, CGPoint home) {
    big->stopAllActions();
    // Its tray already gone: nothing shows the glide, and actions on a node off the scene wait for ever.
    if (!big->isRunning()) {
        big->removeFromParentAndCleanup(true);
        return;
    }
    big->runAction(GXScaleTo::actionWithDuration(0.1f, 0.5f).get());
    big->runAction(GXSequence::actions({easeOutMoveTo(0.2f, home).get(), GXDelayTime::actionWithDuration(0.2f).get(),
                                        GXCallBlockN::actionWithBlock([](GXNode* node) {
                                            node->removeFromParentAndCleanup(true);
                                        }).get()})
                       .get());
}

// Places item i at first + step * i widths. With w = 480, first = 0.1667 and step = 0.333, items
// 0, 1 and 2 land at about 80.0, 239.9 and 399.7.
float trayItemX(float w, double first, double step, int i) {
    const auto a = static_cast<float>(static_cast<double>(w) * first);
    const auto b = static_cast<float>(static_cast<double>(w) * step * i);
    return a + b;
}

// Tray family.

bool ItemTray::init() {
    if (!ShopGameObject::init()) return false;
    // This node lasts as long as the tray; showing and clearing replace only the container inside
    // it.
    _node = GXNode::node();
    return _node != nullptr;
}

void ItemTray::initTrayBody() {
    // From here until itemsMade runs, afterItems queues its blocks instead of running them against
    // the old items.
    _itemsMade = false;
    // A tray shown again while it still slides out: the old slide, and the clean-up at its end
    // (which would take the new items away), are dropped with the old container.
    if (_container) {
        _container->stopAllActions();
        _container->removeFromParentAndCleanup(true);
    }
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kTraySheet);
    const float w = GXDirector::sharedDirector()->winSize().width;
    _container = GXNode::node();
    _trayBody = GXSprite::spriteWithSpriteFrameName("Tray.png");
    if (!_trayBody) _trayBody = base::make<GXSprite>();  // the items still come without the picture
    // The picture keeps its own height and takes the window's width. Placing the container at -h
    // hides the tray just below its resting place, which is y = 0.
    const float h = _trayBody->contentSize().height;
    _trayBody->setAnchorPoint(CGPointZero);
    _container->setAnchorPoint(CGPointZero);
    _container->setPosition(CGPoint{0, -h});
    resizeTo(_trayBody.get(), CGSize{w, h});
    _container->addChild(_trayBody.get());
    _node->addChild(_container.get());
}

base::Ref<GXFiniteTimeAction> ItemTray::slideIn() {
    return GXEaseIn::actionWithAction(GXMoveTo::actionWithDuration(0.5f, CGPointZero).get(), 0.5f);
}

void ItemTray::show() {
    initTrayBody();
    const base::Ref<ItemTray> self(this);
    // The items are made by the first action of the sequence, so a caller must not expect them
    // when show returns and should use afterItems. The captured reference keeps the tray alive
    // until the sequence is released.
    _container->runAction(GXSequence::actions({GXCallBlock::actionWithBlock([self] {
                                                  self->initTrayItems();
                                                  self->itemsMade();
                                              }).get(),
                                              slideIn().get()})
                              .get());
}

void ItemTray::itemsMade() {
    _itemsMade = true;
    // The flag is already set and the list emptied before the blocks run, so a block that calls
    // afterItems again is served at once and does not change the list being walked.
    const auto blocks = std::exchange(_afterItems, {});
    for (const auto& block : blocks) block();
}

void ItemTray::afterItems(std::function<void()> block) {
    if (_itemsMade) {
        block();
    } else {
        _afterItems.push_back(std::move(block));
    }
}

void ItemTray::hide() {
    // Without a container the tray was not shown or is already cleared, so there is nothing to
    // slide and cleanup is not called.
    if (!_container) return;
    const float h = _trayBody ? _trayBody->contentSize().height : 0;
    const base::Ref<ItemTray> self(this);
    _container->runAction(
        GXSequence::actions(
            {easeOutMoveTo(0.5f, CGPoint{0, -h}).get(),
             GXCallBlock::actionWithBlock([self] { self->cleanup(); }).get()})
            .get());
}

// Usable only between initTrayBody and clearTray, because it reads the tray picture's height. The
// result is in the container's coordinates, so items placed with it slide along with the tray.
CGPoint ItemTray::rowPosition(double first, double step, double heightFraction, size_t i) const {
    const float w = GXDirector::sharedDirector()->winSize().width;
    const float h = _trayBody->contentSize().height;
    return CGPoint{trayItemX(w, first, step, static_cast<int>(i)),
                   static_cast<float>(static_cast<double>(h) * heightFraction)};
}

void ItemTray::clearTray() {
    // The items go with their actions (a plate still gliding home would keep its, paused, for ever);
    // the container may be running the slide that calls this, so it goes without.
    if (_container) _container->removeAllChildrenWithCleanup(true);
    _node->removeAllChildrenWithCleanup(false);
    // Dropped now, not at the next show: the items' pictures would keep the textures just taken out of
    // the cache. The slide that may be calling this holds the container until it ends.
    _container = nullptr;
    _trayBody = nullptr;
    // The counterpart of the load in initTrayBody, which reads the sheet again at the next show.
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kTraySheet);
}

// Cakes.

base::Ref<CakeItem> CakeItem::itemWithPosition(CGPoint position, CGSize size, const std::string& name,
                                               const std::string& theme) {
    auto item = create<CakeItem>();
    if (!item || !item->initWithPosition(position, size, name, theme)) return nullptr;
    return item;
}

bool CakeItem::initWithPosition(CGPoint position, CGSize size, const std::string& name, const std::string& theme) {
    _node = GXNode::node();
    _node->setPosition(position);
    _theme = theme;
    const std::string big = withSuffix(name, "_big");
    const std::string small = withSuffix(name, "_small");
    // Theme "Sea" with "Cake.png" gives "Sea_big_shadow.png".
    const std::string shadow = theme + "_big_shadow." + extensionOf(name);

    _scalingSprite = ScalingItemSprite::spriteWithSpriteFrameName(small);
    // Only the small picture is required. Without the big one the cake still appears, and
    // dragStarted falls back to a blank sprite.
    if (!_scalingSprite) return false;
    _scalingSprite->setFullSizeSprite(SpriteWithHome::spriteWithSpriteFrameName(big));
    _scalingSprite->setHomeNode(_node.get());
    if (SpriteWithHome* full = _scalingSprite->fullSizeSprite()) full->setHomeNode(_node.get());
    _node->addChild(_scalingSprite.get());

    setSize(size);
    setPosition(position);
    // The component is used without a check, so the object's init must have stored it;
    // itemWithPosition ensures the order by calling create first.
    dragging()->setDragStartFrame(centredRect(position, size));
    dragging()->setDragStartPosition(position);
    dragging()->setDropHighlight(shadow);
    return true;
}

// The point is remembered even before a lift has made the dragging sprite. It is converted because
// that sprite is a child of the cake's node and is placed in the node's own coordinates.
void CakeItem::setDragPosition(CGPoint position) {
    _dragPosition = position;
    if (_draggingSprite) _draggingSprite->setPosition(_node->convertToNodeSpace(position));
}

bool CakeItem::allowDrag() const { return !dragging()->disabled(); }

void CakeItem::setAllowDrag(bool allow) { dragging()->setDisabled(!allow); }

void CakeItem::dragStarted() {
    // A higher order draws the carried cake over its neighbours in the tray.
    if (GXNode* parent = _node->parent()) parent->reorderChild(_node.get(), 10);
    SpriteWithHome* full = _scalingSprite->fullSizeSprite();
    // A new sprite is cut from the big picture at each lift, because the drop target may be given
    // the carried one. The blank fallback lets the lines below use the pointer unchecked.
    _draggingSprite = full ? SpriteWithHome::spriteWithTexture(full->texture(), full->textureRect()) : nullptr;
    if (!_draggingSprite) _draggingSprite = base::make<SpriteWithHome>();
    _draggingSprite->setPosition(_scalingSprite->position());
    _draggingSprite->setHomePosition(_scalingSprite->homePosition());
    _draggingSprite->setHomeNode(_scalingSprite->homeNode());
    _draggingSprite->setRotation(_scalingSprite->rotation());
    _draggingSprite->setScale(0.5f);
    // No cleanup, since the member reference keeps the small sprite for dragEnded to put back.
    _node->removeChild(_scalingSprite.get(), false);
    _node->addChild(_draggingSprite.get());
    _draggingSprite->runAction(GXScaleTo::actionWithDuration(0.1f, 1.1f).get());

    postPreviewTheme(_theme);
    // The theme becomes current at the lift, not at the drop. The tray's cleanup spares the sheets
    // of whichever theme is current by then.
    AssetManager::sharedInstance()->setCurrentTheme(_theme);
}

void CakeItem::dragEnded() {
    if (!_draggingSprite) return;
    const CGPoint home = _draggingSprite->homePosition();
    _node->removeChild(_draggingSprite.get(), true);  // a new one is made at the next lift
    _scalingSprite->setPosition(home);
    // The dragging sprite stays referenced after its removal, so a repeated call gets this far;
    // the parent check keeps the small sprite from being added twice.
    if (!_scalingSprite->parent()) _node->addChild(_scalingSprite.get());
    postHideThemePreview(_theme);
}

void CakeItem::droppedOnTarget() {
    postApplyTheme(_theme);
    VDTally::trackEvent("[In App] - Theme Selected", base::Value::dictionary({{"name", _theme}}));
    // The target receives the carried sprite, not the cake item, and only after the theme has been
    // announced.
    if (DropTarget* target = dragging()->droppedOnTarget()) target->setDroppedObject(_draggingSprite);
}

// The cake tray.

CakeTray::~CakeTray() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

// Unlike the base version, this makes the items within the call, so they exist when show returns
// and blocks waiting in afterItems run before the slide starts.
void CakeTray::show() {
    initTrayBody();
    initTrayItems();
    itemsMade();
    container()->runAction(slideIn().get());
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &CakeTray::previewTheme, kPreviewThemeNotification, nullptr);
    center->addObserver(this, &CakeTray::hideThemePreview, kHideThemePreviewNotification, nullptr);
}

void CakeTray::hide() {
    ItemTray::hide();
    // Stops listening as the slide out begins, so a lift during it no longer locks the other
    // cakes.
    base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void CakeTray::initTrayItems() {
    AssetManager* assets = AssetManager::sharedInstance();
    const CGSize size = commonSize("Cake Tray Drag Area Size");
    auto objects = GameObjectDictionary::dictionaryWithCapacity(3);
    _cakes.clear();
    _order.clear();
    const std::vector<std::string> themes = assets->themeNames();
    GXSpriteFrameCache* frames = GXSpriteFrameCache::sharedSpriteFrameCache();
    for (size_t i = 0; i < themes.size(); ++i) {
        const std::string& theme = themes[i];
        // Every theme's sheet has the same frame names: each cake takes its frames, which then go, so
        // that a theme whose sheet cannot be read finds none rather than the last theme's cake.
        addSpriteFramesWithFileUniversal(frames, cakeSheet(theme));
        // The three columns are centred at about 1/6, 1/2 and 5/6 of the width, a third of the way
        // up the tray. A fourth theme would be centred at about 1.17 widths, beyond the right
        // edge.
        auto cake = CakeItem::itemWithPosition(rowPosition(0.1667, 0.333, 0.333, i), size, "Cake.png", theme);
        removeSpriteFramesFromFileUniversal(frames, cakeSheet(theme));
        // A skipped theme leaves its gap and its number: if the second of three fails, the keys
        // end in 1 and 3.
        if (!cake) continue;
        _cakes[theme] = cake;
        _order.push_back(theme);
        container()->addChild(cake->node());
        objects->setObject(cake, numberedKey("cakeTrayObject%i", i + 1));
    }
    postAddGameObjects(objects.get());
}

std::vector<base::Ref<DarirGameObject>> CakeTray::items() const {
    std::vector<base::Ref<DarirGameObject>> out;
    // The lookup throws for an unknown theme, so both containers must change together, as
    // initTrayItems and cleanup do. Walking the order list returns the cakes as laid out.
    for (const std::string& theme : _order) out.emplace_back(_cakes.at(theme));
    return out;
}

void CakeTray::loadSheetsAhead() {
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    // Only textures are requested here; the frames are still registered when the tray is built.
    loadTextureOfSheetAsyncUniversal(textures, kTraySheet);
    for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
        loadTextureOfSheetAsyncUniversal(textures, cakeSheet(theme));
    }
}

void CakeTray::cleanup() {
    // One key for each theme, as the cakes were laid out.
    std::vector<std::string> keys;
    // Numbers of skipped cakes are included. The keys match those posted by initTrayItems as long
    // as the list of themes has not grown or shrunk since.
    for (size_t i = 0; i < AssetManager::sharedInstance()->themeNames().size(); ++i)
        keys.push_back(numberedKey("cakeTrayObject%i", i + 1));
    postRemoveGameObjects(std::move(keys));
    const std::string current = AssetManager::sharedInstance()->currentTheme();
    for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
        // The chosen theme keeps its cake and plate sheets for use after the tray has gone.
        if (theme == current) continue;
        removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), cakeSheet(theme));
        removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), cakeSheet(theme));
        // Loaded ahead while that theme's cake was carried over the spot.
        removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), platesSheet(theme));
    }
    // Forgotten too: their pictures would keep the textures just dropped alive until the next tray.
    _cakes.clear();
    _order.clear();
    clearTray();
}

void CakeTray::previewTheme(base::Notification* notification) {
    const base::Value info = notification->userInfo();
    const std::string theme = info["theme"].stringValue();
    for (const auto& [key, cake] : _cakes) {
        // With cakes A, B and C, lifting B locks A and C, so a second finger cannot start another
        // preview; B stays enabled for its own drag.
        if (key != theme) cake->setAllowDrag(false);
    }
    // Loading starts while the cake is still in the air, to have the plates' texture ready by the
    // drop.
    if (!theme.empty()) loadTextureOfSheetAsyncUniversal(GXTextureCache::sharedTextureCache(), platesSheet(theme));
}

void CakeTray::hideThemePreview(base::Notification* notification) {
    // The theme comes from the notification's object here, not from its user info as in
    // previewTheme. An object of another class matches by an empty name, which unlocks the cakes
    // of all named themes.
    const auto* name = dynamic_cast<const ThemeName*>(notification->object());
    const std::string theme = name ? name->name : "";
    for (const auto& [key, cake] : _cakes) {
        if (key != theme) cake->setAllowDrag(true);
    }
}
