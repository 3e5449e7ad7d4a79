#include "game/play/phases/ChoosePlates.h"

void ChoosePlates::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // Laying the plates joins here.
}

void ChoosePlates::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
