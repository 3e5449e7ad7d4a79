/*
 * Runs two camera orbits one after the other, each for half the duration: the outgoing scene turns
 * edge-on and hides, then the incoming one shows and turns to face the viewer. Subclasses supply
 * only the angles and flags that onEnter reads. The finish call sits in the incoming scene's
 * sequence, so the transition also ends when there is no outgoing scene.
 */
#include "engine-extras/transitions/GXTransitionFlip.h"

#include "engine/actions/GXActionCamera.h"
#include "engine/actions/GXActionInstant.h"
#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"

void GXTransitionFlip::onEnter() {
    GXTransitionSceneOriented::onEnter();
    _inScene->setVisible(false);
    const bool forward = _orientation == forwardOrientation();
    // Either way the incoming turn ends face-on: 270 + 90 = 360, or 90 - 90 = 0.
    const float inAngleZ = forward ? 270 : 90;
    const float turn = forward ? 90 : -90;
    const float half = _duration / 2;
    auto inOrbit = GXOrbitCamera::actionWithDuration(half, 1, 0, inAngleZ, turn, incomingAngleX(), 0);
    auto outOrbit = GXOrbitCamera::actionWithDuration(half, 1, 0, 0, turn, outgoingAngleX(), 0);
    auto finish = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::finish));
    // Each scene gets its own delay: one action never serves two targets.
    auto inWait = GXDelayTime::actionWithDuration(half);
    auto outWait = GXDelayTime::actionWithDuration(half);
    base::Ref<GXFiniteTimeAction> inAction, outAction;
    if (zooms()) {
        // Matches the size the outgoing scene has shrunk to at half time, so the two halves join
        // without a jump.
        _inScene->setScale(0.5f);
        auto grow =
            GXSpawn::actions({inOrbit.get(), GXScaleTo::actionWithDuration(half, 1).get(), GXShow::action().get()});
        auto shrink = GXSpawn::actions({outOrbit.get(), GXScaleTo::actionWithDuration(half, 0.5f).get()});
        auto showAgain = showsAfterSpawn() ? base::Ref<GXFiniteTimeAction>(GXShow::action().get()) : nullptr;
        inAction = showAgain ? GXSequence::actions({inWait.get(), grow.get(), showAgain.get(), finish.get()})
                             : GXSequence::actions({inWait.get(), grow.get(), finish.get()});
        outAction = GXSequence::actions({shrink.get(), GXHide::action().get(), outWait.get()});
    } else {
        inAction = GXSequence::actions({inWait.get(), GXShow::action().get(), inOrbit.get(), finish.get()});
        outAction = GXSequence::actions({outOrbit.get(), GXHide::action().get(), outWait.get()});
    }
    runOnScene(_inScene.get(), inAction.get());
    if (_outScene) runOnScene(_outScene.get(), outAction.get());
}
