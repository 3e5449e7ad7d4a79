/*
 * Builds frame animations from numbered names, taking the pictures either from files through the
 * texture cache or from frames already in a sprite-frame cache. Both ways skip what is missing
 * instead of failing.
 */
#include "game/support/NumberedAnimations.h"

#include "base/text/Log.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// Prefix "light_" and count 3 give light_1.png, light_2.png and light_3.png, without padding; a
// count of 0 or less gives no names.
std::vector<std::string> numberedNames(std::string_view prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(std::string(prefix) + std::to_string(i) + ".png");
    return names;
}

}  // namespace

base::Ref<GXAnimation> animationWithFile(std::string_view prefix, int count, float delay) {
    GXAnimation::SpriteFrames frames;
    for (const std::string& name : numberedNames(prefix, count)) {
        base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(name);
        if (!texture) {
            base::checkedLog("animationWithFile: no picture \"%s\"; its frame is left out", name.c_str());
            // A skipped picture shortens the animation: with 5 names and one missing, 4 frames
            // remain, each still shown for delay.
            continue;
        }
        frames.push_back(GXSpriteFrame::frameWithTexture(texture.get(), CGRect{CGPointZero, texture->contentSize()}));
    }
    return GXAnimation::animationWithSpriteFrames(frames, delay);
}

base::Ref<GXAnimation> animationWithFrame(std::string_view prefix, int count, float delay) {
    return GXAnimation::animationWithSpriteFrames(
        spriteFramesFromCache(numberedNames(prefix, count), GXSpriteFrameCache::sharedSpriteFrameCache()), delay);
}

GXAnimation::SpriteFrames spriteFramesFromCache(const std::vector<std::string>& names, GXSpriteFrameCache* cache) {
    GXAnimation::SpriteFrames frames;
    for (const std::string& name : names)
        if (GXSpriteFrame* frame = cache->spriteFrameByName(name)) frames.emplace_back(frame);
    return frames;
}
