/*
 * Moves the cake plate, plates and glasses off the table as dirty dishes that can be dragged to
 * the washing tray. On entry the tray is shown first, and its continuation lays out the dishes,
 * guarded by the visit taken at entry. The tray is also handed the phase that follows, so this
 * class never names it to anyone else. On exit the drags stop, the tray and cake spot hide, and
 * the theme's plates sheet leaves both the frame cache and the texture cache.
 */
#include "game/play/phases/WashingUp.h"

#include "audio/AUSimpleAudio.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/CakeSpot.h"
#include "game/party/Drinks.h"
#include "game/party/Gifts.h"
#include "game/party/PartySupport.h"
#include "game/party/PhaseDelay.h"
#include "game/party/Plates.h"
#include "game/party/Washing.h"
#include "game/play/GameplayLayer.h"
#include "game/scenes/RestartWidget.h"
#include "game/support/UniversalResources.h"

namespace {

template <class T>
T* named(VDGameDataManager* game, const char* key) {
    // A null lookup and an object of another type both come out as null, so callers need only one
    // test.
    return dynamic_cast<T*>(game->objectNamed(key));
}

float commonNumber(const char* key) {
    return static_cast<float>(AssetManager::sharedInstance()->valueForKey(key, "Common").doubleValue());
}

// Where node stands on screen, before it is taken off the table.
CGPoint onScreen(GXNode* node) {
    // A position is relative to the parent, so the parent converts it; a node without one gives
    // its own position, and a null node gives CGPointZero.
    GXNode* parent = node ? node->parent() : nullptr;
    return parent ? parent->convertToWorldSpace(node->position()) : (node ? node->position() : CGPointZero);
}

// The table's dishes go into the tub's reach: the cake plate, each plate, each glass.
void layDirtyDishes(VDGameDataManager* game) {
    auto* tray = named<WashingTray>(game, "washingTray");
    if (!tray) return;
    std::vector<base::Ref<DirtyDish>> dishes;
    if (auto* cakeSpot = named<CakeSpot>(game, "cakeSpot"); cakeSpot && cakeSpot->container()) {
        // Picked up where the cake was dropped: the spot's drop area.
        const CGPoint at = onScreen(cakeSpot->container());
        dishes.push_back(DirtyDish::dishWithNode(cakeSpot->takeContainer(), at, cakeSpot->dropTarget()->dropFrame(),
                                                 commonNumber("Cake Plate Shift")));
    }
    auto* plates = named<Plates>(game, "plates");
    if (plates) {
        for (const auto& spot : plates->items()) {
            const CGPoint at = onScreen(spot->node());
            dishes.push_back(DirtyDish::dishWithNode(spot->takeNode(), at, centredRect(at, spot->size()),
                                                     commonNumber("Plate Shift")));
        }
    }
    auto* table = named<TableItems>(game, "tableItems");
    if (table) {
        for (const auto& glass : table->glasses()) {
            // Place and tap area are read in statements of their own, because the order in which a
            // call's arguments are evaluated is not fixed and takeNode must come after both.
            const CGPoint at = onScreen(glass->node());
            const CGRect frame = glass->tapRect();
            dishes.push_back(DirtyDish::dishWithNode(glass->takeNode(), at, frame, commonNumber("Glass Shift")));
        }
    }
    // The dishes are registered only after all have been collected; the tray's drop and hover
    // targets are allowed for each one.
    for (const auto& dish : dishes) {
        if (!dish) continue;
        tray->addDirtyObject(dish.get());
        dish->dragging()->allowDragTo(tray->dropTarget());
        dish->dragging()->allowHoverTo(tray->hoverTarget());
    }
    if (plates) plates->hide();
    if (table) table->hide();
    if (auto* giftSpot = named<GiftSpot>(game, "giftSpot")) giftSpot->hide();
    // Comes after the loop, so each dish is already with the tray when gravity starts.
    tray->turnGravityOnWithNextPhase(game->phaseNamed(kWaitingForRestartPhase));
    AUSimpleAudio::sharedEngine()->preloadEffect("applause.caf");
}

}  // namespace

void WashingUp::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    VDGameDataManager* game = this->game();
    auto* tray = game ? named<WashingTray>(game, "washingTray") : nullptr;
    if (!tray) return;
    // The panel that ends the round loads while the dishes are washed.
    RestartWidget::loadSheetAhead();
    // The lambda holds the visit rather than this, and layDirtyDishes goes through ifStillCurrent
    // instead of being called directly.
    tray->showWithContinuation([visit = visitOf(this)] { ifStillCurrent(visit, layDirtyDishes); });
}

void WashingUp::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    AUSimpleAudio::sharedEngine()->playEffect("applause.caf");
    VDGameDataManager* game = this->game();
    if (!game) return;
    if (auto* plates = named<Plates>(game, "plates")) {
        // The spots are still asked for their dragging here, although their nodes were taken when
        // the dishes were laid.
        for (const auto& spot : plates->items()) spot->dragging()->disallowDrags();
    }
    if (auto* table = named<TableItems>(game, "tableItems")) {
        for (const auto& glass : table->glasses()) glass->dragging()->disallowDrags();
    }
    auto* cakeSpot = named<CakeSpot>(game, "cakeSpot");
    if (cakeSpot) cakeSpot->dragging()->disallowDrags();
    if (auto* tray = named<WashingTray>(game, "washingTray")) tray->hide();
    if (cakeSpot) cakeSpot->hide();
    // The sheet's name depends on the current theme, so it is worked out at exit and used for both
    // removals.
    const std::string sheet = platesSheet(AssetManager::sharedInstance()->currentTheme());
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), sheet);
    removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), sheet);
}
