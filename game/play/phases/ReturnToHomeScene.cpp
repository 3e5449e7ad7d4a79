/*
 * Clears unused pictures from the caches, then fades to the start screen over 0.4 s.
 */
#include "game/play/phases/ReturnToHomeScene.h"

#include <vector>

#include "engine-extras/transitions/GXTransitionFade.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "game/scenes/MainMenuLayer.h"

void ReturnToHomeScene::phaseWillEnterFromPhase(VDGamePhase* previous) {
    // The start screen's pictures, loaded ahead while the restart panel showed, stay for the screen.
    const std::vector<base::Ref<GXTexture2D>> startScreen = MainMenuLayer::picturesInCache();
    // The references in startScreen keep those textures in use, so this sweep spares them; the
    // vector must outlive it.
    GXTextureCache::sharedTextureCache()->removeUnusedTextures();
    GXSpriteFrameCache::sharedSpriteFrameCache()->removeUnusedSpriteFrames();
    GXDirector::sharedDirector()->replaceScene(
        GXTransitionFade::transitionWithDuration(0.4f, MainMenuLayer::scene().get()).get());
}

void ReturnToHomeScene::phaseWillExitToPhase(VDGamePhase* next) {
}
