// Serving and eating the cake: the cake is cut into nine pieces that go onto the plates and are eaten
// bite by bite; meanwhile juice can be poured and sipped, the gift unwrapped and the poppers popped.
// Ends when every piece is eaten. Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class ServeAndEatCake : public VDGamePhase {
public:
    // After the candles the serving waits for them to fly away.
    static constexpr double kAfterCandlesSeconds = 2.7;

    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
};
