#include "game/play/phases/ChooseCake.h"

void ChooseCake::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // The cake choice's set-up joins here.
}

void ChooseCake::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
