// The process-wide registry of frame animations by name, filled in code or from animation property
// lists (formats 1 and 2). Main thread only. One shared instance, dropped by
// purgeSharedAnimationCache; it holds its animations.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "engine/actions/GXAnimation.h"

class GXAnimationCache : public base::Object {
public:
    static GXAnimationCache* sharedAnimationCache();
    static void purgeSharedAnimationCache();

    // Replaces an animation of the same name.
    void addAnimation(GXAnimation* animation, const std::string& name);
    void removeAnimationByName(std::string_view name);
    // Null when absent.
    [[nodiscard]] GXAnimation* animationByName(std::string_view name) const;
    [[nodiscard]] size_t count() const { return _animations.size(); }

    // Loads the sprite sheets the file names, then its animations. Frames missing from the
    // sprite-frame cache are skipped (logged); a format-1 animation left without frames is not
    // added, a format-2 one is. Like the sprite-frame cache, the parsers fill the shared instance.
    void addAnimationsWithFile(std::string_view plist);
    void addAnimationsWithDictionary(const base::Value& dictionary);
    void parseVersion1(const base::Value& animations);
    void parseVersion2(const base::Value& animations);

    [[nodiscard]] std::string description() const override;

private:
    std::map<std::string, base::Ref<GXAnimation>, std::less<>> _animations;
};
