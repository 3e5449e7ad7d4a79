// The process-wide store of textures by key (the standardised file name without its device suffix),
// loading files on demand or on a background queue. Any thread for lookups and loads; callbacks of
// asynchronous loads run on the director's thread. One shared instance; it owns what it holds.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/DispatchQueue.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/timing/GXSelector.h"

namespace host {
class Image;
}

class GXTextureCache : public base::Object {
public:
    using TextureBlock = std::function<void(GXTexture2D*)>;

    static GXTextureCache* sharedTextureCache();
    static void purgeSharedTextureCache();

    GXTextureCache();
    ~GXTextureCache() override;

    // The texture of a file, loaded once; null when the file is missing or cannot be decoded. While an
    // asynchronous load of the file is being decoded this waits for that decode and uploads its result
    // (the load calls back with the same texture); one still queued is taken over and decoded here.
    // Either way the load calls back with this texture, also after a removal of the key meanwhile.
    base::Ref<GXTexture2D> addImage(const std::string& path);
    // A PVR texture (".pvr", ".pvr.gz", ".pvr.gxz"); null when it cannot be loaded.
    base::Ref<GXTexture2D> addPVRImage(const std::string& path);
    // Decodes on the loading queue, then uploads on the director's thread and calls back there with
    // the texture or null.
    // A texture already cached is delivered at once, before this returns. Requests for a file whose
    // load is under way join it: one decode, every requester called back with the same texture. The
    // target is retained until the call back.
    void addImageAsync(const std::string& path, base::Object* target, GXObjectSelector selector);
    void addImageAsync(const std::string& path, TextureBlock block);
    // The texture of an image under key (stored only when there is a key); the cached one when the
    // key is taken.
    base::Ref<GXTexture2D> addCGImage(const host::Image* image, const std::string& key);

    // The key is used as given.
    [[nodiscard]] base::Ref<GXTexture2D> textureForKey(const std::string& key) const;
    // Also loads under way: those no requester waits for land nowhere, as below; the others call back
    // with their texture but leave it out of the cache, unless it is asked for again before they end.
    void removeAllTextures();
    // Drops every texture that only the cache holds, and every load under way that no requester waits
    // for (a load ahead): it lands nowhere unless it is asked for again before it ends.
    void removeUnusedTextures();
    // Drops every key of the texture.
    void removeTexture(GXTexture2D* texture);
    // Drops the key's texture, and its load under way if no requester waits for it, as above.
    void removeTextureForKey(const std::string& key);
    void dumpCachedTextureInfo() const;

    [[nodiscard]] size_t count() const;
    // How many files this cache has read and decoded into pictures (on any thread), for diagnostics.
    [[nodiscard]] uint64_t decodedPictureCount() const { return _decodedPictures.load(); }
    [[nodiscard]] std::vector<std::string> allKeys() const;
    [[nodiscard]] std::string description() const override;

private:
    using Delivery = std::function<void(base::Object*)>;
    struct PendingLoad;

    void store(const std::string& key, GXTexture2D* texture);
    void loadAsync(const std::string& key, Delivery deliver);
    void runLoad(const std::string& key, const std::shared_ptr<PendingLoad>& load);
    void finishLoad(const std::string& key, const std::shared_ptr<PendingLoad>& load);
    base::Ref<GXTexture2D> textureOfPendingLoad(const std::string& key);
    // Takes the load's decoded picture and makes it a texture, the key's when `keep`; null when there
    // was none or GL refused it.
    base::Ref<GXTexture2D> uploadDecoded(const std::string& key, PendingLoad& load, bool keep);
    // The key's file read and made into a texture, not stored; null when missing or undecodable.
    base::Ref<GXTexture2D> readTexture(const std::string& key);
    base::Ref<host::Image> decode(const std::string& fullPath);

    mutable std::mutex _mutex;
    std::map<std::string, base::Ref<GXTexture2D>> _textures;  // Guarded by _mutex.
    // Asynchronous loads from their request until their call backs, by key. Guarded by _mutex.
    std::map<std::string, std::shared_ptr<PendingLoad>> _pending;
    std::condition_variable _decoded;  // a pending load's decode ended
    std::atomic<uint64_t> _decodedPictures{0};
    base::Ref<base::DispatchQueue> _loadingQueue;
};
