// Runs a property modifier as an engine interval action, so fades advance with the frame clock and pause with the director;
// also starts the three common fades. Main thread. The action manager keeps the action; the action retains its modifier.
#pragma once

#include "audio/faders/AUPropertyModifier.h"
#include "engine/actions/GXActionInterval.h"

class AUSoundSource;

class AUXPropertyModifierAction : public GXActionInterval {
public:
    // duration in seconds.
    [[nodiscard]] static base::Ref<AUXPropertyModifierAction> actionWithDuration(float duration, AUPropertyModifier* modifier);
    virtual bool initWithDuration(float duration, AUPropertyModifier* modifier);

    // Fades run in the director's action manager on the audio object itself,
    // from the property's current value to finalVolume; shouldStop stops (or,
    // for music, pauses) the object at the end.
    static void fadeSoundEffects(float duration, float finalVolume, int curveType, bool shouldStop);
    static void fadeSoundEffect(float duration, float finalVolume, int curveType, bool shouldStop, AUSoundSource* effect);
    static void fadeBackgroundMusic(float duration, float finalVolume, int curveType, bool shouldStop);

    ~AUXPropertyModifierAction() override;

    // A fade started on a property that an older fade still drives takes
    // over: the older one gives way at its next step.
    void startWithTarget(base::Object* target) override;
    void stop() override;
    // Applies the curve while the property still holds the value this action
    // set last; once anything else has changed it, the action leaves the
    // property alone and reports itself done, so its manager removes it.
    void update(float t) override;
    [[nodiscard]] bool isDone() const override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    [[nodiscard]] AUPropertyModifier* modifier() const { return modifier_.get(); }

private:
    static void run(float duration, AUPropertyModifier* modifier, bool shouldStop);
    void stopDriving();

    base::Ref<AUPropertyModifier> modifier_;
    float lastSetValue = 0.0f;
    bool _overridden = false;  // something else changed the property
};
