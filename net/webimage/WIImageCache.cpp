#include "net/webimage/WIImageCache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/core/AutoreleasePool.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/text/Digest.h"
#include "base/thread/Once.h"
#include "host/Application.h"
#include "net/webimage/WIImageDecoding.h"

namespace fs = std::filesystem;
using base::Ref;
using host::Picture;

size_t WIImageMemoryCost(const Picture* image) {
    if (!image) return 0;
    const auto pixels = [](const Picture& picture) {
        const host::Size size = picture.size();
        const double cost = static_cast<double>(size.width) * size.height * picture.scale() * picture.scale();
        return cost > 0 ? static_cast<size_t>(cost) : 0;
    };
    if (!image->isAnimated()) return pixels(*image);
    // Every frame holds a bitmap of its own: counted as one, an animation of many frames passed the limit unseen.
    size_t cost = 0;
    for (const auto& frame : image->images())
        if (frame) cost += pixels(*frame);
    return cost;
}

bool WIDataHasPNGSignature(std::span<const uint8_t> data) {
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

namespace {

void onMain(WIWebImageNoParamsBlock block) {
    if (block) base::DispatchQueue::main()->async(std::move(block));
}

// The last change and the blocks the file takes on disk.
struct DiskEntry {
    fs::path path;
    struct timespec modified;
    uint64_t allocated;
};

bool laterOrEqual(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec >= b.tv_nsec;
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

// f(entry) for every entry below root but the hidden ones and what hidden folders hold; the walk
// ends at the first entry it cannot reach.
template <class F>
void forEachVisibleEntry(const fs::path& root, F&& f) {
    std::error_code error;
    fs::recursive_directory_iterator it(root, error), end;
    for (; !error && it != end; it.increment(error)) {
        if (isHidden(it->path())) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        f(*it);
    }
}

// The entry's size when it is a regular file, else 0: 0 too when it went between the walk listing
// it and this look (a failed size reads as the largest number, which would swamp the sum).
uint64_t regularFileSize(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error)) return 0;
    const auto size = entry.file_size(error);
    return error ? 0 : uint64_t(size);
}

// The user's caches folder + "/" + name. Free of the cache: a constructor hands it to the one it delegates
// to, before any cache exists to call a member of.
fs::path cachesFolderPath(const std::string& name) { return base::cachesDirectory() / name; }

}  // namespace

WIImageCache* WIImageCache::sharedImageCache() {
    static base::OnceToken once;
    static WIImageCache* instance = nullptr;
    base::dispatchOnce(once, [] { instance = base::make<WIImageCache>().detach(); });
    return instance;
}

WIImageCache::WIImageCache() : WIImageCache("default") {}

WIImageCache::WIImageCache(const std::string& ns) : WIImageCache(ns, cachesFolderPath(ns)) {}

WIImageCache::WIImageCache(const std::string& ns, const fs::path& diskCacheDirectory) {
    const std::string fullNamespace = kNamespacePrefix + ns;
    std::string label = kNamespacePrefix;
    label.pop_back();
    _ioQueue = base::DispatchQueue::create(label);
    _memCache = base::make<AutoPurgeCache>(fullNamespace);
    _diskCachePath = diskCacheDirectory.empty() ? makeDiskCachePath(fullNamespace) : diskCacheDirectory / fullNamespace;

    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &WIImageCache::onMemoryWarning, host::UIApplicationDidReceiveMemoryWarningNotification,
                        nullptr);
    center->addObserver(this, &WIImageCache::onWillTerminate, host::UIApplicationWillTerminateNotification, nullptr);
    center->addObserver(this, &WIImageCache::onDidEnterBackground, host::UIApplicationDidEnterBackgroundNotification,
                        nullptr);
}

WIImageCache::~WIImageCache() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

fs::path WIImageCache::makeDiskCachePath(const std::string& name) const { return cachesFolderPath(name); }

void WIImageCache::addReadOnlyCachePath(const fs::path& path) {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    if (std::find(_customPaths.begin(), _customPaths.end(), path) == _customPaths.end()) _customPaths.push_back(path);
}

std::vector<fs::path> WIImageCache::customPaths() const {
    std::lock_guard<std::mutex> lock(_pathsMutex);
    return _customPaths;
}

std::string WIImageCache::cachedFileNameForKey(const std::string& key) const { return base::md5Hex(key); }

fs::path WIImageCache::cachePathForKey(const std::string& key, const fs::path& path) const {
    return path / cachedFileNameForKey(key);
}

