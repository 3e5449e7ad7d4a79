#include "engine/textures/GXTextureCache.h"

#include <algorithm>
#include <cctype>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/thread/Thread.h"
#include "engine/director/GXDirector.h"
#include "engine/support/GXFileUtils.h"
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

// Runs deliver with the object on the director's thread without waiting.
void deliverOnRunningThread(std::function<void(base::Object*)> deliver, base::Ref<base::Object> object) {
    base::Thread* running = GXDirector::sharedDirector()->runningThread();
    running->performBlock(std::move(deliver), std::move(object), false);
}

}  // namespace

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
}

base::Ref<GXTexture2D> GXTextureCache::textureForKey(const std::string& key) const {
    std::lock_guard lock(_mutex);
    const auto it = _textures.find(key);
    return it == _textures.end() ? nullptr : it->second;
}

base::Ref<GXTexture2D> GXTextureCache::addImage(const std::string& path) {
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    const std::string key = files->standarizePath(path);
    if (auto cached = textureForKey(key)) return cached;

    gxResourceResolution resolution = kGXResolutionUnknown;
    const std::string fullPath = files->fullPathForFilename(key, &resolution);
    if (fullPath.empty()) return nullptr;
    if (isPVRPath(fullPath)) return addPVRImage(key);

    const base::Ref<host::Image> image = host::Image::imageWithContentsOfFile(fullPath);
    if (!image) return nullptr;
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithCGImage(image.get(), resolution)) return nullptr;
    store(key, texture.get());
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
    base::Ref<base::Object> held(target);
    auto deliver = [held, selector](base::Object* texture) {
        if (held && selector) (held.get()->*selector)(texture);
    };
    loadAsync(GXFileUtils::sharedFileUtils()->standarizePath(path), std::move(deliver));
}

void GXTextureCache::addImageAsync(const std::string& path, TextureBlock block) {
    auto deliver = [block = std::move(block)](base::Object* texture) {
        if (block) block(static_cast<GXTexture2D*>(texture));
    };
    loadAsync(GXFileUtils::sharedFileUtils()->standarizePath(path), std::move(deliver));
}

void GXTextureCache::loadAsync(const std::string& key, std::function<void(base::Object*)> deliver) {
    if (auto cached = textureForKey(key)) {
        deliver(cached.get());
        return;
    }
    base::Ref<GXTextureCache> self(this);
    // The file is decoded here and uploaded on the director's thread, in the view's own context: no
    // second context works beside the director's (see docs/design.md, "Textures, atlases and sprites").
    _loadingQueue->async([self, key, deliver = std::move(deliver)]() mutable {
        gxResourceResolution resolution = kGXResolutionUnknown;
        const std::string fullPath = GXFileUtils::sharedFileUtils()->fullPathForFilename(key, &resolution);
        base::Ref<host::Image> image;
        if (!fullPath.empty() && !isPVRPath(fullPath)) image = host::Image::imageWithContentsOfFile(fullPath);
        auto upload = [self, key, resolution, deliver = std::move(deliver)](base::Object* decoded) {
            base::Ref<GXTexture2D> texture = self->textureForKey(key);
            if (!texture && decoded) {
                texture = base::make<GXTexture2D>();
                if (texture->initWithCGImage(static_cast<host::Image*>(decoded), resolution)) {
                    self->store(key, texture.get());
                } else {
                    texture = nullptr;
                }
            } else if (!texture) {
                texture = self->addImage(key);  // PVR files and names that did not resolve here
            }
            deliver(texture.get());
        };
        deliverOnRunningThread(std::move(upload), std::move(image));
    });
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
