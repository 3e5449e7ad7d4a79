#include "game/play/phases/WaitingForRestart.h"

void WaitingForRestart::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // The restart widget joins here.
}

void WaitingForRestart::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
