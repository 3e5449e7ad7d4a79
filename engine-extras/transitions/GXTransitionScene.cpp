#include "engine-extras/transitions/GXTransitionScene.h"

#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXCamera.h"
#include "engine/scene/GXNodeGrid.h"

namespace {

void setDispatchEvents(bool on) {
    if (GXTouchDispatcher* dispatcher = GXDirector::sharedDirector()->touchDispatcher()) {
        dispatcher->setDispatchEvents(on);
    }
}

void putBack(GXScene* scene, bool visible) {
    scene->setVisible(visible);
    scene->setPosition(CGPointZero);
    scene->setScale(1.0f);
    scene->setRotation(0);
    // A scene without a camera has nothing to restore.
    if (scene->hasCamera()) scene->camera()->restore();
}

// A scene a transition left part-way: shown, in place, and drawn without the grid of an effect
// that never reached its stop.
void putBackLeft(GXScene* scene) {
    putBack(scene, true);
    if (GXNodeGrid* grid = scene->grid(); grid && grid->active()) grid->setActive(false);
}

}  // namespace

bool GXTransitionScene::initWithDuration(float duration, GXScene* scene) {
    GXScene* running = GXDirector::sharedDirector()->runningScene();
    // A transition to nothing, or to the scene it replaces, has nothing to show.
    if (!scene || scene == running) return false;
    if (!GXScene::init()) return false;
    _duration = duration;
    _inScene = scene;
    _outScene = running;
    sceneOrder();
    return true;
}

void GXTransitionScene::draw() {
    GXScene::draw();
    GXScene* first = _inSceneOnTop ? _outScene.get() : _inScene.get();
    GXScene* second = _inSceneOnTop ? _inScene.get() : _outScene.get();
    if (first) first->visit();
    if (second) second->visit();
}

void GXTransitionScene::onEnter() {
    GXScene::onEnter();
    // How the director installed the transition: a replaced outgoing scene is cleaned up, a pushed one kept
    // intact. Only a later change of scene moves the director's flag, and that one enters us again.
    _sendCleanupToScene = GXDirector::sharedDirector()->sendCleanupToScene();
    // No touch reaches a handler while the transition runs.
    setDispatchEvents(false);
    if (_outScene) _outScene->onExitTransitionDidStart();
    _inScene->onEnter();
}

void GXTransitionScene::onExit() {
    GXScene::onExit();
    setDispatchEvents(true);
    if (_outScene) _outScene->onExit();
    // Left part-way for another scene (or the director's end): the incoming scene goes too,
    // with its timers and touch handlers.
    _inSceneLeft = GXDirector::sharedDirector()->nextScene() != _inScene.get();
    if (_inSceneLeft) {
        _inScene->onExitTransitionDidStart();
        _inScene->onExit();
    } else {
        _inScene->onEnterTransitionDidFinish();
    }
}

void GXTransitionScene::runOnScene(GXScene* scene, GXAction* action) {
    scene->runAction(action);
    _sceneActions.emplace_back(scene, action);
}

void GXTransitionScene::runEndingOnOutScene(GXFiniteTimeAction* ending) {
    if (_outScene) {
        runOnScene(_outScene.get(), ending);
        return;
    }
    auto wait = GXDelayTime::actionWithDuration(ending->duration());
    runOnScene(_inScene.get(), GXSequence::actions({wait.get(), finishAction().get()}).get());
}

base::Ref<GXFiniteTimeAction> GXTransitionScene::finishAction() {
    return GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::finish));
}

void GXTransitionScene::cleanup() {
    GXScene::cleanup();
    for (auto& [scene, action] : _sceneActions) scene->stopAction(action.get());
    _sceneActions.clear();
    if (!_switched) {
        // Replaced or ended before it switched: nothing stays hidden, moved or grabbed.
        putBackLeft(_inScene.get());
        if (_outScene) putBackLeft(_outScene.get());
    }
    GXDirector* director = GXDirector::sharedDirector();
    // The outgoing scene goes when it was replaced, or when it has left the stack all the same (a
    // transition this one was pushed over, which ran on inside it).
    if (_outScene && (_sendCleanupToScene || !director->isSceneInStack(_outScene.get()))) _outScene->cleanup();
    // Left for a scene pushed over it, the incoming scene waits in the stack, whole.
    if (_inSceneLeft && !director->isSceneInStack(_inScene.get())) _inScene->cleanup();
}

void GXTransitionScene::hideOutShowIn() {
    _inScene->setVisible(true);
    if (_outScene) _outScene->setVisible(false);
}

void GXTransitionScene::finish() {
    // Its actions are done or end this tick.
    _sceneActions.clear();
    putBack(_inScene.get(), true);
    if (_outScene) putBack(_outScene.get(), false);
    // Not inside the action that called finish: at the next scheduler tick.
    schedule(gxSelector(&GXTransitionScene::setNewScene), 0);
}

void GXTransitionScene::setNewScene(float) {
    unschedule(gxSelector(&GXTransitionScene::setNewScene));
    GXDirector* director = GXDirector::sharedDirector();
    // A transition another one replaced part-way is that one's outgoing scene: the director's
    // scene is no longer its to replace. A change of scene asked for meanwhile stands.
    if (director->runningScene() != this || director->nextScene()) return;
    _switched = true;
    director->replaceScene(_inScene.get());
    if (_outScene) _outScene->setVisible(true);
}
