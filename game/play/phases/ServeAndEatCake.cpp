#include "game/play/phases/ServeAndEatCake.h"

void ServeAndEatCake::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // Serving the cake joins here.
}

void ServeAndEatCake::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
