/*
 * Builds both sprite classes through one helper that creates the object, runs the chosen
 * initialiser and returns null when that fails.
 */
#include "game/support/SpriteWithHome.h"

namespace {

// T fixes the class while init sees a plain GXSprite. When init returns false, the reference held
// here is released and the caller never receives the half-built sprite.
template <class T, class Init>
base::Ref<T> made(Init&& init) {
    auto sprite = base::make<T>();
    return std::forward<Init>(init)(*sprite) ? sprite : nullptr;
}

}  // namespace

base::Ref<SpriteWithHome> SpriteWithHome::spriteWithSpriteFrameName(const std::string& name) {
    return made<SpriteWithHome>([&](GXSprite& s) { return s.initWithSpriteFrameName(name); });
}

base::Ref<SpriteWithHome> SpriteWithHome::spriteWithTexture(GXTexture2D* texture, CGRect rect) {
    return made<SpriteWithHome>([&](GXSprite& s) { return s.initWithTexture(texture, rect); });
}

base::Ref<ScalingItemSprite> ScalingItemSprite::spriteWithSpriteFrameName(const std::string& name) {
    return made<ScalingItemSprite>([&](GXSprite& s) { return s.initWithSpriteFrameName(name); });
}

base::Ref<ScalingItemSprite> ScalingItemSprite::spriteWithTexture(GXTexture2D* texture, CGRect rect) {
    return made<ScalingItemSprite>([&](GXSprite& s) { return s.initWithTexture(texture, rect); });
}
