#include "engine/textures/GXTextureCache.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/thread/Thread.h"
#include "engine/director/GXConfiguration.h"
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

// Loads under way in a loader context, and whether the process is on its way out. Lives for the
// process: a loader may still end a load while the exit handlers run.
struct LoaderExit {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;     // Guarded by mutex.
    bool exiting = false;  // Guarded by mutex.
};
LoaderExit& loaderExit() {
    static auto& state = *new LoaderExit;
    return state;
}

// Registered when the first loader context is made, so after the video system's own exit handler:
// this one runs first, lets the load under way end (a bounded wait) and lets no other start, so no
// upload meets a GL driver being torn down.
void holdLoadersForExit() {
    LoaderExit& state = loaderExit();
    std::unique_lock lock(state.mutex);
    state.exiting = true;
    state.idle.wait_for(lock, std::chrono::seconds(1), [&] { return state.running == 0; });
}

bool beginLoad() {
    LoaderExit& state = loaderExit();
    std::lock_guard lock(state.mutex);
    if (state.exiting) return false;
    ++state.running;
    return true;
}

void endLoad() {
    LoaderExit& state = loaderExit();
    {
        std::lock_guard lock(state.mutex);
        --state.running;
    }
    state.idle.notify_all();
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

host::GLContext* GXTextureCache::loaderContext() {
    std::lock_guard lock(_mutex);
    if (!_auxContextTried && base::Thread::current() == GXDirector::sharedDirector()->runningThread()) {
        GXGLView* view = GXDirector::sharedDirector()->view();
        if (view && view->context() && view->context()->makeCurrent()) {
            _auxContextTried = true;
            // The loader reads the device's limits; they are read here, once, from the view's context.
            GXConfiguration::sharedConfiguration()->getOpenGLvariables();
            _auxContext = view->context()->createSharedContext();
            static const bool heldAtExit = std::atexit(holdLoadersForExit) == 0;
            (void)heldAtExit;
        }
    }
    return _auxContext.get();
}

void GXTextureCache::loadAsync(const std::string& key, std::function<void(base::Object*)> deliver) {
    if (auto cached = textureForKey(key)) {
        deliver(cached.get());
        return;
    }
    base::Ref<GXTextureCache> self(this);
    base::Ref<host::GLContext> context(loaderContext());
    _loadingQueue->async([self, key, context, deliver = std::move(deliver)]() mutable {
        if (context) {
            if (!beginLoad()) return;  // the process is exiting: nobody is left to hear back
            if (context->makeCurrent()) {
                base::Ref<GXTexture2D> texture = self->addImage(key);
                // The director's context sees the texture only once this context's commands are done.
                glFlush();
                deliverOnRunningThread(std::move(deliver), std::move(texture));
                host::GLContext::clearCurrent();
                endLoad();
                return;
            }
            endLoad();
        }
        // Without a loader context the file is decoded here and uploaded on the director's thread,
        // so the caller always hears back.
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
