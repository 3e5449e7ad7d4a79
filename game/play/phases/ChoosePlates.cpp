/*
 * Lets plates be moved freely between the tray's stacks and the places on the table until every
 * place is filled, then asks for the gift choice through a trigger. Entering adds the theme's
 * plate sheet and shows the cake spot before the tray and places appear; the drag rules are set up
 * separately, once both exist. Leaving ends the dragging but keeps the laid plates.
 */
#include "game/play/phases/ChoosePlates.h"

#include <vector>

#include "engine/textures/GXSpriteFrameCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/PropertyTrigger.h"
#include "game/objects/VDGameDataManager.h"
#include "game/party/CakeSpot.h"
#include "game/party/PartySupport.h"
#include "game/party/PhaseDelay.h"
#include "game/party/Plates.h"
#include "game/play/GameplayLayer.h"
#include "game/support/UniversalResources.h"

namespace {

// Every stack and every place may take a plate from every other stack and place; the trigger asks
// for the gift once every place holds one.
void wirePlates(VDGameDataManager* game) {
    auto* tray = dynamic_cast<PlatesTray*>(game->objectNamed("platesTray"));
    auto* plates = dynamic_cast<Plates*>(game->objectNamed("plates"));
    if (!tray || !plates) return;
    const auto stacks = tray->stacks();
    const auto spots = plates->items();
    // With 3 stacks and 4 places, a stack gets 4 places and 2 other stacks as targets, and a place
    // gets 3 stacks here and 3 other places in the next loop.
    for (const auto& stack : stacks) {
        for (const auto& spot : spots) {
            stack->dragging()->allowDragTo(spot->dropTarget());
            spot->dragging()->allowDragTo(stack->dropTarget());
        }
        for (const auto& other : stacks) {
            // A stack is never its own target.
            if (other != stack) stack->dragging()->allowDragTo(other->dropTarget());
        }
    }
    std::vector<base::Ref<base::Object>> places;
    // Disabling a place must come after its last allowDragTo, from this loop or the one above, so
    // it stands at the end of the place's own turn.
    for (const auto& spot : spots) {
        for (const auto& other : spots) {
            if (other != spot) spot->dragging()->allowDragTo(other->dropTarget());
        }
        spot->dragging()->setDisabled(true);  // allowDragTo enabled it: an empty place has nothing to pick up
        places.emplace_back(spot->dropTarget());
    }
    if (auto* trigger = dynamic_cast<PropertyTrigger*>(game->objectNamed("trigger"))) {
        // A place counts as filled when its drop target is disabled; the trigger waits for that on
        // the whole list.
        trigger->watchObjects(std::move(places), "disabled", true, game->phaseNamed(kChoosePackagePhase));
    }
}

}  // namespace

void ChoosePlates::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    VDGameDataManager* game = this->game();
    if (!game) return;
    // Only the current theme's sheet is added, and before anything that shows plates.
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(),
                                     platesSheet(AssetManager::sharedInstance()->currentTheme()));
    if (auto* spot = dynamic_cast<CakeSpot*>(game->objectNamed("cakeSpot"))) spot->show();
    // The half-second pause applies only after the cake choice; otherwise d is 0.
    const double d = previous && previous == game->phaseNamed(kChooseCakePhase) ? 0.5 : 0;
    showTrayThenWire(
        this, d,
        [](VDGameDataManager* game) -> ItemTray* {
            auto* tray = dynamic_cast<PlatesTray*>(game->objectNamed("platesTray"));
            if (tray) tray->show();
            if (auto* plates = dynamic_cast<Plates*>(game->objectNamed("plates"))) plates->show();
            return tray;
        },
        wirePlates);
}

void ChoosePlates::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
    VDGameDataManager* game = this->game();
    if (!game) return;
    auto* tray = dynamic_cast<PlatesTray*>(game->objectNamed("platesTray"));
    if (tray) {
        for (const auto& stack : tray->stacks()) stack->dragging()->disallowDrags();
    }
    if (auto* plates = dynamic_cast<Plates*>(game->objectNamed("plates"))) {
        for (const auto& spot : plates->items()) spot->dragging()->disallowDrags();
    }
    // Only the tray goes: the plates stay on the table for the phases that follow.
    if (tray) tray->hide();
}
