// Choosing a gift: ends when the gift is on the table.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class ChoosePackage : public VDGamePhase {
public:
    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
