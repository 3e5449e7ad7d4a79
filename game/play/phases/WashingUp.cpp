#include "game/play/phases/WashingUp.h"

void WashingUp::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // Washing up joins here.
}

void WashingUp::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
