/*
 * Swaps the whole cake for pieces and makes the table playable: pieces go to the serving spots,
 * jugs hover over glasses, and the gift, glasses and poppers take taps. The washing follows once
 * all pieces are eaten. After the candles the serving waits while its pictures load; otherwise it
 * runs within the enter hook. Leaving turns off input on the pieces, spots, jugs, glasses and gift
 * before hiding what goes.
 */
#include "game/play/phases/ServeAndEatCake.h"

#include "game/objects/GameNotifications.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/CakePieces.h"
#include "game/party/CakeSpot.h"
#include "game/party/Drinks.h"
#include "game/party/Gifts.h"
#include "game/party/PhaseDelay.h"
#include "game/party/Plates.h"
#include "game/party/Poppers.h"
#include "game/party/Washing.h"
#include "game/play/GameplayLayer.h"

namespace {

template <class T>
T* named(VDGameDataManager* game, const char* key) {
    // Null both when the game has no such object and when it is of another type.
    return dynamic_cast<T*>(game->objectNamed(key));
}

void serve(VDGameDataManager* game) {
    auto* pieces = named<Pieces>(game, "pieces");
    auto* cake = named<CakeInPieces>(game, "cakeInPieces");
    // Checked before anything is shown, so a game lacking either is left untouched.
    if (!pieces || !cake) return;
    pieces->show();
    if (auto* spot = named<CakeSpot>(game, "cakeSpot")) spot->hideCake();
    cake->show();
    // Any piece may go to any spot: 6 pieces and 4 spots make 24 allowed drags.
    for (const auto& piece : cake->items()) {
        for (const auto& spot : pieces->items()) piece->dragging()->allowDragTo(spot->dropTarget());
    }
    for (const auto& spot : pieces->items()) spot->tap()->allowTapOnObject(spot.get());
    auto* table = named<TableItems>(game, "tableItems");
    if (table) table->show();
    // A gift spot may be empty, so the gift is checked as well as the spot.
    if (auto* giftSpot = named<GiftSpot>(game, "giftSpot"); giftSpot && giftSpot->gift()) {
        giftSpot->gift()->tap()->allowTapOnObject(giftSpot->gift());
    }
    if (table) {
        for (const auto& glass : table->glasses()) glass->tap()->allowTapOnObject(glass.get());
        for (const auto& jug : table->jugs()) {
            // Jugs hover over glasses rather than being dropped on them, so each jug is paired
            // with every glass.
            for (const auto& glass : table->glasses()) jug->dragging()->allowHoverTo(glass->hoverTarget());
        }
    }
    if (auto* plates = named<Plates>(game, "plates")) {
        plates->showDarirPoppers();
        for (const auto& popper : plates->darirPoppers()) {
            popper->show();
            popper->tap()->allowTapOnObject(popper.get());
        }
    }
    cake->onceAllPiecesEatenTriggerPhase(game->phaseNamed(kWashingPhase));
    // The tub's sheet loads while the cake is eaten, so the washing's first frame decodes nothing.
    WashingTray::loadSheetAhead();
    // No piece to serve (the theme's pictures of them are missing): nothing is left to wait for.
    if (cake->items().empty()) postSwitchToNewPhase(game->phaseNamed(kWashingPhase));
}

}  // namespace

void ServeAndEatCake::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    VDGameDataManager* game = this->game();
    if (!game) return;
    // Any previous phase but the candles, null included, gives 0 and serves at once, without
    // loading ahead.
    const double d = previous && previous == game->phaseNamed(kBlowCandlesPhase) ? kAfterCandlesSeconds : 0;
    if (d > 0) {
        // The pieces' pictures and the poppers' sheets load during the pause, so that neither the
        // serving nor a bite waits on a decode.
        if (auto* cake = named<CakeInPieces>(game, "cakeInPieces")) cake->loadPicturesAhead();
        DarirPopper::loadSheetsAhead();
        performPhaseBlockAfterDelay(this, serve, d);
    } else {
        serve(game);
    }
}

void ServeAndEatCake::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    VDGameDataManager* game = this->game();
    if (!game) return;
    auto* pieces = named<Pieces>(game, "pieces");
    auto* cake = named<CakeInPieces>(game, "cakeInPieces");
    auto* table = named<TableItems>(game, "tableItems");
    // Each object is checked on its own, so one that is missing does not keep the others from
    // being shut down.
    if (cake) {
        for (const auto& piece : cake->items()) piece->dragging()->disallowDrags();
    }
    if (pieces) {
        for (const auto& spot : pieces->items()) spot->tap()->disallowTaps();
    }
    if (table) {
        for (const auto& jug : table->jugs()) jug->dragging()->disallowDrags();
        for (const auto& glass : table->glasses()) glass->tap()->disallowTaps();
    }
    if (auto* giftSpot = named<GiftSpot>(game, "giftSpot"); giftSpot && giftSpot->gift()) {
        giftSpot->gift()->tap()->disallowTaps();
    }
    if (pieces) pieces->hide();
    if (cake) cake->hide();
    // Only the jugs are hidden; the glasses stay, no longer taking taps.
    if (table) table->hideJugs();
}
