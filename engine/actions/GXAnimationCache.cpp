/*
 * Keeps animations under their names and fills that registry from property lists. A file is read
 * into a dictionary, its sprite sheets are loaded into the sprite-frame cache, and the parser for
 * its format then looks the frames up there by name. The parsers register their results through
 * sharedAnimationCache(), whichever instance they are called on.
 */
#include "engine/actions/GXAnimationCache.h"

#include <algorithm>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPropertyList.h"
#include "engine/textures/GXSpriteFrameCache.h"

namespace {

// The reference is allocated once and never deleted, so no static destructor releases the
// animations at program exit. Purging only empties the slot, and the next sharedAnimationCache()
// call puts a new, empty cache in it.
base::Ref<GXAnimationCache>& sharedSlot() {
    static auto& shared = *new base::Ref<GXAnimationCache>;
    return shared;
}

void logMissingFrame(const std::string& animation, const std::string& frame) {
    base::checkedLog("engine: animation '%s' refers to the sprite frame '%s', which is not in the sprite-frame cache",
                     animation.c_str(), frame.c_str());
}

}  // namespace

GXAnimationCache* GXAnimationCache::sharedAnimationCache() {
    base::Ref<GXAnimationCache>& shared = sharedSlot();
    if (!shared) shared = base::make<GXAnimationCache>();
    return shared.get();
}

void GXAnimationCache::purgeSharedAnimationCache() { sharedSlot().reset(); }

// A null animation is ignored and leaves an entry already stored under that name in place.
void GXAnimationCache::addAnimation(GXAnimation* animation, const std::string& name) {
    if (!animation) return;
    _animations[name] = animation;
}

void GXAnimationCache::removeAnimationByName(std::string_view name) {
    // The map's transparent comparison lets find take the string_view without building a string.
    // Erasing by iterator then avoids a second lookup, and an unknown name does nothing.
    if (auto it = _animations.find(name); it != _animations.end()) _animations.erase(it);
}

// The pointer is borrowed from the map. A caller that keeps it past a removal, replacement or
// purge needs a reference of its own.
GXAnimation* GXAnimationCache::animationByName(std::string_view name) const {
    auto it = _animations.find(name);
    return it == _animations.end() ? nullptr : it->second.get();
}

void GXAnimationCache::addAnimationsWithFile(std::string_view plist) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(plist);
    const base::Value dictionary = gxDictionaryWithContentsOfFile(path);
    if (dictionary.isNull()) {
        base::checkedLog("engine: cannot read the animations of '%s'", std::string(plist).c_str());
        return;
    }
    addAnimationsWithDictionary(dictionary);
}

void GXAnimationCache::addAnimationsWithDictionary(const base::Value& dictionary) {
    const base::Value& animations = dictionary["animations"];
    if (!animations.isDictionary()) return;

    // A dictionary without a properties section counts as format 1 and names no sheets, so its
    // sprite frames must already be in the sprite-frame cache.
    int format = 1;
    const base::Value& properties = dictionary["properties"];
    if (properties.isDictionary()) {
        format = properties["format"].intValue();
        // The sheets have to be loaded before a parser runs, because the parsers skip frames that
        // the sprite-frame cache cannot find.
        for (const base::Value& sheet : properties["spritesheets"].asArray()) {
            GXSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(sheet.asString());
        }
    }
    switch (format) {
    case 1:
        parseVersion1(animations);
        break;
    case 2:
        parseVersion2(animations);
        break;
    // An unknown format adds no animation, though its sheets have been loaded by now.
    default:
        break;
    }
}

// Each animation is a list of sprite frame names with one common delay. Four names that are found
// and a delay of 0.1 give four frames of one unit, 0.4 seconds in all, played with a loop count of
// 1. An entry whose frames are not an array is passed over without stopping the others.
void GXAnimationCache::parseVersion1(const base::Value& animations) {
    GXSpriteFrameCache* frameCache = GXSpriteFrameCache::sharedSpriteFrameCache();
    for (const auto& [name, description] : animations.asDictionary()) {
        const base::Value& names = description["frames"];
        if (!names.isArray()) continue;
        GXAnimation::Frames frames;
        for (const base::Value& frameName : names.asArray()) {
            GXSpriteFrame* spriteFrame = frameCache->spriteFrameByName(frameName.asString());
            if (!spriteFrame) {
                logMissingFrame(name, frameName.asString());
                // A skipped name also takes its unit away, so the animation gets shorter rather
                // than pausing at the gap.
                continue;
            }
            frames.push_back(GXAnimationFrame::frameWithSpriteFrame(spriteFrame, 1));
        }
        if (frames.empty()) continue;
        auto animation = GXAnimation::animationWithAnimationFrames(frames, description["delay"].floatValue(), 1);
        sharedAnimationCache()->addAnimation(animation.get(), name);
    }
}

// Here each frame entry has its own number of units. Entries of 2 and 1 units with a delayPerUnit
// of 0.5 make 3 units, or 1.5 seconds a loop.
void GXAnimationCache::parseVersion2(const base::Value& animations) {
    GXSpriteFrameCache* frameCache = GXSpriteFrameCache::sharedSpriteFrameCache();
    for (const auto& [name, description] : animations.asDictionary()) {
        const base::Value& entries = description["frames"];
        if (!entries.isArray()) continue;
        // A missing count means one loop, while an explicit 0 stays 0 and -2 is raised to 0.
        const base::Value& loopsValue = description["loops"];
        // A negative count would wrap to billions of loops.
        const uint32_t loops = loopsValue.isNull() ? 1 : uint32_t(std::max(0, loopsValue.intValue()));
        GXAnimation::Frames frames;
        for (const base::Value& entry : entries.asArray()) {
            const std::string frameName = entry["spriteframe"].asString();
            GXSpriteFrame* spriteFrame = frameCache->spriteFrameByName(frameName);
            if (!spriteFrame) {
                logMissingFrame(name, frameName);
                continue;
            }
            const base::Value& notification = entry["notification"];
            // Anything but a dictionary is turned into a null value, which keeps to what
            // GXAnimationFrame expects of its user info.
            frames.push_back(GXAnimationFrame::frameWithSpriteFrame(
                spriteFrame, entry["delayUnits"].floatValue(),
                notification.isDictionary() ? notification : base::Value()));
        }
        // When no frame was found the total is 0 units, so users of a format-2 animation must cope
        // with an empty frame list.
        auto animation =
            GXAnimation::animationWithAnimationFrames(frames, description["delayPerUnit"].floatValue(), loops);
        animation->setRestoreOriginalFrame(description["restoreOriginalFrame"].boolValue());
        sharedAnimationCache()->addAnimation(animation.get(), name);
    }
}

std::string GXAnimationCache::description() const {
    return base::checkedFormat("<%s = %p | num of animations =  %lu>", className().c_str(),
                               static_cast<const void*>(this), static_cast<unsigned long>(_animations.size()));
}
