/*
 * Hides a scene change behind a layer of plain colour. The layer fades in over the outgoing scene,
 * the scenes are swapped while it covers them, and it fades out again before the transition
 * finishes. One action sequence on the layer drives all of this, and leaving the stage removes the
 * layer.
 */
#include "engine-extras/transitions/GXTransitionFade.h"

#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/scene/GXLayerColor.h"

base::Ref<GXTransitionFade> GXTransitionFade::transitionWithDuration(float duration, GXScene* scene,
                                                                     gxColor3B color) {
    auto transition = base::make<GXTransitionFade>();
    if (!transition->initWithDuration(duration, scene, color)) return nullptr;
    return transition;
}

bool GXTransitionFade::initWithDuration(float duration, GXScene* scene) {
    return initWithDuration(duration, scene, gxColor3B{0, 0, 0});
}

bool GXTransitionFade::initWithDuration(float duration, GXScene* scene, gxColor3B color) {
    if (!GXTransitionScene::initWithDuration(duration, scene)) return false;
    // Alpha starts at 0 so the layer is clear until the fade in raises it.
    _color = gxColor4B{color.r, color.g, color.b, 0};
    return true;
}

void GXTransitionFade::onEnter() {
    GXTransitionScene::onEnter();
    auto layer = GXLayerColor::layerWithColor(_color);
    // Keeps the incoming scene from showing before the swap.
    _inScene->setVisible(false);
    addChild(layer.get(), 2, kSceneFade);
    GXNode* f = getChildByTag(kSceneFade);
    // Each fade takes half the time: for a duration of 1 second, the swap comes at 0.5.
    auto in = GXFadeIn::actionWithDuration(_duration / 2);
    auto swap = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::hideOutShowIn));
    auto out = GXFadeOut::actionWithDuration(_duration / 2);
    auto done = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::finish));
    f->runAction(GXSequence::actions({in.get(), swap.get(), out.get(), done.get()}).get());
}

void GXTransitionFade::onExit() {
    GXTransitionScene::onExit();
    removeChildByTag(kSceneFade, true);
}
