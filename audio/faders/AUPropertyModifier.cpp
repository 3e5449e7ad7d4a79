#include "audio/faders/AUPropertyModifier.h"

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/manager/AULongAudioSource.h"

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

void AUPropertyModifier::setEndValue(float endValue) {
    endValue_ = endValue;
    interpolator_->setEnd(endValue);
}

void AUPropertyModifier::modify(float t) {
    if (t < 1.0f) {
        _setTargetProperty(interpolator_->interpolate(t));
        return;
    }
    _setTargetProperty(endValue_);
    if (stopTargetWhenComplete_) _stopTarget();
}

namespace {

template <class Modifier, class Target>
base::Ref<Modifier> makeModifier(Target* target, int type, float startVal, float endVal) {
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
bool AULongAudioSourceFader::init(AULongAudioSource* target, int type, float startVal, float endVal) {
    return AUPropertyModifier::init(target, type, startVal, endVal);
}
AULongAudioSource* AULongAudioSourceFader::source() const { return static_cast<AULongAudioSource*>(target_.get()); }
void AULongAudioSourceFader::_setTargetProperty(float value) { source()->setVolume(value); }
float AULongAudioSourceFader::_getTargetProperty() { return source()->volume(); }
void AULongAudioSourceFader::_stopTarget() { source()->pause(); }

// Lent sound sources.
base::Ref<AUSoundSourceFader> AUSoundSourceFader::fader(AUSoundSource* target, int type, float startVal, float endVal) {
    return makeModifier<AUSoundSourceFader>(target, type, startVal, endVal);
}
bool AUSoundSourceFader::init(AUSoundSource* target, int type, float startVal, float endVal) {
    return AUPropertyModifier::init(target, type, startVal, endVal);
}
AUSoundSource* AUSoundSourceFader::source() const { return static_cast<AUSoundSource*>(target_.get()); }
void AUSoundSourceFader::_setTargetProperty(float value) { source()->setGain(value); }
float AUSoundSourceFader::_getTargetProperty() { return source()->gain(); }
void AUSoundSourceFader::_stopTarget() { source()->stop(); }

base::Ref<AUSoundSourcePanner> AUSoundSourcePanner::panner(AUSoundSource* target, int type, float startVal, float endVal) {
    return makeModifier<AUSoundSourcePanner>(target, type, startVal, endVal);
}
void AUSoundSourcePanner::_setTargetProperty(float value) { source()->setPan(value); }
float AUSoundSourcePanner::_getTargetProperty() { return source()->pan(); }

base::Ref<AUSoundSourcePitchBender> AUSoundSourcePitchBender::pitchBender(AUSoundSource* target, int type, float startVal,
                                                                          float endVal) {
    return makeModifier<AUSoundSourcePitchBender>(target, type, startVal, endVal);
}
void AUSoundSourcePitchBender::_setTargetProperty(float value) { source()->setPitch(value); }
float AUSoundSourcePitchBender::_getTargetProperty() { return source()->pitch(); }

// The sound engine.
base::Ref<AUSoundEngineFader> AUSoundEngineFader::fader(AUSoundEngine* target, int type, float startVal, float endVal) {
    return makeModifier<AUSoundEngineFader>(target, type, startVal, endVal);
}
bool AUSoundEngineFader::init(AUSoundEngine* target, int type, float startVal, float endVal) {
    return AUPropertyModifier::init(target, type, startVal, endVal);
}
AUSoundEngine* AUSoundEngineFader::engine() const { return static_cast<AUSoundEngine*>(target_.get()); }
void AUSoundEngineFader::_setTargetProperty(float value) { engine()->setMasterGain(value); }
float AUSoundEngineFader::_getTargetProperty() { return engine()->masterGain(); }
void AUSoundEngineFader::_stopTarget() { engine()->stopAllSounds(); }
