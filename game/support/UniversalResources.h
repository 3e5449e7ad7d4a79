// Sprite sheets, textures and sprites by device-aware name (see getRetinaName), the game's way of
// loading and unloading its pictures. Main thread, like the caches they use.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/timing/GXSelector.h"

// The sheet operations take only property-list names (".plist"): any other name is refused with a
// console line, so a picture is never read as a sheet. A sheet that cannot be read is named on the
// console too (sprites of its frames come out blank).
void addSpriteFramesWithFileUniversal(GXSpriteFrameCache* cache, std::string_view sheet);
void removeSpriteFramesFromFileUniversal(GXSpriteFrameCache* cache, std::string_view sheet);
// Drops the texture the device's variant of sheet loaded: its metadata's "textureFileName" next to
// it, else the sheet's name with "png".
void removeTextureFromFileUniversal(GXTextureCache* cache, std::string_view sheet);
// Asks the texture loader for that same texture, so that loading the sheet's frames later finds it
// cached instead of decoding it then. The cache keeps it.
void loadTextureOfSheetAsyncUniversal(GXTextureCache* cache, std::string_view sheet);
// The cache's key of the texture the device's variant of sheet loads; "" for a name that is no sheet.
[[nodiscard]] std::string textureKeyOfSheetUniversal(std::string_view sheet);
// Asks the texture loader for a picture (named for the device already, as spriteWithFile takes it), so
// that a sprite made of it later finds it cached. The cache keeps it.
void loadImageAsyncUniversal(GXTextureCache* cache, std::string_view picture);

// The record of one asynchronous texture request: what to call with the texture, and the name.
class JNGXAsyncObject : public base::Object {
public:
    [[nodiscard]] GXObjectSelector selector() const { return _selector; }
    void setSelector(GXObjectSelector selector) { _selector = selector; }
    [[nodiscard]] base::Object* target() const { return _target.get(); }
    void setTarget(base::Ref<base::Object> target) { _target = std::move(target); }
    // The texture's name.
    [[nodiscard]] const std::string& data() const { return _data; }
    void setData(std::string data) { _data = std::move(data); }

private:
    GXObjectSelector _selector = nullptr;
    base::Ref<base::Object> _target;
    std::string _data;
};

// Loads the device's variant of name and calls selector on target with the texture (or null) on the
// director's thread: at once when the cache holds it, else once loaded in the background.
void addImageAsyncUniversal(GXTextureCache* cache, std::string_view name, base::Object* target,
                            GXObjectSelector selector);
// Starts the load a request record describes.
void addImageWithAsyncObject(GXTextureCache* cache, const JNGXAsyncObject& request);

// A sprite showing the whole of the device's variant of the picture; null when it cannot be loaded.
[[nodiscard]] base::Ref<GXSprite> spriteWithFileUniversal(std::string_view name);
