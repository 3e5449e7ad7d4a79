#include "engine/textures/GXTextureCache.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/thread/Thread.h"
#include "base/value/Exception.h"
#include "engine/director/GXDirector.h"
#include "engine/support/GXFileUtils.h"
#include "host/GLContext.h"
#include "host/Image.h"

namespace {

std::mutex sharedMutex;
base::Ref<GXTextureCache>& sharedCache() {  // Guarded by sharedMutex.
    static auto& value = *new base::Ref<GXTextureCache>;
    return value;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool isPVRPath(std::string path) {
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return endsWith(path, ".pvr") || endsWith(path, ".pvr.gz") || endsWith(path, ".pvr.gxz");
}

bool onDirectorsThread() { return base::Thread::current() == GXDirector::sharedDirector()->runningThread(); }

}  // namespace

// An asynchronous load from its request until its call backs. The picture is laid out for its texture
// when the device's limits were known at the request, else only decoded; neither for a PVR file or a
// name that did not resolve. Guarded by the cache's mutex, apart from limits (set before it is shared).
struct GXTextureCache::PendingLoad {
    enum class State { Queued, Decoding, Decoded, TakenOver };
    State state = State::Queued;
    std::vector<Delivery> deliveries;  // empty ones for requests that wait for nothing
    std::optional<GXTexture2D::ImageLimits> limits;
    gxResourceResolution resolution = kGXResolutionUnknown;
    base::Ref<host::Image> image;
    std::optional<GXTexture2D::PreparedImage> prepared;
    // What the cache stored for the key while this was under way (a request at once took the load
    // over or uploaded its decode): the call backs get it even when the key was removed meanwhile,
    // instead of the file being read into the cache again.
    base::Ref<GXTexture2D> texture;
    // Removed from the cache while under way with no requester waiting for it: it lands nowhere.
    bool dropped = false;
    // Under way when every texture was removed, and not asked for since: its requesters are called back
    // with its texture, but the emptied cache does not take it.
    bool keptOut = false;