fs::path WIImageCache::defaultCachePathForKey(const std::string& key) const {
    return cachePathForKey(key, _diskCachePath);
}

void WIImageCache::storeImage(const Ref<Picture>& image, bool recalculate, const base::Data* imageData,
                              const std::string& key, bool toDisk) {
    if (!image || key.empty()) return;
    _memCache->setObject(image, key, WIImageMemoryCost(image.get()));
    if (!toDisk) return;
    std::optional<base::Data> data;
    if (imageData) data = *imageData;
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, image, recalculate, data = std::move(data), key] {
        base::Data bytes;
        if (data && !recalculate) {
            bytes = *data;
        } else {
            const host::Image& bitmap = *image->bitmap();
            bool png = bitmap.hasAlpha();
            if (data && data->size() >= 8) png = WIDataHasPNGSignature(*data);
            bytes = png ? bitmap.PNGRepresentation() : bitmap.JPEGRepresentation(1.0f);
        }
        if (bytes.empty()) return;
        // Write errors are ignored: the picture then lives in memory only.
        base::FileManager::createDirectory(self->_diskCachePath, true);
        const base::FolderLock folder(self->_diskCachePath);  // not in the middle of another copy's clean
        const fs::path file = self->defaultCachePathForKey(key);
        base::FileManager::removeEmptyDirectory(file);  // else every save of this picture fails
        base::FileManager::writeAtomically(file, bytes);
    });
}

Ref<Picture> WIImageCache::imageFromMemoryCacheForKey(const std::string& key) { return _memCache->objectForKey(key); }

Ref<Picture> WIImageCache::imageFromDiskCacheForKey(const std::string& key) {
    if (auto image = imageFromMemoryCacheForKey(key)) return image;
    auto image = diskImageForKey(key);
    if (image) _memCache->setObject(image, key, WIImageMemoryCost(image.get()));
    return image;
}

std::optional<base::Data> WIImageCache::diskImageDataBySearchingAllPathsForKey(const std::string& key) const {
    if (auto data = base::FileManager::readFile(defaultCachePathForKey(key))) return data;
    for (const auto& path : customPaths()) {
        if (auto data = base::FileManager::readFile(cachePathForKey(key, path))) return data;
    }
    return std::nullopt;
}

Ref<Picture> WIImageCache::diskImageForKey(const std::string& key) const {
    const auto data = diskImageDataBySearchingAllPathsForKey(key);
    if (!data) return nullptr;
    auto image = scaledImageForKey(key, wi_imageWithData(*data));
    if (image && _shouldDecompressImages) image = decodedImageWithImage(image);
    return image;
}

Ref<Picture> WIImageCache::scaledImageForKey(const std::string& key, const Ref<Picture>& image) const {
    return WIImageWithScaleFromKey(key, image);
}

Ref<base::Operation> WIImageCache::queryDiskCacheForKey(const std::string& key, WIWebImageQueryCompletedBlock done) {
    if (!done) return nullptr;
    if (key.empty()) {
        done(nullptr, WIImageCacheSourceNone);
        return nullptr;
    }
    if (auto image = imageFromMemoryCacheForKey(key)) {
        done(std::move(image), WIImageCacheSourceMemory);
        return nullptr;
    }
    auto operation = base::make<base::Operation>();
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, operation, key, done = std::move(done)] {
        if (operation->isCancelled()) return;
        Ref<Picture> image;
        {
            base::AutoreleasePool pool;
            image = self->diskImageForKey(key);
            if (image) self->_memCache->setObject(image, key, WIImageMemoryCost(image.get()));
        }
        base::DispatchQueue::main()->async([done, image] { done(image, WIImageCacheSourceDisk); });
    });
    return operation;
}

bool WIImageCache::diskImageExistsWithKey(const std::string& key) const {
    return base::FileManager::fileExists(defaultCachePathForKey(key));
}

void WIImageCache::diskImageExistsWithKey(const std::string& key, WIWebImageCheckCacheCompletionBlock completion) {
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, key, completion = std::move(completion)] {
        const bool exists = base::FileManager::fileExists(self->defaultCachePathForKey(key));
        if (completion) base::DispatchQueue::main()->async([completion, exists] { completion(exists); });
    });
}

void WIImageCache::removeImageForKey(const std::string& key, bool fromDisk, WIWebImageNoParamsBlock completion) {
    if (key.empty()) return;
    _memCache->removeObjectForKey(key);
    if (!fromDisk) {
        if (completion) completion();
        return;
    }
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, key, completion = std::move(completion)] {
        std::error_code ignored;
        fs::remove(self->defaultCachePathForKey(key), ignored);
        onMain(completion);
    });
}

