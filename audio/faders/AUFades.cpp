// The three common fades of AUXPropertyModifierAction, run in the director's action manager.
#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/faders/AUXPropertyModifierAction.h"
#include "audio/manager/AUAudioManager.h"
#include "engine/director/GXDirector.h"
#include "engine/timing/GXActionManager.h"

// The fader factories return null for a null target, so a fade on a missing object ends here
// without an action. The modifier comes from a temporary reference that lives until this call
// returns; the action takes its own reference to it before then.
void AUXPropertyModifierAction::run(float duration, AUPropertyModifier* modifier, bool shouldStop) {
    if (!modifier) return;
    modifier->setStopTargetWhenComplete(shouldStop);
    auto action = actionWithDuration(duration, modifier);
    GXDirector::sharedDirector()->actionManager()->addAction(action.get(), modifier->target(), false);
}

void AUXPropertyModifierAction::fadeSoundEffects(float duration, float finalVolume, int curveType, bool shouldStop) {
    AUSoundEngine* engine = AUAudioManager::sharedManager()->soundEngine();
    // The start value is read now, when the fade is requested, not when the action first steps.
    run(duration, AUSoundEngineFader::fader(engine, curveType, engine->masterGain(), finalVolume).get(), shouldStop);
}

void AUXPropertyModifierAction::fadeSoundEffect(float duration, float finalVolume, int curveType, bool shouldStop,
                                                AUSoundSource* effect) {
    // Needed before the next line, which calls effect->gain() before fader() gets a chance to turn
    // a null target away.
    if (!effect) return;
    run(duration, AUSoundSourceFader::fader(effect, curveType, effect->gain(), finalVolume).get(), shouldStop);
}

void AUXPropertyModifierAction::fadeBackgroundMusic(float duration, float finalVolume, int curveType, bool shouldStop) {
    AULongAudioSource* music = AUAudioManager::sharedManager()->backgroundMusic();
    run(duration, AULongAudioSourceFader::fader(music, curveType, music->volume(), finalVolume).get(), shouldStop);
}