    void dropUnlessAwaited() {
        dropped = std::none_of(deliveries.begin(), deliveries.end(), [](const Delivery& d) { return bool(d); });
    }
};

GXTextureCache* GXTextureCache::sharedTextureCache() {
    std::lock_guard lock(sharedMutex);
    if (!sharedCache()) sharedCache() = base::make<GXTextureCache>();
    return sharedCache().get();
}

void GXTextureCache::purgeSharedTextureCache() {
    base::Ref<GXTextureCache> old;
    {
        std::lock_guard lock(sharedMutex);
        old = std::move(sharedCache());
    }
}

GXTextureCache::GXTextureCache()
    : _loadingQueue(base::DispatchQueue::create("org.gxengine.texturecacheloading")) {}

GXTextureCache::~GXTextureCache() = default;

void GXTextureCache::store(const std::string& key, GXTexture2D* texture) {
    std::lock_guard lock(_mutex);
    _textures[key] = texture;
    if (const auto pending = _pending.find(key); pending != _pending.end()) pending->second->texture = texture;
}

base::Ref<GXTexture2D> GXTextureCache::textureForKey(const std::string& key) const {
    std::lock_guard lock(_mutex);
    const auto it = _textures.find(key);
    return it == _textures.end() ? nullptr : it->second;
}

base::Ref<host::Image> GXTextureCache::decode(const std::string& fullPath) {
    base::Ref<host::Image> image = host::Image::imageWithContentsOfFile(fullPath);
    if (image) ++_decodedPictures;
    return image;
}

base::Ref<GXTexture2D> GXTextureCache::addImage(const std::string& path) {
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    const std::string key = files->standarizePath(path);
    if (auto cached = textureForKey(key)) return cached;
    if (auto loaded = textureOfPendingLoad(key)) return loaded;

    auto texture = readTexture(key);
    if (texture) store(key, texture.get());
    return texture;
}

base::Ref<GXTexture2D> GXTextureCache::readTexture(const std::string& key) {
    gxResourceResolution resolution = kGXResolutionUnknown;
    const std::string fullPath = GXFileUtils::sharedFileUtils()->fullPathForFilename(key, &resolution);
    if (fullPath.empty()) return nullptr;
    auto texture = base::make<GXTexture2D>();
    if (isPVRPath(fullPath)) {
        if (!texture->initWithPVRFile(key)) return nullptr;
        return texture;
    }
    const base::Ref<host::Image> image = decode(fullPath);
    if (!image || !texture->initWithCGImage(image.get(), resolution)) return nullptr;
    return texture;
}

base::Ref<GXTexture2D> GXTextureCache::textureOfPendingLoad(const std::string& key) {
    std::shared_ptr<PendingLoad> load;
    {
        std::unique_lock lock(_mutex);
        const auto it = _pending.find(key);
        if (it == _pending.end()) return nullptr;
        load = it->second;
        // Not started yet: the caller decodes it now, and the load only calls back.
        if (load->state == PendingLoad::State::Queued) {
            load->state = PendingLoad::State::TakenOver;
            return nullptr;
        }
        _decoded.wait(lock, [&load] { return load->state != PendingLoad::State::Decoding; });
        if (load->state != PendingLoad::State::Decoded) return nullptr;
    }
    // A picture is made into a texture once: the load's upload finds it cached.
    return uploadDecoded(key, *load, true);
}

base::Ref<GXTexture2D> GXTextureCache::uploadDecoded(const std::string& key, PendingLoad& load, bool keep) {
    base::Ref<host::Image> image;
    std::optional<GXTexture2D::PreparedImage> prepared;
    gxResourceResolution resolution = kGXResolutionUnknown;
    {
        std::lock_guard lock(_mutex);
        image = std::move(load.image);
        // Taken, not copied: a moved-from optional still holds a value (with no pixels), which a second
        // upload made into a blank texture.
        prepared = std::move(load.prepared);
        load.prepared.reset();
        resolution = load.resolution;
    }
    if (!image && !prepared) return nullptr;
    auto texture = base::make<GXTexture2D>();
    const bool made = prepared ? texture->initWithPreparedImage(*prepared, resolution)
                               : texture->initWithCGImage(image.get(), resolution);
    if (!made) return nullptr;
    if (keep) store(key, texture.get());
    return texture;
}

base::Ref<GXTexture2D> GXTextureCache::addPVRImage(const std::string& path) {
    const std::string key = GXFileUtils::sharedFileUtils()->standarizePath(path);
    if (auto cached = textureForKey(key)) return cached;
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithPVRFile(key)) return nullptr;
    store(key, texture.get());
    return texture;
}

void GXTextureCache::addImageAsync(const std::string& path, base::Object* target, GXObjectSelector selector) {
    Delivery deliver;
    if (target && selector) {
        deliver = [held = base::Ref<base::Object>(target), selector](base::Object* texture) {
            (held.get()->*selector)(texture);
        };
    }
    loadAsync(GXFileUtils::sharedFileUtils()->standarizePath(path), std::move(deliver));
}

void GXTextureCache::addImageAsync(const std::string& path, TextureBlock block) {
    Delivery deliver;
    if (block) {
        deliver = [block = std::move(block)](base::Object* texture) { block(static_cast<GXTexture2D*>(texture)); };
    }
    loadAsync(GXFileUtils::sharedFileUtils()->standarizePath(path), std::move(deliver));
}