void WIImageCache::clearMemory() { _memCache->removeAllObjects(); }

void WIImageCache::clearDiskOnCompletion(WIWebImageNoParamsBlock completion) {
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, completion = std::move(completion)] {
        const fs::path& path = self->_diskCachePath;
        std::error_code ignored;
        if (!fs::is_directory(fs::symlink_status(path, ignored))) fs::remove_all(path, ignored);  // a stray file
        base::FileManager::createDirectory(path, true);
        // Waits for another copy's clean or store, like they wait for each other. The folder is emptied rather
        // than replaced: the lock is on the folder, and those waiting for it would lock a removed one.
        const base::FolderLock folder(path);
        for (const auto& name : base::FileManager::contentsOfDirectory(path).value_or(std::vector<std::string>{}))
            fs::remove_all(path / name, ignored);
        onMain(completion);
    });
}

void WIImageCache::cleanDiskWithCompletionBlock(WIWebImageNoParamsBlock completion) {
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, completion = std::move(completion)] {
        std::vector<DiskEntry> kept;
        std::vector<fs::path> expired;
        uint64_t total = 0;
        struct timespec expiry;
        clock_gettime(CLOCK_REALTIME, &expiry);
        expiry.tv_sec -= self->_maxCacheAge.load();

        // Another copy of the game may share the folder. Its cleans and writes wait for this one: a second clean
        // walking meanwhile would trim by a total that counts the files this one removes (and go on into the
        // newest), and a file written anew since the walk would be removed as the old one it replaced.
        const base::FolderLock folder(self->_diskCachePath);
        // Writes take the lock too, but a temporary changed in the last minutes is still left alone: it may be a
        // write in progress of a copy that takes no lock.
        base::FileManager::removeAbandonedTemporaryFilesInDirectory(self->_diskCachePath,
                                                                    base::FileManager::abandonedTemporaryAge);
        forEachVisibleEntry(self->_diskCachePath, [&](const fs::directory_entry& entry) {
            struct stat info;
            if (lstat(entry.path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return;
            if (laterOrEqual(expiry, info.st_mtim)) {
                expired.push_back(entry.path());
                return;
            }
            const uint64_t allocated = static_cast<uint64_t>(info.st_blocks) * 512;
            kept.push_back({entry.path(), info.st_mtim, allocated});
            total += allocated;
        });
        std::error_code error;
        for (const auto& path : expired) fs::remove(path, error);

        const uint64_t maxSize = self->_maxCacheSize.load();
        if (maxSize > 0 && total > maxSize) {
            const uint64_t target = maxSize / 2;
            std::sort(kept.begin(), kept.end(),
                      [](const DiskEntry& a, const DiskEntry& b) { return !laterOrEqual(a.modified, b.modified); });
            for (const auto& entry : kept) {
                if (fs::remove(entry.path, error)) {
                    total -= entry.allocated;
                    if (total < target) break;
                }
            }
        }
        onMain(completion);
    });
}

void WIImageCache::backgroundCleanDisk() {
    // A desktop keeps running in the background, so the clean needs no background task of its own;
    // like the platform's, it runs only inside an application.
    if (!host::Application::sharedApplication()) return;
    cleanDiskWithCompletionBlock(nullptr);
}

uint64_t WIImageCache::getSize() {
    uint64_t size = 0;
    _ioQueue->sync([&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(_diskCachePath, error), end; !error && it != end; it.increment(error)) {
            size += regularFileSize(*it);
        }
    });
    return size;
}

uint64_t WIImageCache::getDiskCount() {
    uint64_t count = 0;
    _ioQueue->sync([&] {
        std::error_code error;
        for (fs::recursive_directory_iterator it(_diskCachePath, error), end; !error && it != end; it.increment(error))
            ++count;
    });
    return count;
}

void WIImageCache::calculateSizeWithCompletionBlock(WIWebImageCalculateSizeBlock completion) {
    Ref<WIImageCache> self(this);
    _ioQueue->async([self, completion = std::move(completion)] {
        uint64_t count = 0, size = 0;
        forEachVisibleEntry(self->_diskCachePath, [&](const fs::directory_entry& entry) {
            ++count;
            size += regularFileSize(entry);
        });
        if (completion) base::DispatchQueue::main()->async([completion, count, size] { completion(count, size); });
    });
}
