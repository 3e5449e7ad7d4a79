/*
 * Draws one scene into a texture on entering, wraps that snapshot in a progress timer and runs the
 * timer's percentage from _from to _to, calling finish at the end. setupTransition picks the scene
 * and the range, and progressTimerNodeWithRenderTexture picks the timer's shape, so a subclass
 * changes the effect without touching onEnter. The timer is a child of the transition, not of
 * either scene, and leaves with it in onExit.
 */
#include "engine-extras/transitions/GXTransitionProgress.h"

#include "engine-extras/progress/GXProgressActions.h"
#include "engine-extras/progress/GXProgressTimer.h"
#include "engine-extras/render/GXRenderTexture.h"
#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSprite.h"

namespace {

// A timer over the snapshot, centred on the window, at the percentage it starts from.
base::Ref<GXProgressTimer> timerOver(GXRenderTexture* texture, int32_t type, float percentage) {
    auto timer = GXProgressTimer::progressWithSprite(texture->sprite());
    if (!timer) return nullptr;
    // The timer's own geometry then shows the snapshot upright.
    timer->sprite()->setFlipY(true);
    timer->setType(type);
    // The percentage argument is not used for a radial timer: its direction has to be set first,
    // so radial() sets the percentage itself.
    if (type == kGXProgressTimerTypeRadial) return timer;
    timer->setPercentage(percentage);
    return timer;
}

base::Ref<GXNode> centred(base::Ref<GXProgressTimer> timer) {
    if (!timer) return nullptr;
    const CGSize size = GXDirector::sharedDirector()->winSize();
    timer->setPosition(CGPoint{size.width / 2, size.height / 2});
    timer->setAnchorPoint(CGPoint{0.5f, 0.5f});
    return base::Ref<GXNode>(timer.get());
}

base::Ref<GXNode> radial(GXRenderTexture* texture, bool reverse) {
    auto timer = timerOver(texture, kGXProgressTimerTypeRadial, 100);
    if (!timer) return nullptr;
    // Type, direction, then percentage: the percentage builds the vertices.
    timer->setReverseDirection(reverse);
    timer->setPercentage(100);
    return centred(timer);
}

// The rate says which axes follow the percentage, and the midpoint is the spot the bar shrinks to
// or grows from. Rate (1, 0) changes only the width, (0, 1) only the height and (1, 1) both.
base::Ref<GXNode> bar(GXRenderTexture* texture, CGPoint midpoint, CGPoint rate, float percentage) {
    auto timer = timerOver(texture, kGXProgressTimerTypeBar, percentage);
    if (!timer) return nullptr;
    timer->setMidpoint(midpoint);
    timer->setBarChangeRate(rate);
    return centred(timer);
}

}  // namespace

void GXTransitionProgress::setupTransition() {
    // Null when no scene was running; onEnter then skips the visit and the snapshot stays plain
    // black.
    _sceneToBeModified = _outScene.get();
    _from = 100;
    _to = 0;
}

base::Ref<GXNode> GXTransitionProgress::progressTimerNodeWithRenderTexture(GXRenderTexture*) { return nullptr; }

void GXTransitionProgress::onEnter() {
    GXTransitionScene::onEnter();
    // Must come before the snapshot, since it chooses the scene to draw, and after the base
    // onEnter, since the incoming scene has to be entered before it can be that scene.
    setupTransition();
    const CGSize size = GXDirector::sharedDirector()->winSize();
    auto texture = GXRenderTexture::renderTextureWithWidth(static_cast<int32_t>(size.width),
                                                           static_cast<int32_t>(size.height));
    base::Ref<GXNode> node;
    if (texture) {
        texture->sprite()->setAnchorPoint(CGPoint{0.5f, 0.5f});
        texture->setPosition(CGPoint{size.width / 2, size.height / 2});
        texture->setAnchorPoint(CGPoint{0.5f, 0.5f});
        // Opaque black, so places the scene leaves undrawn do not let the live scene show through
        // the snapshot.
        texture->clear(0, 0, 0, 1);
        texture->begin();
        if (_sceneToBeModified) _sceneToBeModified->visit();
        texture->end();
        node = progressTimerNodeWithRenderTexture(texture.get());
    }
    // From now on only the snapshot shows the outgoing scene.
    if (_sceneToBeModified == _outScene.get()) hideOutShowIn();
    auto done = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::finish));
    if (!node) {
        // No snapshot (no GL framebuffer, or the abstract base): the transition still runs its
        // time and switches.
        runAction(GXSequence::actions({GXDelayTime::actionWithDuration(_duration).get(), done.get()}).get());
        return;
    }
    // This action runs on the timer node, so runOnScene does not record it; removing the node with
    // cleanup in onExit is what ends it early.
    node->runAction(GXSequence::actions({GXProgressFromTo::actionWithDuration(_duration, _from, _to).get(),
                                         done.get()})
                        .get());
    addChild(node.get(), 2, kSceneRadial);
}

void GXTransitionProgress::onExit() {
    removeChildByTag(kSceneRadial, true);
    GXTransitionScene::onExit();
}

base::Ref<GXNode> GXTransitionProgressRadialCCW::progressTimerNodeWithRenderTexture(GXRenderTexture* texture) {
    return radial(texture, false);
}

base::Ref<GXNode> GXTransitionProgressRadialCW::progressTimerNodeWithRenderTexture(GXRenderTexture* texture) {
    return radial(texture, true);
}

base::Ref<GXNode> GXTransitionProgressHorizontal::progressTimerNodeWithRenderTexture(GXRenderTexture* texture) {
    return bar(texture, CGPoint{1, 0}, CGPoint{1, 0}, 100);
}

base::Ref<GXNode> GXTransitionProgressVertical::progressTimerNodeWithRenderTexture(GXRenderTexture* texture) {
    return bar(texture, CGPoint{0, 0}, CGPoint{0, 1}, 100);
}

// Reverses the base's roles: the incoming scene's snapshot grows from nothing, so onEnter leaves
// the outgoing scene visible.
void GXTransitionProgressInOut::setupTransition() {
    _sceneToBeModified = _inScene.get();
    _from = 0;
    _to = 100;
}

base::Ref<GXNode> GXTransitionProgressInOut::progressTimerNodeWithRenderTexture(GXRenderTexture* texture) {
    // The starting 0 matches _from, as the 100 in the shrinking variants does, so the timer is
    // already right before its action first runs.
    return bar(texture, CGPoint{0.5f, 0.5f}, CGPoint{1, 1}, 0);
}

base::Ref<GXNode> GXTransitionProgressOutIn::progressTimerNodeWithRenderTexture(GXRenderTexture* texture) {
    return bar(texture, CGPoint{0.5f, 0.5f}, CGPoint{1, 1}, 100);
}
