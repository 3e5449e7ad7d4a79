/*
 * Connects the game's picture names to the sprite-frame and texture caches. Sheet names pass
 * through sheetName, which refuses other files and picks the device's variant; an empty result
 * makes the caller do nothing. Operations on a sheet's texture also read the sheet itself, so that
 * they use the same cache key as its frames.
 */
#include "game/support/UniversalResources.h"

#include "base/text/Log.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "engine/support/GXPropertyList.h"
#include "game/support/RetinaNames.h"

namespace {

// The device's name of a sheet, or "" (with a console line) when the name is not a property list's.
std::string sheetName(std::string_view sheet, const char* operation) {
    if (gxPathExtension(sheet) != "plist") {
        // A string_view need not end in a zero byte, which %s requires, hence the copy.
        const std::string given(sheet);
        base::checkedLog("%s: \"%s\" is not a sprite sheet (no .plist name); nothing done", operation, given.c_str());
        return {};
    }
    return getRetinaName(sheet);
}

}  // namespace

void addSpriteFramesWithFileUniversal(GXSpriteFrameCache* cache, std::string_view sheet) {
    const std::string name = sheetName(sheet, "addSpriteFramesWithFileUniversal");
    if (name.empty()) return;
    cache->addSpriteFramesWithFile(name);
    // Sprites of its frames will be blank: say which sheet is at fault.
    if (!cache->isLoaded(name)) {
        base::checkedLog("addSpriteFramesWithFileUniversal: no sprite sheet \"%s\" could be read; its frames are missing",
                         name.c_str());
    }
}

void removeSpriteFramesFromFileUniversal(GXSpriteFrameCache* cache, std::string_view sheet) {
    const std::string name = sheetName(sheet, "removeSpriteFramesFromFileUniversal");
    // Adding and removing resolve the name alike, so they meet on the same sheet as long as the
    // device and the files stay the same.
    if (!name.empty()) cache->removeSpriteFramesFromFile(name);
}

namespace {

// The texture the device's variant of sheet loads, as the texture cache keys it; "" for no sheet.
std::string textureKeyOfSheet(std::string_view sheet, const char* operation) {
    const std::string name = sheetName(sheet, operation);
    if (name.empty()) return {};
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    const base::Value dictionary = gxDictionaryWithContentsOfFile(files->fullPathForFilename(name));
    // The same texture name the sprite-frame cache loads with the sheet.
    const std::string textureFileName = dictionary["metadata"].stringForKey("textureFileName");
    // "Dragon/Gift-hd.plist" naming "GiftAtlas-hd.png" gives "Dragon/GiftAtlas-hd.png"; with no
    // name in its metadata, "Tray-hd.plist" gives "Tray-hd.png". The metadata name is used as
    // written, with no device suffix added.
    const std::string texture = textureFileName.empty()
                                    ? gxAppendingPathExtension(gxDeletingPathExtension(name), "png")
                                    : gxAppendingPathComponent(gxDeletingLastPathComponent(name), textureFileName);
    // The cache is addressed by this text, so a different spelling of the same path would miss the
    // entry.
    return files->standarizePath(texture);
}

}  // namespace

std::string textureKeyOfSheetUniversal(std::string_view sheet) {
    return textureKeyOfSheet(sheet, "textureKeyOfSheetUniversal");
}

void loadImageAsyncUniversal(GXTextureCache* cache, std::string_view picture) {
    // The empty block means nobody is told when the picture arrives.
    if (!picture.empty()) cache->addImageAsync(std::string(picture), GXTextureCache::TextureBlock());
}

void removeTextureFromFileUniversal(GXTextureCache* cache, std::string_view sheet) {
    const std::string key = textureKeyOfSheet(sheet, "removeTextureFromFileUniversal");
    if (!key.empty()) cache->removeTextureForKey(key);
}

void loadTextureOfSheetAsyncUniversal(GXTextureCache* cache, std::string_view sheet) {
    const std::string key = textureKeyOfSheet(sheet, "loadTextureOfSheetAsyncUniversal");
    // The key already names the device's file, so it is not resolved again.
    if (!key.empty()) cache->addImageAsync(key, GXTextureCache::TextureBlock());
}

void addImageAsyncUniversal(GXTextureCache* cache, std::string_view name, base::Object* target,
                            GXObjectSelector selector) {
    // The record lives until this function returns; its contents are handed to the cache before
    // that.
    auto request = base::make<JNGXAsyncObject>();
    request->setSelector(selector);
    request->setTarget(base::Ref<base::Object>(target));
    request->setData(getRetinaName(name));
    addImageWithAsyncObject(cache, *request);
}

void addImageWithAsyncObject(GXTextureCache* cache, const JNGXAsyncObject& request) {
    // data() is taken as it stands, so whoever fills a record must resolve the device's name
    // first, as addImageAsyncUniversal does.
    cache->addImageAsync(request.data(), request.target(), request.selector());
}

base::Ref<GXSprite> spriteWithFileUniversal(std::string_view name) {
    return GXSprite::spriteWithFile(getRetinaName(name));
}
