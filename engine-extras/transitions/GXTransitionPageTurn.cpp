/*
 * Curls one scene over a grid of tiles, then calls finish and stops the grid. Forwards, the
 * outgoing scene curls away; backwards, the same turn runs in reversed time on the incoming scene,
 * which is then drawn on top.
 */
#include "engine-extras/transitions/GXTransitionPageTurn.h"

#include "engine-extras/effects/GXGridAction.h"
#include "engine-extras/effects/GXPageTurn3D.h"
#include "engine/actions/GXActionInstant.h"
#include "engine/actions/GXReverseTime.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"

base::Ref<GXTransitionPageTurn> GXTransitionPageTurn::transitionWithDuration(float duration, GXScene* scene,
                                                                             bool backwards) {
    auto transition = base::make<GXTransitionPageTurn>();
    if (!transition->initWithDuration(duration, scene, backwards)) return nullptr;
    return transition;
}

bool GXTransitionPageTurn::initWithDuration(float duration, GXScene* scene, bool backwards) {
    // Set first: the base initializer asks for the scene order, which reads it.
    _back = backwards;
    return GXTransitionScene::initWithDuration(duration, scene);
}

base::Ref<GXActionInterval> GXTransitionPageTurn::actionWithSize(CGSize size) {
    auto turn = GXPageTurn3D::actionWithDuration(_duration, size);
    if (!_back) return turn;
    return GXReverseTime::actionWithAction(turn.get());
}

void GXTransitionPageTurn::onEnter() {
    GXTransitionScene::onEnter();
    const CGSize window = GXDirector::sharedDirector()->winSize();
    // Keeps the tiles closer to square: 480 by 320 gets 16 by 12, while a tall or exactly square
    // window gets 12 by 16.
    const CGSize grid = window.width > window.height ? CGSize{16, 12} : CGSize{12, 16};
    auto turn = actionWithSize(grid);
    auto stopGrid = GXStopGrid::action();
    if (_back) {
        // Hidden until GXShow runs at the head of the sequence, so the flat page does not cover
        // the outgoing scene before the curl starts.
        _inScene->setVisible(false);
        auto curlIn = GXSequence::actions({GXShow::action().get(), turn.get(), finishAction().get(), stopGrid.get()});
        runOnScene(_inScene.get(), curlIn.get());
    } else {
        // With no outgoing scene nothing curls: the incoming one waits for the length of this
        // sequence and then calls finish.
        runEndingOnOutScene(GXSequence::actions({turn.get(), finishAction().get(), stopGrid.get()}).get());
    }
}
