#include "engine-extras/transitions/GXTransitionCrossFade.h"

#include <GLES2/gl2.h>

#include "engine-extras/render/GXRenderTexture.h"
#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXLayerColor.h"

namespace {

// The scene drawn into a window-sized render texture centred on the window; null without GL.
base::Ref<GXRenderTexture> snapshot(GXScene* scene, CGSize size) {
    auto texture = GXRenderTexture::renderTextureWithWidth(static_cast<int32_t>(size.width),
                                                           static_cast<int32_t>(size.height));
    if (!texture) return nullptr;
    texture->sprite()->setAnchorPoint(CGPoint{0.5f, 0.5f});
    texture->setPosition(CGPoint{size.width * 0.5f, size.height * 0.5f});
    texture->setAnchorPoint(CGPoint{0.5f, 0.5f});
    texture->begin();
    if (scene) scene->visit();
    texture->end();
    return texture;
}

}  // namespace

void GXTransitionCrossFade::onEnter() {
    GXTransitionScene::onEnter();
    const CGSize size = GXDirector::sharedDirector()->winSize();
    auto layer = GXLayerColor::layerWithColor(gxColor4B{0, 0, 0, 0});
    auto inTexture = snapshot(_inScene.get(), size);
    auto outTexture = snapshot(_outScene.get(), size);
    const bool snapshots = inTexture && outTexture;
    if (snapshots) {
        inTexture->sprite()->setBlendFunc({GL_ONE, GL_ONE});
        outTexture->sprite()->setBlendFunc({GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});
        // Blended by its alpha, the fading snapshot must not also have its colour multiplied by its
        // opacity (as a render texture's sprite has): the screen would dip darker than both scenes.
        outTexture->sprite()->setOpacityModifyRGB(false);
        layer->addChild(inTexture.get());
        layer->addChild(outTexture.get());
        inTexture->sprite()->setOpacity(255);
        outTexture->sprite()->setOpacity(255);
    }
    // Without both snapshots (no GL framebuffer) the transition still runs its time and switches: the
    // layer fades, since a snapshot left off the stage would never run its action.
    GXNode* fading = snapshots ? static_cast<GXNode*>(outTexture->sprite()) : layer.get();
    auto fade = GXFadeTo::actionWithDuration(_duration, 0);
    auto swap = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::hideOutShowIn));
    auto done = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::finish));
    fading->runAction(GXSequence::actions({fade.get(), swap.get(), done.get()}).get());
    addChild(layer.get(), 2, kSceneFade);
}

void GXTransitionCrossFade::onExit() {
    removeChildByTag(kSceneFade, true);
    GXTransitionScene::onExit();
}
