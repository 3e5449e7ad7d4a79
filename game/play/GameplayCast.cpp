/*
 * Builds the cast a play scene is made from: recipes for its game objects and phases, and the key
 * of the phase to start in. The recipes have not run when party() returns; GameplayLayer keeps the
 * cast and calls them in onEnter, so one cast serves repeated entries. The order of the objects
 * carries meaning, since the layer offers a touch to later ones first.
 */
#include "game/objects/PropertyTrigger.h"
#include "game/party/CakeChoice.h"
#include "game/party/CakePieces.h"
#include "game/party/CakeSpot.h"
#include "game/party/Candles.h"
#include "game/party/Drinks.h"
#include "game/party/Gifts.h"
#include "game/party/Plates.h"
#include "game/party/Washing.h"
#include "game/play/GameplayLayer.h"
#include "game/play/phases/BlowCandles.h"
#include "game/play/phases/ChooseCake.h"
#include "game/play/phases/ChoosePackage.h"
#include "game/play/phases/ChoosePlates.h"
#include "game/play/phases/ReturnToHomeScene.h"
#include "game/play/phases/ServeAndEatCake.h"
#include "game/play/phases/WaitingForRestart.h"
#include "game/play/phases/WashingUp.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/scenes/RestartWidget.h"
#include "game/table/Table.h"

namespace {

// T::object() must give something a VDGameObject reference can hold. The z counts only when the
// object made has a node.
template <class T>
GameplayCast::Object object(const char* key, int32_t z) {
    return {key, [] { return base::Ref<VDGameObject>(T::object()); }, z};
}

template <class T>
GameplayCast::Phase phase(const char* key) {
    // The game is a parameter, not a capture, because no layer exists yet when the cast is put
    // together.
    return {key, [](VDGameDataManager* game) {
                return base::Ref<VDGamePhase>(VDGamePhase::phaseWithGameDataManager<T>(game));
            }};
}

}  // namespace

GameplayCast GameplayCast::party() {
    GameplayCast cast;
    // In this order, each with its node's z. Each object joins the list when its class lands:
    // "table" (0), "cakeSpot", "giftSpot", "cakeInPieces" (10), "cakeTray", "platesTray",
    // "giftsTray", "washingTray" (15), "plates" (5), "pieces" (10), then the trigger, then
    // "lights", "candles" (15), "tableItems" (10), "restartWidget", "instrPicture" (15).
    cast.objects = {
        object<Table>("table", 0),
        object<CakeSpot>("cakeSpot", 10),
        object<GiftSpot>("giftSpot", 10),
        object<CakeInPieces>("cakeInPieces", 10),
        object<CakeTray>("cakeTray", 15),
        object<PlatesTray>("platesTray", 15),
        object<GiftsTray>("giftsTray", 15),
        object<WashingTray>("washingTray", 15),
        object<Plates>("plates", 5),
        object<Pieces>("pieces", 10),
        object<PropertyTrigger>("trigger", 0),
        object<Lights>("lights", 15),
        object<Candles>("candles", 15),
        object<TableItems>("tableItems", 10),
        object<RestartWidget>("restartWidget", 15),
        object<InstructionsPicture>("instrPicture", 15),
    };
    // The layer files phases by key, so this order decides only the order of construction, not of
    // play.
    cast.phases = {
        phase<ChooseCake>(kChooseCakePhase),
        phase<ChoosePlates>(kChoosePlatesPhase),
        phase<ChoosePackage>(kChoosePackagePhase),
        phase<ServeAndEatCake>(kServeCakePhase),
        phase<BlowCandles>(kBlowCandlesPhase),
        phase<WashingUp>(kWashingPhase),
        phase<WaitingForRestart>(kWaitingForRestartPhase),
        phase<ReturnToHomeScene>(kReturnHomePhase),
    };
    // Must equal a key listed above: an unknown one makes phaseNamed return null, and the layer
    // would start with no current phase.
    cast.firstPhase = kChooseCakePhase;
    return cast;
}
