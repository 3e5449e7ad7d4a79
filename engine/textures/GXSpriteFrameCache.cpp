/*
 * Turns sprite-sheet property lists into named sprite frames and hands them out by name or alias.
 * The public loading calls wrap their texture argument in a TextureReference and meet in one
 * private parser, which reads the sheet's format and fills the frame and alias maps. Loading by
 * file first checks a set of sheet names and adds to it only after a successful parse. Frames
 * aren't tied to the sheet they came from, so removing unused frames or a frame by name clears
 * that whole set. Aliases store frame names rather than frames, so they can outlast the frames
 * they point to.
 */
#include "engine/textures/GXSpriteFrameCache.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "base/text/Format.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "engine/support/GXPropertyList.h"
#include "engine/textures/GXTexture2D.h"

namespace {

// The holder is allocated once and never deleted, so no destructor runs for it at program exit.
// Purging empties it, and the next request for the shared cache creates a new one.
base::Ref<GXSpriteFrameCache>& sharedSlot() {
    static auto& shared = *new base::Ref<GXSpriteFrameCache>;
    return shared;
}

CGRect rectFromString(const base::Value& v) { return CGRectFromString(v.asString()); }

CGPoint pointFromString(const base::Value& v) { return CGPointFromString(v.asString()); }

CGSize sizeFromString(const base::Value& v) { return CGSizeFromString(v.asString()); }

}  // namespace

GXSpriteFrameCache* GXSpriteFrameCache::sharedSpriteFrameCache() {
    base::Ref<GXSpriteFrameCache>& shared = sharedSlot();
    if (!shared) shared = base::make<GXSpriteFrameCache>();
    return shared.get();
}

void GXSpriteFrameCache::purgeSharedSpriteFrameCache() { sharedSlot().reset(); }

void GXSpriteFrameCache::addSpriteFramesWithDictionary(const base::Value& dictionary,
                                                       std::string_view textureFilename) {
    addSpriteFramesWithDictionary(dictionary, TextureReference{std::string(textureFilename), nullptr});
}

void GXSpriteFrameCache::addSpriteFramesWithDictionary(const base::Value& dictionary, GXTexture2D* texture) {
    addSpriteFramesWithDictionary(dictionary, TextureReference{"", texture});
}

bool GXSpriteFrameCache::addSpriteFramesWithDictionary(const base::Value& dictionary,
                                                       const TextureReference& reference) {
    const base::Value& metadata = dictionary["metadata"];
    const int format = metadata["format"].intValue();
    // Checked before the loop, so a rejected sheet leaves both maps untouched.
    if (format < 0 || format > 3) return false;

    for (const auto& [name, frameDict] : dictionary["frames"].asDictionary()) {
        CGRect rect = CGRectZero;
        bool rotated = false;
        CGPoint offset = CGPointZero;
        CGSize originalSize = CGSizeZero;
        if (format == 0) {
            // Format 0 stores separate numbers where the later formats use strings for whole
            // rectangles, points and sizes. It reads no rotation, so rotated stays false.
            rect = CGRectMake(frameDict["x"].floatValue(), frameDict["y"].floatValue(),
                              frameDict["width"].floatValue(), frameDict["height"].floatValue());
            offset = CGPointMake(frameDict["offsetX"].floatValue(), frameDict["offsetY"].floatValue());
            // Made positive as floats: the smallest int has no positive int.
            originalSize = CGSizeMake(std::fabs(float(frameDict["originalWidth"].intValue())),
                                      std::fabs(float(frameDict["originalHeight"].intValue())));
        } else if (format == 1 || format == 2) {
            rect = rectFromString(frameDict["frame"]);
            // Format 1 never rotates, whatever its frames say.
            rotated = format == 2 && frameDict["rotated"].boolValue();
            offset = pointFromString(frameDict["offset"]);
            originalSize = sizeFromString(frameDict["sourceSize"]);
        } else {
            const CGSize spriteSize = sizeFromString(frameDict["spriteSize"]);
            const CGRect textureRect = rectFromString(frameDict["textureRect"]);
            // Only the origin comes from textureRect: with {{2,4},{30,50}} and a spriteSize of
            // {50,30}, the frame's rect is (2, 4, 50, 30).
            rect = CGRect{textureRect.origin, spriteSize};
            rotated = frameDict["textureRotated"].boolValue();
            offset = pointFromString(frameDict["spriteOffset"]);
            originalSize = sizeFromString(frameDict["spriteSourceSize"]);
            for (const base::Value& alias : frameDict["aliases"].asArray()) {
                // The alias maps to the frame's name, so it also finds a frame that later replaces
                // this one. When two frames claim the same alias, the one handled last wins, and
                // entries that aren't strings are skipped.
                if (alias.isString()) _spriteFramesAliases.insert_or_assign(alias.asString(), name);
            }
        }

        base::Ref<GXSpriteFrame> frame;
        // A file name takes precedence and defers loading the image until the frame's texture is
        // asked for.
        if (!reference.filename.empty()) {
            frame = GXSpriteFrame::frameWithTextureFilename(reference.filename, rect, rotated, offset, originalSize);
        } else {
            frame = GXSpriteFrame::frameWithTexture(reference.texture.get(), rect, rotated, offset, originalSize);
        }
        // Replacing an entry releases only the cache's reference, so sprites holding the old frame
        // keep it.
        if (frame) _spriteFrames.insert_or_assign(name, std::move(frame));
    }
    return true;
}

