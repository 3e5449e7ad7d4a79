// The process-wide registry of sprite frames by name, filled from sprite-sheet property lists
// (formats 0 to 3, with aliases in format 3). Main thread only. One shared instance, dropped by
// purgeSharedSpriteFrameCache; it holds its frames.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "engine/textures/GXSpriteFrame.h"

class GXTexture2D;

class GXSpriteFrameCache : public base::Object {
public:
    static GXSpriteFrameCache* sharedSpriteFrameCache();
    static void purgeSharedSpriteFrameCache();

    // Loads a sheet once (by the name as given); its texture is the metadata's "textureFileName"
    // next to the sheet, else the sheet's name with "png". A sheet that cannot be read, or is of an
    // unknown format, adds nothing and is not recorded, so a later call tries again.
    void addSpriteFramesWithFile(std::string_view plist);
    void addSpriteFramesWithFile(std::string_view plist, std::string_view textureFilename);
    void addSpriteFramesWithFile(std::string_view plist, GXTexture2D* texture);
    // Frames of a sheet's dictionary; a frame of the same name is replaced.
    void addSpriteFramesWithDictionary(const base::Value& dictionary, std::string_view textureFilename);
    void addSpriteFramesWithDictionary(const base::Value& dictionary, GXTexture2D* texture);
    void addSpriteFrame(base::Ref<GXSpriteFrame> frame, std::string_view name);

    // The frame of that name, else the frame an alias of that name stands for, else null.
    [[nodiscard]] GXSpriteFrame* spriteFrameByName(std::string_view name) const;

    // Everything: frames, aliases and the record of loaded sheets.
    void removeSpriteFrames();
    // Frames that only the cache holds; when any went, every sheet may be loaded again. Aliases stay.
    void removeUnusedSpriteFrames();
    // The frame of that name (or that an alias stands for, dropping the alias); every sheet may be
    // loaded again afterwards.
    void removeSpriteFrameByName(std::string_view name);
    void removeSpriteFramesFromFile(std::string_view plist);
    void removeSpriteFramesFromDictionary(const base::Value& dictionary);
    // Frames showing that texture (frames made from a file name load theirs to compare).
    void removeSpriteFramesFromTexture(GXTexture2D* texture);

    [[nodiscard]] size_t count() const { return _spriteFrames.size(); }
    [[nodiscard]] bool isLoaded(std::string_view plist) const { return _loadedFilenames.count(std::string(plist)) != 0; }
    [[nodiscard]] std::string description() const override;

private:
    // A texture file name (frames load it when asked), a texture, or neither.
    struct TextureReference {
        std::string filename;
        base::Ref<GXTexture2D> texture;
    };

    void addSpriteFramesWithFile(std::string_view plist, const TextureReference& reference);
    // False for a sheet of an unknown format (nothing added).
    bool addSpriteFramesWithDictionary(const base::Value& dictionary, const TextureReference& reference);
    static base::Value readSheet(std::string_view plist);

    std::map<std::string, base::Ref<GXSpriteFrame>, std::less<>> _spriteFrames;
    std::map<std::string, std::string, std::less<>> _spriteFramesAliases;
    std::set<std::string, std::less<>> _loadedFilenames;
};
