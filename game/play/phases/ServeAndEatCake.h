// Serving and eating the cake: ends when every piece is eaten.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class ServeAndEatCake : public VDGamePhase {
public:
    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