base::Value GXSpriteFrameCache::readSheet(std::string_view plist) {
    return gxDictionaryWithContentsOfFile(GXFileUtils::sharedFileUtils()->fullPathForFilename(plist));
}

void GXSpriteFrameCache::addSpriteFramesWithFile(std::string_view plist) {
    // Tested before the sheet is read, so a repeated call costs no file access. The test uses the
    // name exactly as passed, and another spelling of the same path counts as a different sheet.
    if (isLoaded(plist)) return;
    const base::Value dictionary = readSheet(plist);
    if (!dictionary) return;
    std::string texturePath;
    const std::string textureFileName = dictionary["metadata"].stringForKey("textureFileName");
    if (!textureFileName.empty()) {
        // For "ui/menu.plist", a textureFileName of "menu-big.png" gives "ui/menu-big.png";
        // without that entry the result is "ui/menu.png".
        texturePath = gxAppendingPathComponent(gxDeletingLastPathComponent(plist), textureFileName);
    } else {
        texturePath = gxAppendingPathExtension(gxDeletingPathExtension(plist), "png");
    }
    if (addSpriteFramesWithDictionary(dictionary, TextureReference{texturePath, nullptr})) {
        _loadedFilenames.emplace(plist);
    }
}

void GXSpriteFrameCache::addSpriteFramesWithFile(std::string_view plist, std::string_view textureFilename) {
    addSpriteFramesWithFile(plist, TextureReference{std::string(textureFilename), nullptr});
}

void GXSpriteFrameCache::addSpriteFramesWithFile(std::string_view plist, GXTexture2D* texture) {
    addSpriteFramesWithFile(plist, TextureReference{"", texture});
}

void GXSpriteFrameCache::addSpriteFramesWithFile(std::string_view plist, const TextureReference& reference) {
    // The record holds the sheet name without its texture, so loading a recorded sheet again with
    // another texture changes nothing.
    if (isLoaded(plist)) return;
    const base::Value dictionary = readSheet(plist);
    if (!dictionary) return;
    if (addSpriteFramesWithDictionary(dictionary, reference)) _loadedFilenames.emplace(plist);
}

void GXSpriteFrameCache::addSpriteFrame(base::Ref<GXSpriteFrame> frame, std::string_view name) {
    // Keeps null out of the map, whose frames are dereferenced unchecked when unused ones or those
    // of a texture are removed.
    if (!frame) return;
    _spriteFrames.insert_or_assign(std::string(name), std::move(frame));
}

