#include "game/play/phases/ReturnToHomeScene.h"

#include "engine-extras/transitions/GXTransitionFade.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/scenes/MainMenuLayer.h"

void ReturnToHomeScene::phaseWillEnterFromPhase(VDGamePhase* previous) {
    GXTextureCache::sharedTextureCache()->removeUnusedTextures();
    GXSpriteFrameCache::sharedSpriteFrameCache()->removeUnusedSpriteFrames();
    GXDirector::sharedDirector()->replaceScene(
        GXTransitionFade::transitionWithDuration(0.4f, MainMenuLayer::scene().get()).get());
}

void ReturnToHomeScene::phaseWillExitToPhase(VDGamePhase* next) {
}
