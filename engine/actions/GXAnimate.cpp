#include "engine/actions/GXAnimate.h"

#include <algorithm>
#include <cmath>

#include "base/core/NotificationCenter.h"
#include "engine/textures/GXSprite.h"

base::Ref<GXAnimate> GXAnimate::actionWithAnimation(GXAnimation* animation) {
    auto a = base::make<GXAnimate>();
    return a->initWithAnimation(animation) ? a : nullptr;
}

base::Ref<GXAnimate> GXAnimate::actionWithAnimation(GXAnimation* animation, bool restoreOriginalFrame) {
    auto a = base::make<GXAnimate>();
    return a->initWithAnimation(animation, restoreOriginalFrame) ? a : nullptr;
}

base::Ref<GXAnimate> GXAnimate::actionWithDuration(float duration, GXAnimation* animation,
                                                   bool restoreOriginalFrame) {
    auto a = base::make<GXAnimate>();
    return a->initWithDuration(duration, animation, restoreOriginalFrame) ? a : nullptr;
}

bool GXAnimate::initWithAnimation(GXAnimation* animation) {
    if (!animation) return false;
    const float singleDuration = animation->duration();
    if (!GXActionInterval::initWithDuration(singleDuration * float(animation->loops()))) return false;
    _nextFrame = 0;
    _animation = animation;
    _origFrame = nullptr;
    _executedLoops = 0;

    // Each frame starts at its share of the units before it. Worked out from the units alone, so an
    // animation of zero seconds still shows its frames in order instead of dividing by zero.
    const float total = animation->totalDelayUnits();
    _splitTimes.clear();
    _splitTimes.reserve(animation->frames().size());
    float accumulated = 0;
    for (const auto& frame : animation->frames()) {
        _splitTimes.push_back(total > 0 ? accumulated / total : 0);
        accumulated += frame->delayUnits();
    }
    return true;
}

bool GXAnimate::initWithAnimation(GXAnimation* animation, bool restoreOriginalFrame) {
    if (!animation) return false;
    base::Ref<GXAnimation> copied = animation->copy();
    copied->setRestoreOriginalFrame(restoreOriginalFrame);
    return initWithAnimation(copied.get());
}

bool GXAnimate::initWithDuration(float duration, GXAnimation* animation, bool restoreOriginalFrame) {
    if (!animation) return false;
    base::Ref<GXAnimation> copied = animation->copy();
    copied->setRestoreOriginalFrame(restoreOriginalFrame);
    if (!copied->frames().empty()) copied->setDelayPerUnit(duration / float(copied->frames().size()));
    return initWithAnimation(copied.get());
}

base::Ref<GXAction> GXAnimate::copy() const {
    return _animation ? actionWithAnimation(_animation->copy().get()) : nullptr;
}

base::Ref<GXAction> GXAnimate::reverse() const {
    if (!_animation) return nullptr;
    GXAnimation::Frames frames;
    frames.reserve(_animation->frames().size());
    for (auto it = _animation->frames().rbegin(); it != _animation->frames().rend(); ++it) {
        frames.push_back((*it)->copy());
    }
    auto backwards =
        GXAnimation::animationWithAnimationFrames(frames, _animation->delayPerUnit(), _animation->loops());
    backwards->setRestoreOriginalFrame(_animation->restoreOriginalFrame());
    return actionWithAnimation(backwards.get());
}

void GXAnimate::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _origFrame = nullptr;
    GXSprite* sprite = _sprite.reset(target);
    if (_animation && _animation->restoreOriginalFrame() && sprite) _origFrame = sprite->displayFrame();
    _nextFrame = 0;
    _executedLoops = 0;
}

void GXAnimate::update(float t) {
    // Held for the update: an observer of the notification may remove the sprite, replace the
    // animation or change its frames, so the frames are read again for every one shown.
    base::Ref<GXSprite> sprite(_sprite(_target));
    const base::Ref<GXAnimation> animation = _animation;
    if (!sprite || !animation) return;
    // At t = 1 the last loop ends on its last frame instead of starting over.
    if (t < 1.0f) {
        t *= float(animation->loops());
        // An ease may bring the time below 0 (a back-in dips): that is still the first loop.
        const uint32_t loopNumber = t > 0.0f ? static_cast<uint32_t>(std::min(t, 4294967040.0f)) : 0u;
        // A new loop begins: the one the time is in, also after a step across several (a long frame),
        // which would otherwise start the loop it landed in over again at each of the next updates.
        if (loopNumber > _executedLoops) {
            _nextFrame = 0;
            _executedLoops = loopNumber;
        }
        t = std::fmod(t, 1.0f);
    }
    // Several frames may be due in one update (a slow frame rate): each is shown and announced.
    for (uint32_t i = _nextFrame; i < animation->frames().size() && i < _splitTimes.size(); ++i) {
        if (!(_splitTimes[i] <= t)) break;
        const base::Ref<GXAnimationFrame> frame = animation->frames()[i];
        sprite->setDisplayFrame(frame->spriteFrame());
        if (!frame->userInfo().isNull()) {
            base::NotificationCenter::defaultCenter()->postNotificationName(kGXAnimationFrameDisplayedNotification,
                                                                            sprite.get(), frame->userInfo());
        }
        _nextFrame = i + 1;
    }
}

void GXAnimate::stop() {
    if (_animation && _animation->restoreOriginalFrame() && _origFrame) {
        if (auto* sprite = _sprite(_target)) sprite->setDisplayFrame(_origFrame.get());
    }
    GXActionInterval::stop();
}
