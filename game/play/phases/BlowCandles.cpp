#include "game/play/phases/BlowCandles.h"

void BlowCandles::phaseWillEnterFromPhase(VDGamePhase* previous) {
    logEnter();
    // The candles joins here.
}

void BlowCandles::phaseWillExitToPhase(VDGamePhase* next) {
    logExit();
}