GXSpriteFrame* GXSpriteFrameCache::spriteFrameByName(std::string_view name) const {
    // A frame's own name wins over an equal alias. An alias is followed one step only, to a frame
    // and not to another alias. The returned pointer carries no reference, so a caller that keeps
    // the frame must retain it before anything is removed from the cache.
    if (auto it = _spriteFrames.find(name); it != _spriteFrames.end()) return it->second.get();
    if (auto alias = _spriteFramesAliases.find(name); alias != _spriteFramesAliases.end()) {
        if (auto it = _spriteFrames.find(alias->second); it != _spriteFrames.end()) return it->second.get();
    }
    return nullptr;
}

void GXSpriteFrameCache::removeSpriteFrames() {
    _spriteFrames.clear();
    _spriteFramesAliases.clear();
    _loadedFilenames.clear();
}

void GXSpriteFrameCache::removeUnusedSpriteFrames() {
    bool removed = false;
    for (auto it = _spriteFrames.begin(); it != _spriteFrames.end();) {
        // A count of 1 is the map's own reference. A plain pointer from spriteFrameByName doesn't
        // raise it, so such a frame is still dropped.
        if (it->second->retainCount() == 1) {
            // Erasing invalidates the iterator, so the loop continues from the one that erase
            // returns.
            it = _spriteFrames.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (removed) _loadedFilenames.clear();
}

void GXSpriteFrameCache::removeSpriteFrameByName(std::string_view name) {
    if (name.empty()) return;
    if (auto alias = _spriteFramesAliases.find(name); alias != _spriteFramesAliases.end()) {
        // Other aliases of the same frame stay in place and find nothing until a frame of that
        // name is added again.
        if (auto it = _spriteFrames.find(alias->second); it != _spriteFrames.end()) _spriteFrames.erase(it);
        _spriteFramesAliases.erase(alias);
    } else if (auto it = _spriteFrames.find(name); it != _spriteFrames.end()) {
        _spriteFrames.erase(it);
    }
    // Without this, addSpriteFramesWithFile would skip the sheet that could bring the frame back.
    // It happens even when the name matched nothing.
    _loadedFilenames.clear();
}

void GXSpriteFrameCache::removeSpriteFramesFromFile(std::string_view plist) {
    // The sheet is read again to learn its frame names, so what goes depends on the file's present
    // contents. Only this sheet's record is erased, and the other sheets still count as loaded.
    removeSpriteFramesFromDictionary(readSheet(plist));
    if (auto it = _loadedFilenames.find(plist); it != _loadedFilenames.end()) _loadedFilenames.erase(it);
}

void GXSpriteFrameCache::removeSpriteFramesFromDictionary(const base::Value& dictionary) {
    std::vector<std::string> doomed;
    // Only the keys matter: a frame goes if its name is listed, even if it was added by another
    // sheet or by addSpriteFrame. Aliases stay.
    for (const auto& [name, frame] : dictionary["frames"].asDictionary()) {
        if (_spriteFrames.count(name)) doomed.push_back(name);
    }
    for (const std::string& name : doomed) _spriteFrames.erase(name);
}

void GXSpriteFrameCache::removeSpriteFramesFromTexture(GXTexture2D* texture) {
    // A frame with no texture returns null from texture(), so a null argument would otherwise
    // match and remove all such frames.
    if (!texture) return;
    std::vector<std::string> doomed;
    // Names are gathered first because erasing the current entry inside this loop would invalidate
    // its iterator.
    for (const auto& [name, frame] : _spriteFrames) {
        if (frame->texture().get() == texture) doomed.push_back(name);
    }
    for (const std::string& name : doomed) _spriteFrames.erase(name);
}

std::string GXSpriteFrameCache::description() const {
    return base::checkedFormat("<%s = %p | num of sprite frames =  %lu>", className().c_str(),
                               static_cast<const void*>(this), static_cast<unsigned long>(_spriteFrames.size()));
}
