/*
 * Moves one property of an audio object along a curve. A static factory builds the modifier for
 * its target; modify() then asks the interpolator for the value at the given progress and hands it
 * to the subclass's setter. At the end it writes the end value and, if asked, calls the subclass's
 * stop hook. The start and end values are held both here and in the interpolator, so they have to
 * change together.
 */
#include "audio/faders/AUPropertyModifier.h"

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/manager/AULongAudioSource.h"

// Must run before the other methods, which use the interpolator without checking it. It also
// clears the stop flag, so setStopTargetWhenComplete() has to come after it.
bool AUPropertyModifier::init(base::Object* target, int type, float startVal, float endVal) {
    target_ = target;
    startValue_ = startVal;
    endValue_ = endVal;
    interpolator_ = base::make<AUFloatInterpolator>();
    interpolator_->init(type, startVal, endVal);
    stopTargetWhenComplete_ = false;
    return true;
}

void AUPropertyModifier::setStartValue(float startValue) {
    startValue_ = startValue;
    interpolator_->setStart(startValue);
}

// The interpolator's copy shapes the curve below t = 1 and the modifier's own copy is written at
// the end. Updating just one would make the property jump on the last step.
void AUPropertyModifier::setEndValue(float endValue) {
    endValue_ = endValue;
    interpolator_->setEnd(endValue);
}

void AUPropertyModifier::modify(float t) {
    if (t < 1.0f) {
        _setTargetProperty(interpolator_->interpolate(t));
        return;
    }
    // The end value goes in before the stop, so the target is already at its final level when it
    // halts.
    _setTargetProperty(endValue_);
    if (stopTargetWhenComplete_) _stopTarget();
}

namespace {

template <class Modifier, class Target>
base::Ref<Modifier> makeModifier(Target* target, int type, float startVal, float endVal) {
    // Callers get null instead of a modifier without a target, which lets typedTarget() be used
    // unchecked in the setters, getters and stop hooks.
    if (!target) return nullptr;
    auto modifier = base::make<Modifier>();
    modifier->init(target, type, startVal, endVal);
    return modifier;
}

}  // namespace

// The long-audio channel.
base::Ref<AULongAudioSourceFader> AULongAudioSourceFader::fader(AULongAudioSource* target, int type, float startVal,
                                                                float endVal) {
    return makeModifier<AULongAudioSourceFader>(target, type, startVal, endVal);
}
void AULongAudioSourceFader::_setTargetProperty(float value) { typedTarget()->setVolume(value); }
// AUXPropertyModifierAction compares successive readings to notice outside changes, so a getter
// has to return the same value until something sets the property.
float AULongAudioSourceFader::_getTargetProperty() { return typedTarget()->volume(); }
void AULongAudioSourceFader::_stopTarget() { typedTarget()->pause(); }

// Lent sound sources.
base::Ref<AUSoundSourceFader> AUSoundSourceFader::fader(AUSoundSource* target, int type, float startVal, float endVal) {
    return makeModifier<AUSoundSourceFader>(target, type, startVal, endVal);
}
void AUSoundSourceFader::_setTargetProperty(float value) { typedTarget()->setGain(value); }
float AUSoundSourceFader::_getTargetProperty() { return typedTarget()->gain(); }
void AUSoundSourceFader::_stopTarget() { typedTarget()->stop(); }

base::Ref<AUSoundSourcePanner> AUSoundSourcePanner::panner(AUSoundSource* target, int type, float startVal, float endVal) {
    return makeModifier<AUSoundSourcePanner>(target, type, startVal, endVal);
}
// Only the property differs from the gain fader; _stopTarget() is inherited, so a finished pan can
// stop the source too.
void AUSoundSourcePanner::_setTargetProperty(float value) { typedTarget()->setPan(value); }
float AUSoundSourcePanner::_getTargetProperty() { return typedTarget()->pan(); }

base::Ref<AUSoundSourcePitchBender> AUSoundSourcePitchBender::pitchBender(AUSoundSource* target, int type, float startVal,
                                                                          float endVal) {
    return makeModifier<AUSoundSourcePitchBender>(target, type, startVal, endVal);
}
// Stopping at the end is inherited from the gain fader here as well.
void AUSoundSourcePitchBender::_setTargetProperty(float value) { typedTarget()->setPitch(value); }
float AUSoundSourcePitchBender::_getTargetProperty() { return typedTarget()->pitch(); }

// The sound engine.
base::Ref<AUSoundEngineFader> AUSoundEngineFader::fader(AUSoundEngine* target, int type, float startVal, float endVal) {
    return makeModifier<AUSoundEngineFader>(target, type, startVal, endVal);
}
void AUSoundEngineFader::_setTargetProperty(float value) { typedTarget()->setMasterGain(value); }
float AUSoundEngineFader::_getTargetProperty() { return typedTarget()->masterGain(); }
void AUSoundEngineFader::_stopTarget() { typedTarget()->stopAllSounds(); }