void GXTextureCache::loadAsync(const std::string& key, Delivery deliver) {
    // The file is decoded and laid out on the loading queue and uploaded on the director's thread, in
    // the view's own context: no second context works beside the director's (see docs/design.md,
    // "Textures, atlases and sprites"). The device's limits are read now, on the director's thread with
    // its context current, as the loading queue has no GL; asked from elsewhere, the picture is laid out
    // at its upload.
    auto load = std::make_shared<PendingLoad>();
    if (onDirectorsThread() && host::GLContext::current()) load->limits = GXTexture2D::currentImageLimits();
    base::Ref<GXTexture2D> cached;
    {
        std::lock_guard lock(_mutex);
        if (const auto texture = _textures.find(key); texture != _textures.end()) {
            cached = texture->second;
        } else if (const auto pending = _pending.find(key); pending != _pending.end()) {
            pending->second->deliveries.push_back(std::move(deliver));
            pending->second->dropped = pending->second->keptOut = false;  // asked for again since
            return;
        } else {
            load->deliveries.push_back(std::move(deliver));
            _pending[key] = load;
        }
    }
    if (cached) {
        if (deliver) deliver(cached.get());
        return;
    }
    base::Ref<GXTextureCache> self(this);
    _loadingQueue->async([self, key, load] { self->runLoad(key, load); });
}

void GXTextureCache::runLoad(const std::string& key, const std::shared_ptr<PendingLoad>& load) {
    bool takenOver = false;
    {
        std::lock_guard lock(_mutex);
        takenOver = load->state == PendingLoad::State::TakenOver;
        if (!takenOver) load->state = PendingLoad::State::Decoding;
    }
    gxResourceResolution resolution = kGXResolutionUnknown;
    base::Ref<host::Image> image;
    std::optional<GXTexture2D::PreparedImage> prepared;
    if (!takenOver) {
        const std::string fullPath = GXFileUtils::sharedFileUtils()->fullPathForFilename(key, &resolution);
        if (!fullPath.empty() && !isPVRPath(fullPath)) image = decode(fullPath);
        if (image && load->limits) {
            GXTexture2D::PreparedImage laidOut;
            try {
                if (GXTexture2D::prepareImage(*image, *load->limits, &laidOut)) {
                    prepared = std::move(laidOut);
                    image = nullptr;
                }
            } catch (const base::Exception&) {
                // A default format that cannot be drawn raises where the texture is made, as in addImage.
            }
        }
        {
            std::lock_guard lock(_mutex);
            load->resolution = resolution;
            load->image = std::move(image);
            load->prepared = std::move(prepared);
            load->state = PendingLoad::State::Decoded;
        }
        _decoded.notify_all();
    }
    base::Ref<GXTextureCache> self(this);
    GXDirector::sharedDirector()->runningThread()->performBlock([self, key, load] { self->finishLoad(key, load); },
                                                                false);
}

void GXTextureCache::finishLoad(const std::string& key, const std::shared_ptr<PendingLoad>& load) {
    base::Ref<GXTexture2D> texture;
    bool dropped = false;
    bool keptOut = false;
    {
        std::lock_guard lock(_mutex);
        const auto cached = _textures.find(key);
        texture = cached != _textures.end() ? cached->second : load->texture;
        dropped = load->dropped;
        keptOut = load->keptOut;
    }
    const bool uploadedKeptOut = !texture && !dropped && keptOut;
    if (!texture && !dropped) texture = uploadDecoded(key, *load, !keptOut);
    // Requests that joined until now are called back with this texture; later ones start anew.
    std::vector<Delivery> deliveries;
    {
        std::lock_guard lock(_mutex);
        deliveries = std::move(load->deliveries);
        dropped = load->dropped;  // a request from another thread may have joined meanwhile
        keptOut = load->keptOut;
        if (const auto it = _pending.find(key); it != _pending.end() && it->second == load) _pending.erase(it);
    }
    if (dropped) return;  // no one waits for it
    if (uploadedKeptOut && texture && !keptOut) store(key, texture.get());  // asked for again meanwhile
    // PVR files and names that did not resolve on the queue.
    if (!texture) texture = keptOut ? readTexture(key) : addImage(key);
    for (const Delivery& deliver : deliveries) {
        if (deliver) deliver(texture.get());
    }
}

