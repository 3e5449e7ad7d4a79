/*
 * Builds a tile-grid action for the length of the transition and runs it from onEnter, after the
 * base class has entered. The action passes through easeActionWithAction, then a sequence adds
 * finishAction and GXStopGrid, in that order. Turn-off and fade hand that sequence to
 * runEndingOnOutScene, while the splits run it on the transition itself. Subclasses vary the
 * effect through the virtual action, actionWithSize and easeActionWithAction.
 */
#include "engine-extras/transitions/GXTransitionTiles.h"

#include "engine-extras/effects/GXGridAction.h"
#include "engine-extras/effects/GXShakyTiles3D.h"
#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXCallFunc.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"

namespace {

// The turn-off order is drawn from the C generator seeded with this at start, so a transition
// switches its tiles off in the same order every time.
constexpr uint32_t kTurnOffSeed = 0;
constexpr uint32_t kSplitParts = 3;

CGSize windowSize() { return GXDirector::sharedDirector()->winSize(); }

}  // namespace

CGSize gxTransitionTileGridSize(CGSize window) {
    constexpr float kRows = 12;
    // A 480 by 320 window gives 12 * 480 / 320 = 18 columns, and 568 by 320 gives 21.3, cut to 21.
    // The height is a divisor, so it must not be zero.
    return CGSize{static_cast<float>(static_cast<int>(kRows * window.width / window.height)), kRows};
}

base::Ref<GXActionInterval> GXTransitionTurnOffTiles::easeActionWithAction(GXActionInterval* action) {
    return base::Ref<GXActionInterval>(action);
}

void GXTransitionTurnOffTiles::onEnter() {
    GXTransitionScene::onEnter();
    auto toff = GXTurnOffTiles::actionWithDuration(_duration, gxTransitionTileGridSize(windowSize()), kTurnOffSeed);
    auto eased = easeActionWithAction(toff.get());
    runEndingOnOutScene(GXSequence::actions({eased.get(), finishAction().get(), GXStopGrid::action().get()}).get());
}

base::Ref<GXActionInterval> GXTransitionSplitCols::action() {
    // Half the duration, because onEnter plays this action and then its reverse: a 1 s transition
    // splits for 0.5 s and closes for 0.5 s.
    return GXSplitCols::actionWithDuration(_duration / 2, kSplitParts);
}

base::Ref<GXActionInterval> GXTransitionSplitRows::action() {
    return GXSplitRows::actionWithDuration(_duration / 2, kSplitParts);
}

base::Ref<GXActionInterval> GXTransitionSplitCols::easeActionWithAction(GXActionInterval* action) {
    // Eases the whole split-and-close sequence. The curve maps 0.5 to 0.5, so the swap between the
    // two equal halves stays at mid-transition.
    return GXEaseInOut::actionWithAction(action, 3.0f);
}

void GXTransitionSplitCols::onEnter() {
    GXTransitionScene::onEnter();
    // The incoming scene stays hidden while the outgoing one splits; the call between the halves
    // exchanges them.
    _inScene->setVisible(false);
    auto split = action();
    auto swap = GXCallFunc::actionWithTarget(this, gxSelector(&GXTransitionScene::hideOutShowIn));
    // reverse() returns a plain GXAction, so it is cast to the finite-time type before it joins
    // the sequence.
    auto close = base::dynamic_ref_cast<GXFiniteTimeAction>(split->reverse());
    auto seq = base::dynamic_ref_cast<GXActionInterval>(GXSequence::actions({split.get(), swap.get(), close.get()}));
    auto eased = easeActionWithAction(seq.get());
    // The transition itself carries the grid, so it splits whichever scene it draws.
    runAction(GXSequence::actions({eased.get(), finishAction().get(), GXStopGrid::action().get()}).get());
}

base::Ref<GXActionInterval> GXTransitionFadeTR::actionWithSize(CGSize size) {
    return GXFadeOutTRTiles::actionWithDuration(_duration, size);
}
base::Ref<GXActionInterval> GXTransitionFadeBL::actionWithSize(CGSize size) {
    return GXFadeOutBLTiles::actionWithDuration(_duration, size);
}
base::Ref<GXActionInterval> GXTransitionFadeUp::actionWithSize(CGSize size) {
    return GXFadeOutUpTiles::actionWithDuration(_duration, size);
}
base::Ref<GXActionInterval> GXTransitionFadeDown::actionWithSize(CGSize size) {
    return GXFadeOutDownTiles::actionWithDuration(_duration, size);
}

base::Ref<GXActionInterval> GXTransitionFadeTR::easeActionWithAction(GXActionInterval* action) {
    return base::Ref<GXActionInterval>(action);
}

void GXTransitionFadeTR::onEnter() {
    GXTransitionScene::onEnter();
    // actionWithSize is virtual, so the derived fades change the tile effect and share this
    // onEnter.
    auto fade = easeActionWithAction(actionWithSize(gxTransitionTileGridSize(windowSize())).get());
    runEndingOnOutScene(GXSequence::actions({fade.get(), finishAction().get(), GXStopGrid::action().get()}).get());
}
