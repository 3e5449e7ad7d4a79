/*
 * Opens a round: the table shows at once and the tray of cakes 1.2 s later, when each cake is
 * allowed onto the cake spot with the plates phase as what follows the drop. Leaving stops the
 * drags, hides the tray and drops the shadows sheet that entering added.
 */
#include "game/play/phases/ChooseCake.h"

#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/CakeChoice.h"
#include "game/party/CakeSpot.h"
#include "game/party/PhaseDelay.h"
#include "game/play/GameplayLayer.h"
#include "game/support/UniversalResources.h"
#include "game/table/Table.h"
#include "host/Application.h"

namespace {

constexpr const char* kShadowsSheet = "Shadows.plist";

}  // namespace

void ChooseCake::loadPicturesAhead() {
    Table::loadPicturesAhead();
    CakeTray::loadSheetsAhead();
    loadTextureOfSheetAsyncUniversal(GXTextureCache::sharedTextureCache(), kShadowsSheet);
}

void ChooseCake::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    VDGameDataManager* game = this->game();
    if (!game) return;
    if (host::Application* app = host::Application::sharedApplication()) app->setIdleTimerDisabled(true);
    if (auto* table = dynamic_cast<Table*>(game->objectNamed("table"))) table->show();
    performPhaseBlockAfterDelay(
        this,
        [](VDGameDataManager* game) {
            auto* tray = dynamic_cast<CakeTray*>(game->objectNamed("cakeTray"));
            auto* spot = dynamic_cast<CakeSpot*>(game->objectNamed("cakeSpot"));
            if (!tray) return;
            tray->show();
            VDGamePhase* next = game->phaseNamed(kChoosePlatesPhase);
            for (const auto& cake : tray->items()) {
                // Without a cake spot the tray still shows, but its cakes get no target.
                if (spot) cake->dragging()->allowDragTo(spot->dropTarget(), next);
            }
        },
        1.2);
    // Runs before the delayed block above, so the shadow frames are registered by the time the
    // tray shows.
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kShadowsSheet);
}

void ChooseCake::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    VDGameDataManager* game = this->game();
    // A missing game skips only the tray; the shared caches below are cleared either way.
    if (auto* tray = dynamic_cast<CakeTray*>(game ? game->objectNamed("cakeTray") : nullptr)) {
        for (const auto& cake : tray->items()) cake->dragging()->disallowDrags();
        tray->hide();
    }
    removeSpriteFramesFromFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kShadowsSheet);
    // The frame cache and the texture cache are separate, so the sheet has to leave both.
    removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(), kShadowsSheet);
}
