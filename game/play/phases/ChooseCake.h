// The cake choice, the first phase of a round: a cake dragged onto the cake spot ends it.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class ChooseCake : public VDGamePhase {
public:
    // Asks the texture loader for what the phase shows (the table, its cloths, the cakes and their
    // shadows), so that a round's start decodes none of it. The cache keeps it; the phase and the
    // objects drop it as they do what they loaded themselves.
    static void loadPicturesAhead();

    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
