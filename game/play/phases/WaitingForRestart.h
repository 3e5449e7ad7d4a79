// The end of a round: the restart widget offers play again or home.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class WaitingForRestart : public VDGamePhase {
public:
    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
