#include "game/play/phases/ChooseCake.h"

#include "game/objects/VDGameDataManager.h"
#include "game/table/Table.h"

void ChooseCake::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    if (auto* table = dynamic_cast<Table*>(game() ? game()->objectNamed("table") : nullptr)) table->show();
    // The rest of the cake choice's set-up joins here.
}

void ChooseCake::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
