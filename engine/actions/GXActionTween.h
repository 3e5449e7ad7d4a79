// Animates one named float property of its target from a value to another over its duration.
// The name is looked up when the action updates: a target that implements GXTweenable receives
// every value; nodes answer their own geometry keys ("scale", "scaleX", "scaleY", "rotation",
// "rotationX", "rotationY", "skewX", "skewY", "vertexZ", "positionX", "positionY") and, when they
// have one, "opacity". Any other key on any other target is left alone.
// Main thread only; owned like every action, the target is borrowed.
#pragma once

#include <string>

#include "engine/actions/GXActionInterval.h"

// An object whose float properties a tween can set by name.
class GXTweenable {
public:
    virtual ~GXTweenable() = default;
    virtual void setFloatForKey(const std::string& key, float value) = 0;
};

class GXActionTween : public GXActionInterval {
public:
    static base::Ref<GXActionTween> actionWithDuration(float duration, const std::string& key, float from, float to);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, const std::string& key, float from, float to);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // Sets to - delta × (1 - time): exactly `to` at the end.
    void update(float time) override;
    // From and to swapped.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] const std::string& key() const { return _key; }

    // Sets key on target as a tween would; false when the target has no such float property.
    static bool setFloatForKey(base::Object* target, const std::string& key, float value);

protected:
    std::string _key;
    float _from = 0;
    float _to = 0;
    float _delta = 0;
};
