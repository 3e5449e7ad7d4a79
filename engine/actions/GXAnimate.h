// The interval action that plays a frame animation on a sprite, posting
// "GXAnimationFrameDisplayedNotification" for each shown frame that carries user info.
// Main thread only. Holds its animation and, while running, the sprite's original frame.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXAnimation.h"
#include "engine/actions/detail/TargetCast.h"
#include "engine/textures/GXSpriteFrame.h"

inline constexpr const char* kGXAnimationFrameDisplayedNotification = "GXAnimationFrameDisplayedNotification";

class GXSprite;

class GXAnimate : public GXActionInterval {
public:
    // Null without an animation. Lasts the animation's duration times its loops.
    static base::Ref<GXAnimate> actionWithAnimation(GXAnimation* animation);
    // Older names: play a copy of the animation with that restore flag (and delayPerUnit = duration
    // over the number of frames); the caller's animation is left unchanged.
    static base::Ref<GXAnimate> actionWithAnimation(GXAnimation* animation, bool restoreOriginalFrame);
    static base::Ref<GXAnimate> actionWithDuration(float duration, GXAnimation* animation,
                                                   bool restoreOriginalFrame);

    using GXActionInterval::initWithDuration;
    virtual bool initWithAnimation(GXAnimation* animation);
    bool initWithAnimation(GXAnimation* animation, bool restoreOriginalFrame);
    bool initWithDuration(float duration, GXAnimation* animation, bool restoreOriginalFrame);

    [[nodiscard]] GXAnimation* animation() const { return _animation.get(); }
    void setAnimation(GXAnimation* animation) { _animation = animation; }
    // Normalised start time of each frame within one loop.
    [[nodiscard]] const std::vector<float>& splitTimes() const { return _splitTimes; }

    // Plays a copy of the animation.
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // The frames (copies) backwards, with the same timing, loops and restore flag.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    void startWithTarget(base::Object* target) override;
    // Shows every frame whose start has passed since the last update, in order; any target that is
    // not a sprite is left alone.
    void update(float time) override;
    void stop() override;

private:
    gx::detail::TargetCast<GXSprite> _sprite;
    std::vector<float> _splitTimes;
    uint32_t _nextFrame = 0;
    base::Ref<GXAnimation> _animation;
    base::Ref<GXSpriteFrame> _origFrame;
    uint32_t _executedLoops = 0;
};
