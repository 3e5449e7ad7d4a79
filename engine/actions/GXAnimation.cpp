/*
 * Builds timed frame sequences and keeps their length in step with their contents. Sprite frames
 * are wrapped one by one in a GXAnimationFrame of one unit, while ready-made animation frames go
 * through setFrames, which sums their units. Both ways maintain _totalDelayUnits, which duration()
 * multiplies by the seconds per unit.
 */
#include "engine/actions/GXAnimation.h"

#include "base/text/Format.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"

base::Ref<GXAnimationFrame> GXAnimationFrame::frameWithSpriteFrame(GXSpriteFrame* spriteFrame, float delayUnits,
                                                                   base::Value userInfo) {
    auto frame = base::make<GXAnimationFrame>();
    frame->initWithSpriteFrame(spriteFrame, delayUnits, std::move(userInfo));
    return frame;
}

bool GXAnimationFrame::initWithSpriteFrame(GXSpriteFrame* spriteFrame, float delayUnits, base::Value userInfo) {
    _spriteFrame = spriteFrame;
    _delayUnits = delayUnits;
    _userInfo = std::move(userInfo);
    return true;
}

base::Ref<GXAnimationFrame> GXAnimationFrame::copy() const {
    // The local reference keeps the copied sprite frame alive until the new animation frame holds
    // it. A frame without sprite frame is copied as such.
    base::Ref<GXSpriteFrame> frame = _spriteFrame ? _spriteFrame->copy() : nullptr;
    return frameWithSpriteFrame(frame.get(), _delayUnits, _userInfo);
}

std::string GXAnimationFrame::description() const {
    return base::checkedFormat("<%s = %p | SpriteFrame = %p, delayUnits = %0.2f >", className().c_str(),
                               static_cast<const void*>(this), static_cast<const void*>(_spriteFrame.get()),
                               double(_delayUnits));
}

base::Ref<GXAnimation> GXAnimation::animation() {
    auto a = base::make<GXAnimation>();
    a->init();
    return a;
}

base::Ref<GXAnimation> GXAnimation::animationWithSpriteFrames(const SpriteFrames& frames, float delay) {
    auto a = base::make<GXAnimation>();
    a->initWithSpriteFrames(frames, delay);
    return a;
}

base::Ref<GXAnimation> GXAnimation::animationWithAnimationFrames(const Frames& frames, float delayPerUnit,
                                                                 uint32_t loops) {
    auto a = base::make<GXAnimation>();
    a->initWithAnimationFrames(frames, delayPerUnit, loops);
    return a;
}

// Starts from an empty list, so a second call replaces the frames instead of appending. Three
// sprite frames with a delay of 0.2 give 3 units and a duration of 0.6 seconds.
bool GXAnimation::initWithSpriteFrames(const SpriteFrames& frames, float delay) {
    _loops = 1;
    _delayPerUnit = delay;
    _frames.clear();
    _totalDelayUnits = 0;
    for (const auto& frame : frames) addSpriteFrame(frame.get());
    return true;
}

bool GXAnimation::initWithAnimationFrames(const Frames& frames, float delayPerUnit, uint32_t loops) {
    _delayPerUnit = delayPerUnit;
    _loops = loops;
    setFrames(frames);
    return true;
}

// The entries must not be null, as each is asked for its units. The sum is taken here, so a later
// setDelayUnits on a held frame does not change the duration until the frames are set again.
void GXAnimation::setFrames(Frames frames) {
    _frames = std::move(frames);
    _totalDelayUnits = 0;
    for (const auto& frame : _frames) _totalDelayUnits += frame->delayUnits();
}

void GXAnimation::addSpriteFrame(GXSpriteFrame* frame) {
    _frames.push_back(GXAnimationFrame::frameWithSpriteFrame(frame, 1));
    _totalDelayUnits += 1;
}

void GXAnimation::addSpriteFrameWithFilename(const std::string& filename) {
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(filename);
    // Without a texture the rectangle is empty, so contentSize() is never called on null.
    const CGRect rect{CGPointZero, texture ? texture->contentSize() : CGSizeZero};
    // The temporary reference lives to the end of the statement, by which time the new animation
    // frame holds the sprite frame.
    addSpriteFrame(GXSpriteFrame::frameWithTexture(texture.get(), rect).get());
}

void GXAnimation::addSpriteFrameWithTexture(GXTexture2D* texture, CGRect rect) {
    addSpriteFrame(GXSpriteFrame::frameWithTexture(texture, rect).get());
}

base::Ref<GXAnimation> GXAnimation::copy() const {
    auto a = animationWithAnimationFrames(_frames, _delayPerUnit, _loops);
    // The factory takes no restore flag, so it has to be carried over separately.
    a->setRestoreOriginalFrame(_restoreOriginalFrame);
    return a;
}

std::string GXAnimation::description() const {
    return base::checkedFormat("<%s = %p | frames=%lu, totalDelayUnits=%f, delayPerUnit=%f, loops=%lu>",
                               className().c_str(), static_cast<const void*>(this),
                               static_cast<unsigned long>(_frames.size()), double(_totalDelayUnits),
                               double(_delayPerUnit), static_cast<unsigned long>(_loops));
}
