// Delayed set-up of the choosing phases. It runs only while the visit of its phase that asked for it
// is still the game's current one: a phase left before its delay ends (a round given up, a test
// entering phases directly) must not lay out its objects after its exit has tidied them away, nor
// twice, early, when it is entered again within the delay. Main thread only.
#pragma once

#include <functional>

#include "base/core/Ref.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/CakeChoice.h"
#include "game/play/GameplayLayer.h"
#include "game/play/VDGamePhase.h"
#include "game/support/DelayedBlocks.h"

// The visit of the game's current phase; an empty one when there is none.
inline PhaseVisit currentVisit(VDGameDataManager* game) {
    auto* layer = game ? dynamic_cast<GameplayLayer*>(game->dataManagerObject()) : nullptr;
    return visitOf(layer ? layer->currentPhase() : nullptr);
}

// Calls block with the phase's game at once, provided the visit is still the one under way of the
// current phase of a game that is still there.
inline void ifStillCurrent(const PhaseVisit& visit, const std::function<void(VDGameDataManager*)>& block) {
    const base::Ref<VDGamePhase> alive = visit.phase.lock();
    VDGameDataManager* game = alive ? alive->game() : nullptr;
    auto* layer = game ? dynamic_cast<GameplayLayer*>(game->dataManagerObject()) : nullptr;
    if (layer && layer->currentPhase() == alive.get() && alive->entries() == visit.entry) block(game);
}

// The same after seconds (performBlockAfterDelay), for the visit of phase under way.
inline void performPhaseBlockAfterDelay(VDGamePhase* phase, std::function<void(VDGameDataManager*)> block,
                                        double seconds) {
    performBlockAfterDelay([visit = visitOf(phase), block = std::move(block)] { ifStillCurrent(visit, block); },
                           seconds);
}

// The set-up the plate and gift choices share: after seconds, show (which shows the tray and returns
// it); after seconds more, and once the tray's items exist (it makes them as it starts sliding), wire.
inline void showTrayThenWire(VDGamePhase* phase, double seconds, std::function<ItemTray*(VDGameDataManager*)> show,
                             std::function<void(VDGameDataManager*)> wire) {
    const PhaseVisit visit = visitOf(phase);
    performPhaseBlockAfterDelay(
        phase,
        [seconds, visit, show = std::move(show), wire = std::move(wire)](VDGameDataManager* game) {
            const base::Ref<ItemTray> tray(show(game));
            performBlockAfterDelay(
                [visit, tray, wire] {
                    if (!tray) return ifStillCurrent(visit, wire);
                    tray->afterItems([visit, wire] { ifStillCurrent(visit, wire); });
                },
                seconds);
        },
        seconds);
}
