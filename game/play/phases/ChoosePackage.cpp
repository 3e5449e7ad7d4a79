#include "game/play/phases/ChoosePackage.h"

void ChoosePackage::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // Choosing the gift joins here.
}

void ChoosePackage::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
