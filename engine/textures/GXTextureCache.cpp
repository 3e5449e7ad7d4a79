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

// What the loading queue hands to the director's thread: the picture laid out for its texture when
// the device's limits were known at the request, else the decoded picture; neither for a PVR file
// or a name that did not resolve.
struct DecodedPicture {
    base::Ref<host::Image> image;
    std::optional<GXTexture2D::PreparedImage> prepared;
};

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
    // The file is decoded and laid out here and uploaded on the director's thread, in the view's own
    // context: no second context works beside the director's (see docs/design.md, "Textures, atlases
    // and sprites"). The device's limits are read now, on the director's thread with its context
    // current, as the loading queue has no GL; asked from elsewhere, the picture is laid out at its upload.
    std::optional<GXTexture2D::ImageLimits> limits;
    if (onDirectorsThread() && host::GLContext::current()) limits = GXTexture2D::currentImageLimits();
    base::Ref<GXTextureCache> self(this);
    _loadingQueue->async([self, key, limits, deliver = std::move(deliver)]() mutable {
        gxResourceResolution resolution = kGXResolutionUnknown;
        const std::string fullPath = GXFileUtils::sharedFileUtils()->fullPathForFilename(key, &resolution);
        auto picture = std::make_shared<DecodedPicture>();
        if (!fullPath.empty() && !isPVRPath(fullPath)) picture->image = host::Image::imageWithContentsOfFile(fullPath);
        if (picture->image && limits) {
            GXTexture2D::PreparedImage prepared;
            try {
                if (GXTexture2D::prepareImage(*picture->image, *limits, &prepared)) {
                    picture->prepared = std::move(prepared);
                    picture->image = nullptr;
                }
            } catch (const base::Exception&) {
                // A default format that cannot be drawn raises where the texture is made, as in addImage.
            }
        }
        auto upload = [self, key, resolution, picture, deliver = std::move(deliver)] {
            base::Ref<GXTexture2D> texture = self->textureForKey(key);
            if (!texture && (picture->prepared || picture->image)) {
                texture = base::make<GXTexture2D>();
                const bool made = picture->prepared ? texture->initWithPreparedImage(*picture->prepared, resolution)
                                                    : texture->initWithCGImage(picture->image.get(), resolution);
                if (made) {
                    self->store(key, texture.get());
                } else {
                    texture = nullptr;
                }
            } else if (!texture) {
                texture = self->addImage(key);  // PVR files and names that did not resolve here
            }
            deliver(texture.get());
        };
        GXDirector::sharedDirector()->runningThread()->performBlock(std::move(upload), false);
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
