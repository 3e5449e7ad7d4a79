#include "game/play/phases/ReturnToHomeScene.h"

void ReturnToHomeScene::phaseWillEnterFromPhase(VDGamePhase* previous) {
    // Going home joins here.
}

void ReturnToHomeScene::phaseWillExitToPhase(VDGamePhase* next) {
}
