/*
 * Lets the player drag a gift from the tray to the gift spot, and moves on to the candles through
 * a trigger on that spot. Entering loads the sheets and shows the spot, then hands the tray's
 * showing and the wiring to a shared helper; leaving locks the gifts and hides the tray.
 */
#include "game/play/phases/ChoosePackage.h"

#include "engine/textures/GXSpriteFrameCache.h"
#include "game/objects/PropertyTrigger.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/Gifts.h"
#include "game/party/PhaseDelay.h"
#include "game/play/GameplayLayer.h"
#include "game/play/phases/BlowCandles.h"
#include "game/support/UniversalResources.h"

namespace {

// The gifts may go to the gift spot; the trigger starts the candles once one is there.
void wireGifts(VDGameDataManager* game) {
    auto* tray = dynamic_cast<GiftsTray*>(game->objectNamed("giftsTray"));
    auto* spot = dynamic_cast<GiftSpot*>(game->objectNamed("giftSpot"));
    // Both are needed: without either, no gift is enabled and the trigger gets nothing to watch.
    if (!tray || !spot) return;
    for (const auto& gift : tray->gifts()) {
        gift->dragging()->setDisabled(false);
        gift->dragging()->allowDragTo(spot->dropTarget());
    }
    if (auto* trigger = dynamic_cast<PropertyTrigger*>(game->objectNamed("trigger"))) {
        // The trigger watches the spot's drop target, not the gifts, so it does not matter which
        // gift lands there.
        trigger->watchObjects({base::Ref<base::Object>(spot->dropTarget())}, "disabled", true,
                              game->phaseNamed(kBlowCandlesPhase));
    }
}

}  // namespace

void ChoosePackage::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    VDGameDataManager* game = this->game();
    if (!game) return;
    // The candles come next: their pictures load while a gift is chosen.
    BlowCandles::loadPicturesAhead();
    // The gift sheets of all three themes are added, whatever the current theme, and before the
    // tray shows, which may be without delay.
    for (const char* sheet : {"TrayGifts.plist", "Dragon/Gift.plist", "Panda/Gift.plist", "Rainbow/Gift.plist"}) {
        addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), sheet);
    }
    if (auto* spot = dynamic_cast<GiftSpot*>(game->objectNamed("giftSpot"))) spot->show();
    // Coming from the plates, d is 0.5; from another phase, or with a null previous, it is 0.
    const double d = previous && previous == game->phaseNamed(kChoosePlatesPhase) ? 0.5 : 0;
    showTrayThenWire(
        this, d,
        [](VDGameDataManager* game) -> ItemTray* {
            auto* tray = dynamic_cast<GiftsTray*>(game->objectNamed("giftsTray"));
            if (tray) tray->show();
            return tray;
        },
        wireGifts);
}

void ChoosePackage::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    VDGameDataManager* game = this->game();
    auto* tray = dynamic_cast<GiftsTray*>(game ? game->objectNamed("giftsTray") : nullptr);
    if (!tray) return;
    for (const auto& gift : tray->gifts()) {
        gift->dragging()->disallowDrags();
        // wireGifts undoes both steps when the phase is entered again.
        gift->dragging()->setDisabled(true);
    }
    tray->hide();
}
