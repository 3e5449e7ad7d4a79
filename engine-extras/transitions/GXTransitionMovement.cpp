/*
 * Animates the position, scale or rotation of the two scenes. Each onEnter first lets the base
 * enter the incoming scene, then sets the starting state, then passes its actions to runOnScene,
 * which records them so that cleanup can stop them if the transition is cut short. The chain that
 * ends in finish lasts the full duration; finish then resets position, scale and rotation and
 * schedules the switch.
 */
#include "engine-extras/transitions/GXTransitionMovement.h"

#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXJumpBy.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRotateTo.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXSpawn.h"
#include "engine/director/GXDirector.h"

namespace {

constexpr CGPoint kCentre{0.5f, 0.5f};

CGSize windowSize() { return GXDirector::sharedDirector()->winSize(); }

base::Ref<GXCallFunc> callFinish(GXTransitionScene* transition) {
    return GXCallFunc::actionWithTarget(transition, gxSelector(&GXTransitionScene::finish));
}

}  // namespace

void GXTransitionRotoZoom::onEnter() {
    GXTransitionScene::onEnter();
    _inScene->setScale(0.001f);
    _inScene->setAnchorPoint(kCentre);
    if (_outScene) {
        _outScene->setScale(1.0f);
        _outScene->setAnchorPoint(kCentre);
    }
    auto scale = GXScaleBy::actionWithDuration(_duration / 2, 0.001f);
    auto rotate = GXRotateBy::actionWithDuration(_duration / 2, 360 * 2);
    auto spin = GXSpawn::actions({scale.get(), rotate.get()});
    auto rotozoom = GXSequence::actions({spin.get(), GXDelayTime::actionWithDuration(_duration / 2).get()});
    // The outgoing scene shrinks and turns twice, then waits; reversed, the incoming one waits
    // first and then unwinds. The scale is relative, so its reverse multiplies by 1000 and takes
    // the starting 0.001 to 1.
    auto back = base::dynamic_ref_cast<GXFiniteTimeAction>(rotozoom->reverse());
    if (_outScene) runOnScene(_outScene.get(), rotozoom.get());
    runOnScene(_inScene.get(), GXSequence::actions({back.get(), callFinish(this).get()}).get());
}

// Works in quarters of the duration: the outgoing scene shrinks, then jumps away; the incoming one
// waits through both, jumps in, then grows.
void GXTransitionJumpZoom::onEnter() {
    GXTransitionScene::onEnter();
    const CGSize size = windowSize();
    _inScene->setScale(0.5f);
    _inScene->setPosition(CGPoint{size.width, 0});
    _inScene->setAnchorPoint(kCentre);
    if (_outScene) _outScene->setAnchorPoint(kCentre);
    // Two hops covering one window width to the left. In a window 480 wide the incoming scene
    // starts at x = 480 and lands at 0, with hops 120 high.
    auto jump = GXJumpBy::actionWithDuration(_duration / 4, CGPoint{-size.width, 0}, size.width / 4, 2);
    // The incoming scene jumps as the outgoing one did, a quarter later: an own copy, so the two
    // never share an action's target at the hand-over tick.
    auto jumpIn = base::dynamic_ref_cast<GXFiniteTimeAction>(jump->copy());
    auto scaleIn = GXScaleTo::actionWithDuration(_duration / 4, 1.0f);
    auto scaleOut = GXScaleTo::actionWithDuration(_duration / 4, 0.5f);
    if (_outScene) runOnScene(_outScene.get(), GXSequence::actions({scaleOut.get(), jump.get()}).get());
    auto delay = GXDelayTime::actionWithDuration(_duration / 2);
    auto arrive = GXSequence::actions({jumpIn.get(), scaleIn.get()});
    runOnScene(_inScene.get(), GXSequence::actions({delay.get(), arrive.get(), callFinish(this).get()}).get());
}

void GXTransitionMoveInL::initScenes() { _inScene->setPosition(CGPoint{-windowSize().width, 0}); }
void GXTransitionMoveInR::initScenes() { _inScene->setPosition(CGPoint{windowSize().width, 0}); }
void GXTransitionMoveInT::initScenes() { _inScene->setPosition(CGPoint{0, windowSize().height}); }
void GXTransitionMoveInB::initScenes() { _inScene->setPosition(CGPoint{0, -windowSize().height}); }

// The target is absolute, so all four directions share this action and override only initScenes.
base::Ref<GXActionInterval> GXTransitionMoveInL::action() {
    return GXMoveTo::actionWithDuration(_duration, CGPointZero);
}

