// Applies a curve to one property of one audio object: the base modifier and its five kinds (volume, gain, pan, pitch, master gain).
// Main thread. Owned by the action that runs it; a modifier retains its target.
#pragma once

#include "audio/faders/AUFloatInterpolator.h"
#include "base/core/Ref.h"

class AULongAudioSource;
class AUSoundEngine;
class AUSoundSource;

class AUPropertyModifier : public base::Object {
public:
    // Sets the property to the curve at t; at t >= 1 sets endValue exactly and,
    // when asked, stops the target.
    void modify(float t);

    [[nodiscard]] float startValue() const { return startValue_; }
    void setStartValue(float startValue);
    [[nodiscard]] float endValue() const { return endValue_; }
    void setEndValue(float endValue);
    [[nodiscard]] int interpolationType() const { return interpolator_->interpolationType(); }
    void setInterpolationType(int type) { interpolator_->setInterpolationType(type); }
    [[nodiscard]] bool stopTargetWhenComplete() const { return stopTargetWhenComplete_; }
    void setStopTargetWhenComplete(bool stop) { stopTargetWhenComplete_ = stop; }
    [[nodiscard]] base::Object* target() const { return target_.get(); }

    // The property this modifier drives, as the subclass defines it.
    virtual void _setTargetProperty(float value) {}
    [[nodiscard]] virtual float _getTargetProperty() { return 0.0f; }
    virtual void _stopTarget() {}
    // Names the property driven, so that a newer fade of the same property of
    // the same object takes over from an older one; null for none.
    [[nodiscard]] virtual const char* _propertyName() const { return nullptr; }

protected:
    // Subclasses take a target of their own type, so no other kind gets in.
    bool init(base::Object* target, int type, float startVal, float endVal);

    base::Ref<AUFloatInterpolator> interpolator_;
    float startValue_ = 0.0f;
    float endValue_ = 0.0f;
    base::Ref<base::Object> target_;
    bool stopTargetWhenComplete_ = false;
};

// A modifier of a Target: takes only that kind and hands it back as one.
template <class Target>
class AUPropertyModifierOf : public AUPropertyModifier {
public:
    bool init(Target* target, int type, float startVal, float endVal) {
        return AUPropertyModifier::init(target, type, startVal, endVal);
    }

protected:
    [[nodiscard]] Target* typedTarget() const { return static_cast<Target*>(target_.get()); }
};

// Volume of a long-audio channel; pauses it at the end.
class AULongAudioSourceFader : public AUPropertyModifierOf<AULongAudioSource> {
public:
    [[nodiscard]] static base::Ref<AULongAudioSourceFader> fader(AULongAudioSource* target, int type, float startVal, float endVal);
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    [[nodiscard]] const char* _propertyName() const override { return "volume"; }
    void _stopTarget() override;
};

// Gain of a lent sound source; stops it at the end.
class AUSoundSourceFader : public AUPropertyModifierOf<AUSoundSource> {
public:
    [[nodiscard]] static base::Ref<AUSoundSourceFader> fader(AUSoundSource* target, int type, float startVal, float endVal);
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    [[nodiscard]] const char* _propertyName() const override { return "gain"; }
    void _stopTarget() override;
};

// Pan of a lent sound source; stops it at the end.
class AUSoundSourcePanner : public AUSoundSourceFader {
public:
    [[nodiscard]] static base::Ref<AUSoundSourcePanner> panner(AUSoundSource* target, int type, float startVal, float endVal);
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    [[nodiscard]] const char* _propertyName() const override { return "pan"; }
};

// Pitch of a lent sound source; stops it at the end.
class AUSoundSourcePitchBender : public AUSoundSourceFader {
public:
    [[nodiscard]] static base::Ref<AUSoundSourcePitchBender> pitchBender(AUSoundSource* target, int type, float startVal,
                                                                         float endVal);
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    [[nodiscard]] const char* _propertyName() const override { return "pitch"; }
};

// Master gain of the sound engine; stops every sound at the end.
class AUSoundEngineFader : public AUPropertyModifierOf<AUSoundEngine> {
public:
    [[nodiscard]] static base::Ref<AUSoundEngineFader> fader(AUSoundEngine* target, int type, float startVal, float endVal);
    void _setTargetProperty(float value) override;
    float _getTargetProperty() override;
    [[nodiscard]] const char* _propertyName() const override { return "masterGain"; }
    void _stopTarget() override;
};
