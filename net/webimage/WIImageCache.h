// Decoded pictures in memory and their encoded bytes on disk, one file per key named by the key's MD5,
// trimmed by age and size when the application terminates or goes to the background.
// Any thread; disk work runs on the serial ioQueue. The shared instance lives for the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Operation.h"
#include "base/value/Value.h"
#include "host/Picture.h"
#include "net/webimage/AutoPurgeCache.h"
#include "net/webimage/WIImageCacheSource.h"

// done(image or null, source).
using WIWebImageQueryCompletedBlock = std::function<void(base::Ref<host::Picture>, WIImageCacheSource)>;
using WIWebImageCheckCacheCompletionBlock = std::function<void(bool isInCache)>;
using WIWebImageCalculateSizeBlock = std::function<void(uint64_t fileCount, uint64_t totalSize)>;
using WIWebImageNoParamsBlock = std::function<void()>;

// Pixels of the picture: points times the scale, squared; for an animation, those of every frame.
[[nodiscard]] size_t WIImageMemoryCost(const host::Picture* image);
// Whether data starts with the 8-byte PNG signature.
[[nodiscard]] bool WIDataHasPNGSignature(std::span<const uint8_t> data);

class WIImageCache : public base::Object {
public:
    // The reverse-domain prefix of every cache's namespace; the I/O queue is labelled without the final dot.
    static constexpr const char* kNamespacePrefix = "com.darir.WIWebImageCache.";

    static WIImageCache* sharedImageCache();

    // The namespace "default".
    WIImageCache();
    explicit WIImageCache(const std::string& ns);
    // Files go to diskCacheDirectory/<full namespace>; an empty directory means makeDiskCachePath(ns).
    WIImageCache(const std::string& ns, const std::filesystem::path& diskCacheDirectory);
    ~WIImageCache() override;

    // The user's caches folder + "/" + name.
    [[nodiscard]] std::filesystem::path makeDiskCachePath(const std::string& name) const;
    // Further folders searched, read only, after diskCachePath.
    void addReadOnlyCachePath(const std::filesystem::path& path);

    [[nodiscard]] std::string cachedFileNameForKey(const std::string& key) const;
    [[nodiscard]] std::filesystem::path cachePathForKey(const std::string& key, const std::filesystem::path& path) const;
    [[nodiscard]] std::filesystem::path defaultCachePathForKey(const std::string& key) const;

    // Puts the picture in memory and, with toDisk, writes imageData (or, with recalculate or no data,
    // a fresh PNG or JPEG encoding) on ioQueue. Nothing without an image or a key.
    void storeImage(const base::Ref<host::Picture>& image, bool recalculate, const base::Data* imageData,
                    const std::string& key, bool toDisk);
    void storeImage(const base::Ref<host::Picture>& image, const std::string& key) {
        storeImage(image, true, nullptr, key, true);
    }
    void storeImage(const base::Ref<host::Picture>& image, const std::string& key, bool toDisk) {
        storeImage(image, true, nullptr, key, toDisk);
    }

    [[nodiscard]] base::Ref<host::Picture> imageFromMemoryCacheForKey(const std::string& key);
    // Memory, else disk (read on the calling thread), keeping what the disk gave in memory.
    [[nodiscard]] base::Ref<host::Picture> imageFromDiskCacheForKey(const std::string& key);
    [[nodiscard]] std::optional<base::Data> diskImageDataBySearchingAllPathsForKey(const std::string& key) const;
    [[nodiscard]] base::Ref<host::Picture> diskImageForKey(const std::string& key) const;
    [[nodiscard]] base::Ref<host::Picture> scaledImageForKey(const std::string& key,
                                                            const base::Ref<host::Picture>& image) const;

    // Answers a memory hit (or a missing key) at once on the calling thread and returns null; else
    // returns an operation whose cancel() stops the answer, and calls done on the main queue after
    // reading the disk on ioQueue. An empty key counts as none.
    base::Ref<base::Operation> queryDiskCacheForKey(const std::string& key, WIWebImageQueryCompletedBlock done);

    // Synchronous, on the calling thread.
    [[nodiscard]] bool diskImageExistsWithKey(const std::string& key) const;
    // Looks on ioQueue; completion on the main queue.
    void diskImageExistsWithKey(const std::string& key, WIWebImageCheckCacheCompletionBlock completion);

    void removeImageForKey(const std::string& key, WIWebImageNoParamsBlock completion = nullptr) {
        removeImageForKey(key, true, std::move(completion));
    }
    // From disk on ioQueue with the completion on the main queue; otherwise the completion runs at once.
    void removeImageForKey(const std::string& key, bool fromDisk, WIWebImageNoParamsBlock completion = nullptr);

    void clearMemory();
    void clearDisk() { clearDiskOnCompletion(nullptr); }
    void clearDiskOnCompletion(WIWebImageNoParamsBlock completion);
    void cleanDisk() { cleanDiskWithCompletionBlock(nullptr); }
    // Deletes files not changed for maxCacheAge, then the oldest until the rest fit in half of
    // maxCacheSize (when set and exceeded). Completion on the main queue.
    void cleanDiskWithCompletionBlock(WIWebImageNoParamsBlock completion);
    void backgroundCleanDisk();

    // Wait for ioQueue: never call them from it.
    [[nodiscard]] uint64_t getSize();
    [[nodiscard]] uint64_t getDiskCount();
    void calculateSizeWithCompletionBlock(WIWebImageCalculateSizeBlock completion);

    [[nodiscard]] AutoPurgeCache* memCache() const { return _memCache.get(); }
    [[nodiscard]] const std::filesystem::path& diskCachePath() const { return _diskCachePath; }
    [[nodiscard]] std::vector<std::filesystem::path> customPaths() const;
    [[nodiscard]] base::DispatchQueue* ioQueue() const { return _ioQueue.get(); }

    [[nodiscard]] bool shouldDecompressImages() const { return _shouldDecompressImages; }
    void setShouldDecompressImages(bool on) { _shouldDecompressImages = on; }
    // Seconds.
    [[nodiscard]] int64_t maxCacheAge() const { return _maxCacheAge; }
    void setMaxCacheAge(int64_t seconds) { _maxCacheAge = seconds; }
    // Bytes of disk; 0 means no limit.
    [[nodiscard]] uint64_t maxCacheSize() const { return _maxCacheSize; }
    void setMaxCacheSize(uint64_t bytes) { _maxCacheSize = bytes; }
    [[nodiscard]] size_t maxMemoryCost() const { return _memCache->totalCostLimit(); }
    void setMaxMemoryCost(size_t cost) { _memCache->setTotalCostLimit(cost); }
    [[nodiscard]] size_t maxMemoryCountLimit() const { return _memCache->countLimit(); }
    void setMaxMemoryCountLimit(size_t count) { _memCache->setCountLimit(count); }

private:
    void onMemoryWarning(base::Notification*) { clearMemory(); }
    void onWillTerminate(base::Notification*) { cleanDisk(); }
    void onDidEnterBackground(base::Notification*) { backgroundCleanDisk(); }

    base::Ref<AutoPurgeCache> _memCache;
    std::filesystem::path _diskCachePath;
    base::Ref<base::DispatchQueue> _ioQueue;
    std::atomic<bool> _shouldDecompressImages{true};
    std::atomic<int64_t> _maxCacheAge{604800};
    std::atomic<uint64_t> _maxCacheSize{0};

    mutable std::mutex _pathsMutex;
    std::vector<std::filesystem::path> _customPaths;  // Guarded by _pathsMutex.
};
