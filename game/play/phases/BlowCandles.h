// Blowing out the candles: ends when the last candle is out.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class BlowCandles : public VDGamePhase {
public:
    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
