// Frame animations: GXAnimationFrame (a sprite frame shown for some time units, with optional data
// posted when shown) and GXAnimation (the frames, seconds per unit, loops). Main thread only.
// Shared by reference: animations hold their frames, frames hold their sprite frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "engine/math/CGGeometry.h"

class GXSpriteFrame;
class GXTexture2D;

class GXAnimationFrame : public base::Object {
public:
    // userInfo: a dictionary posted with the frame-displayed notification, or null.
    static base::Ref<GXAnimationFrame> frameWithSpriteFrame(GXSpriteFrame* spriteFrame, float delayUnits,
                                                            base::Value userInfo = {});
    bool initWithSpriteFrame(GXSpriteFrame* spriteFrame, float delayUnits, base::Value userInfo);

    [[nodiscard]] GXSpriteFrame* spriteFrame() const { return _spriteFrame.get(); }
    void setSpriteFrame(GXSpriteFrame* frame) { _spriteFrame = frame; }
    [[nodiscard]] float delayUnits() const { return _delayUnits; }
    void setDelayUnits(float units) { _delayUnits = units; }
    [[nodiscard]] const base::Value& userInfo() const { return _userInfo; }
    void setUserInfo(base::Value userInfo) { _userInfo = std::move(userInfo); }

    // A new frame with a copy of the sprite frame and of the user info.
    [[nodiscard]] base::Ref<GXAnimationFrame> copy() const;
    [[nodiscard]] std::string description() const override;

private:
    base::Ref<GXSpriteFrame> _spriteFrame;
    float _delayUnits = 0;
    base::Value _userInfo;
};

class GXAnimation : public base::Object {
public:
    using Frames = std::vector<base::Ref<GXAnimationFrame>>;
    using SpriteFrames = std::vector<base::Ref<GXSpriteFrame>>;

    static base::Ref<GXAnimation> animation();
    // One unit per frame, delay seconds per unit.
    static base::Ref<GXAnimation> animationWithSpriteFrames(const SpriteFrames& frames, float delay = 0);
    static base::Ref<GXAnimation> animationWithAnimationFrames(const Frames& frames, float delayPerUnit,
                                                               uint32_t loops);

    bool init() { return initWithSpriteFrames({}, 0); }
    bool initWithSpriteFrames(const SpriteFrames& frames, float delay = 0);
    // Shares the frame objects.
    bool initWithAnimationFrames(const Frames& frames, float delayPerUnit, uint32_t loops);

    // Each appends a frame of one unit.
    void addSpriteFrame(GXSpriteFrame* frame);
    // The whole image from the texture cache; a missing image gives a frame without texture.
    void addSpriteFrameWithFilename(const std::string& filename);
    void addSpriteFrameWithTexture(GXTexture2D* texture, CGRect rect);

    // Older names.
    static base::Ref<GXAnimation> animationWithFrames(const SpriteFrames& frames, float delay = 0) {
        return animationWithSpriteFrames(frames, delay);
    }
    bool initWithFrames(const SpriteFrames& frames, float delay = 0) { return initWithSpriteFrames(frames, delay); }
    void addFrame(GXSpriteFrame* frame) { addSpriteFrame(frame); }
    void addFrameWithFilename(const std::string& filename) { addSpriteFrameWithFilename(filename); }
    void addFrameWithTexture(GXTexture2D* texture, CGRect rect) { addSpriteFrameWithTexture(texture, rect); }

    // Seconds of one loop.
    [[nodiscard]] float duration() const { return _totalDelayUnits * _delayPerUnit; }
    [[nodiscard]] const Frames& frames() const { return _frames; }
    // Also recounts the total units, so the duration follows the new frames.
    void setFrames(Frames frames);
    [[nodiscard]] float totalDelayUnits() const { return _totalDelayUnits; }
    [[nodiscard]] float delayPerUnit() const { return _delayPerUnit; }
    void setDelayPerUnit(float seconds) { _delayPerUnit = seconds; }
    [[nodiscard]] bool restoreOriginalFrame() const { return _restoreOriginalFrame; }
    void setRestoreOriginalFrame(bool restore) { _restoreOriginalFrame = restore; }
    [[nodiscard]] uint32_t loops() const { return _loops; }
    void setLoops(uint32_t loops) { _loops = loops; }

    // Shares the frame objects.
    [[nodiscard]] base::Ref<GXAnimation> copy() const;
    [[nodiscard]] std::string description() const override;

private:
    Frames _frames;
    float _totalDelayUnits = 0;
    float _delayPerUnit = 0;
    bool _restoreOriginalFrame = false;
    uint32_t _loops = 1;
};