base::Ref<GXActionInterval> GXTransitionMoveInL::easeActionWithAction(GXActionInterval* action) {
    return GXEaseOut::actionWithAction(action, 2.0f);
}

void GXTransitionMoveInL::onEnter() {
    GXTransitionScene::onEnter();
    // Comes after the base onEnter, so the starting position holds even if the scene's own onEnter
    // moved it.
    initScenes();
    auto eased = easeActionWithAction(action().get());
    runOnScene(_inScene.get(), GXSequence::actions({eased.get(), callFinish(this).get()}).get());
}

// This offset and the move in action() must stay exact opposites: in a window 480 wide the scene
// starts at -479.5 and moves by 479.5 to 0. Otherwise finish would snap it into place at the end.
void GXTransitionSlideInL::initScenes() { _inScene->setPosition(CGPoint{-(windowSize().width - kSeam), 0}); }
void GXTransitionSlideInR::initScenes() { _inScene->setPosition(CGPoint{windowSize().width - kSeam, 0}); }
void GXTransitionSlideInT::initScenes() { _inScene->setPosition(CGPoint{0, windowSize().height - kSeam}); }
void GXTransitionSlideInB::initScenes() { _inScene->setPosition(CGPoint{0, -(windowSize().height - kSeam)}); }

// A relative move, so it serves both scenes: the incoming one ends at 0 while the outgoing one
// leaves 0 for the far side.
base::Ref<GXActionInterval> GXTransitionSlideInL::action() {
    return GXMoveBy::actionWithDuration(_duration, CGPoint{windowSize().width - kSeam, 0});
}
base::Ref<GXActionInterval> GXTransitionSlideInR::action() {
    return GXMoveBy::actionWithDuration(_duration, CGPoint{-(windowSize().width - kSeam), 0});
}
base::Ref<GXActionInterval> GXTransitionSlideInT::action() {
    return GXMoveBy::actionWithDuration(_duration, CGPoint{0, -(windowSize().height - kSeam)});
}
base::Ref<GXActionInterval> GXTransitionSlideInB::action() {
    return GXMoveBy::actionWithDuration(_duration, CGPoint{0, windowSize().height - kSeam});
}

base::Ref<GXActionInterval> GXTransitionSlideInL::easeActionWithAction(GXActionInterval* action) {
    return GXEaseOut::actionWithAction(action, 2.0f);
}

void GXTransitionSlideInL::onEnter() {
    GXTransitionScene::onEnter();
    initScenes();
    // action() is called once per scene because both moves run at the same time and each needs its
    // own instance.
    auto in = easeActionWithAction(action().get());
    auto out = easeActionWithAction(action().get());
    runOnScene(_inScene.get(), in.get());
    // Without an outgoing scene the incoming one ends the transition.
    GXScene* last = _outScene ? _outScene.get() : _inScene.get();
    // The delay runs beside the incoming scene's move and only times the finish call.
    auto lastMove = _outScene ? base::Ref<GXFiniteTimeAction>(out) : GXDelayTime::actionWithDuration(_duration);
    runOnScene(last, GXSequence::actions({lastMove.get(), callFinish(this).get()}).get());
}

base::Ref<GXActionInterval> GXTransitionShrinkGrow::easeActionWithAction(GXActionInterval* action) {
    return GXEaseOut::actionWithAction(action, 2.0f);
}

void GXTransitionShrinkGrow::onEnter() {
    GXTransitionScene::onEnter();
    _inScene->setScale(0.001f);
    // The scenes scale about different points: for a scene 480 wide, x = 320 here and x = 160 for
    // the outgoing one.
    _inScene->setAnchorPoint(CGPoint{2 / 3.0f, 0.5f});
    auto grow = easeActionWithAction(GXScaleTo::actionWithDuration(_duration, 1.0f).get());
    auto shrink = easeActionWithAction(GXScaleTo::actionWithDuration(_duration, 0.01f).get());
    runOnScene(_inScene.get(), grow.get());
    if (_outScene) {
        _outScene->setScale(1.0f);
        _outScene->setAnchorPoint(CGPoint{1 / 3.0f, 0.5f});
        // finish hides the outgoing scene and sets its scale back to 1, so the 0.01 reached here
        // does not stay on it.
        runOnScene(_outScene.get(), GXSequence::actions({shrink.get(), callFinish(this).get()}).get());
    } else {
        auto wait = GXDelayTime::actionWithDuration(_duration);
        runOnScene(_inScene.get(), GXSequence::actions({wait.get(), callFinish(this).get()}).get());
    }
}
