// The cake choice, the first phase of a round: a cake dragged onto the cake spot ends it.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class ChooseCake : public VDGamePhase {
public:
    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