base::Ref<GXTexture2D> GXTextureCache::addCGImage(const host::Image* image, const std::string& key) {
    if (!key.empty()) {
        if (auto cached = textureForKey(key)) return cached;
    }
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithCGImage(image, kGXResolutionUnknown)) return nullptr;
    if (!key.empty()) store(key, texture.get());
    return texture;
}

void GXTextureCache::removeAllTextures() {
    std::map<std::string, base::Ref<GXTexture2D>> old;
    std::lock_guard lock(_mutex);
    old.swap(_textures);
    // A load under way would otherwise put its texture back into the emptied cache.
    for (auto& [key, load] : _pending) {
        load->dropUnlessAwaited();
        load->keptOut = true;
    }
}

void GXTextureCache::removeUnusedTextures() {
    std::vector<base::Ref<GXTexture2D>> dropped;  // released after the lock
    std::lock_guard lock(_mutex);
    for (auto it = _textures.begin(); it != _textures.end();) {
        if (it->second->retainCount() == 1) {
            dropped.push_back(std::move(it->second));
            it = _textures.erase(it);
        } else {
            ++it;
        }
    }
    // What was asked for ahead and is not in yet would land after the purge and stay.
    for (auto& [key, load] : _pending) load->dropUnlessAwaited();
}

void GXTextureCache::removeTexture(GXTexture2D* texture) {
    if (!texture) return;
    base::Ref<GXTexture2D> keep(texture);
    std::lock_guard lock(_mutex);
    std::erase_if(_textures, [texture](const auto& entry) { return entry.second.get() == texture; });
}

void GXTextureCache::removeTextureForKey(const std::string& key) {
    base::Ref<GXTexture2D> old;
    std::lock_guard lock(_mutex);
    if (const auto pending = _pending.find(key); pending != _pending.end()) pending->second->dropUnlessAwaited();
    const auto it = _textures.find(key);
    if (it == _textures.end()) return;
    old = std::move(it->second);
    _textures.erase(it);
}

void GXTextureCache::dumpCachedTextureInfo() const {
    std::lock_guard lock(_mutex);
    uint64_t total = 0;
    for (const auto& [key, texture] : _textures) {
        const uint64_t bpp = uint64_t(texture->bitsPerPixelForFormat());
        const uint64_t bytes = uint64_t(texture->pixelsWide()) * texture->pixelsHigh() * bpp / 8;
        total += bytes;
        base::checkedLog("engine: \"%s\"\trc=%lu\tid=%lu\t%lu x %lu\t@ %ld bpp =>\t%lu KB", key.c_str(),
                         (unsigned long)texture->retainCount(), (unsigned long)texture->name(),
                         (unsigned long)texture->pixelsWide(), (unsigned long)texture->pixelsHigh(), (long)bpp,
                         (unsigned long)(bytes / 1024));
    }
    base::checkedLog("engine: GXTextureCache dumpDebugInfo:\t%ld textures,\tfor %lu KB (%.2f MB)",
                     (long)_textures.size(), (unsigned long)(total / 1024), double(total) / 1048576.0);
}

size_t GXTextureCache::count() const {
    std::lock_guard lock(_mutex);
    return _textures.size();
}

std::vector<std::string> GXTextureCache::allKeys() const {
    std::lock_guard lock(_mutex);
    std::vector<std::string> keys;
    for (const auto& entry : _textures) keys.push_back(entry.first);
    return keys;
}

std::string GXTextureCache::description() const {
    std::string keys = "(";
    for (const std::string& key : allKeys()) keys += (keys.size() > 1 ? ", " : "") + key;
    keys += ")";
    return base::checkedFormat("<%s = %p | num of textures =  %lu | keys: %s>", "GXTextureCache",
                               static_cast<const void*>(this), (unsigned long)count(), keys.c_str());
}
