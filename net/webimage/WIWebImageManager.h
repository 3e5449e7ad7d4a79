// Joins the image cache and the downloader: a load looks in memory and on disk, downloads what is
// missing, stores it, and reports to its completion on the main thread. Remembers addresses that failed
// for a lasting reason. Any thread. The shared manager lives for the process.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/thread/Operation.h"
#include "base/value/Error.h"
#include "host/Picture.h"
#include "net/webimage/WIImageCache.h"
#include "net/webimage/WIWebImageDownloader.h"
#include "net/webimage/WIWebImageOperation.h"

// Bits of a load's options; all independent.
enum WIWebImageLoadOptions : unsigned {
    WIWebImageLoadRetryFailed = 1,
    WIWebImageLoadLowPriority = 2,
    WIWebImageLoadCacheMemoryOnly = 4,
    WIWebImageLoadProgressiveDownload = 8,
    WIWebImageLoadRefreshCached = 16,
    WIWebImageLoadContinueInBackground = 32,
    WIWebImageLoadHandleCookies = 64,
    WIWebImageLoadAllowInvalidSSLCertificates = 128,
    WIWebImageLoadHighPriority = 256,
    WIWebImageLoadDelayPlaceholder = 512,
    WIWebImageLoadTransformAnimatedImage = 1024,
    WIWebImageLoadAvoidAutoSetImage = 2048,
};

// (image, error, cache source, finished, URL); finished is false only for partial progressive images.
using WIWebImageCompletionWithFinishedBlock =
    std::function<void(base::Ref<host::Picture> image, const base::Error& error, WIImageCacheSource cacheType,
                       bool finished, const std::optional<base::URL>& imageURL)>;
// The older completion, without the URL.
using WIWebImageCompletedWithFinishedBlock = std::function<void(
    base::Ref<host::Picture> image, const base::Error& error, WIImageCacheSource cacheType, bool finished)>;
using WIWebImageCacheKeyFilterBlock = std::function<std::string(const base::URL& url)>;

class WIWebImageManager;

// Both methods are optional: the defaults do what happens when a delegate has none.
class WIWebImageManagerDelegate {
public:
    virtual ~WIWebImageManagerDelegate() = default;
    // False forbids downloading an image that is not cached. Any thread.
    virtual bool imageManagerShouldDownloadImageForURL(WIWebImageManager* manager, const base::URL& url) {
        return true;
    }
    // Whether imageManagerTransformDownloadedImage is implemented.
    [[nodiscard]] virtual bool implementsTransformDownloadedImage() const { return false; }
    // Replaces a freshly downloaded image before it is cached and delivered; on a global queue.
    virtual base::Ref<host::Picture> imageManagerTransformDownloadedImage(WIWebImageManager* manager,
                                                                         base::Ref<host::Picture> image,
                                                                         const base::URL& url) {
        return image;
    }
};

// The handle of one load.
class WIWebImageCombinedOperation : public base::Object, public WIWebImageOperation {
public:
    // Sets cancelled, cancels the cache lookup, then runs the cancel block once.
    void cancel() override;
    [[nodiscard]] bool isCancelled() const { return _cancelled.load(); }
    // On an operation already cancelled the block runs at once and is not kept.
    void setCancelBlock(std::function<void()> block);
    [[nodiscard]] std::function<void()> cancelBlock() const;
    [[nodiscard]] base::Ref<base::Operation> cacheOperation() const;
    void setCacheOperation(base::Ref<base::Operation> operation);

private:
    std::atomic<bool> _cancelled{false};
    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::function<void()> _cancelBlock;
    base::Ref<base::Operation> _cacheOperation;
};

class WIWebImageManager : public base::Object {
public:
    static WIWebImageManager* sharedManager();

    // The shared cache and the shared downloader.
    WIWebImageManager();

    // Weak when the delegate is a base::Object; otherwise borrowed (clear it before it dies).
    void setDelegate(WIWebImageManagerDelegate* delegate);
    [[nodiscard]] WIWebImageManagerDelegate* delegate() const;

    [[nodiscard]] WIImageCache* imageCache() const { return _imageCache.get(); }
    [[nodiscard]] WIWebImageDownloader* imageDownloader() const { return _imageDownloader.get(); }
    void setCacheKeyFilter(WIWebImageCacheKeyFilterBlock filter);

    // The filter's key, else the URL's absolute string.
    [[nodiscard]] std::string cacheKeyForURL(const base::URL& url) const;
    // Memory, else a synchronous look at the disk.
    [[nodiscard]] bool cachedImageExistsForURL(const base::URL& url);
    [[nodiscard]] bool diskImageExistsForURL(const base::URL& url);
    // Completions on the main queue.
    void cachedImageExistsForURL(const base::URL& url, WIWebImageCheckCacheCompletionBlock completion);
    void diskImageExistsForURL(const base::URL& url, WIWebImageCheckCacheCompletionBlock completion);

    // Loads the image at url (see the class comment); completed runs on the main thread, progress on the
    // download thread. A missing URL, or one that failed before (unless WIWebImageLoadRetryFailed),
    // completes at once with NSURLErrorDomain -1100.
    base::Ref<WIWebImageCombinedOperation> downloadImageWithURL(const std::optional<base::URL>& url, unsigned options,
                                                                WIWebImageDownloaderProgressBlock progress,
                                                                WIWebImageCompletionWithFinishedBlock completed);
    // The same from text; text that is no URL counts as no URL.
    base::Ref<WIWebImageCombinedOperation> downloadImageWithURL(std::string_view url, unsigned options,
                                                                WIWebImageDownloaderProgressBlock progress,
                                                                WIWebImageCompletionWithFinishedBlock completed);
    // Older form: the completion without the URL.
    base::Ref<WIWebImageCombinedOperation> downloadWithURL(const std::optional<base::URL>& url, unsigned options,
                                                           WIWebImageDownloaderProgressBlock progress,
                                                           WIWebImageCompletedWithFinishedBlock completed);

    // Stores the image under the URL's key in memory and on disk (encoded afresh).
    void saveImageToCache(const base::Ref<host::Picture>& image, const std::optional<base::URL>& url);

    void cancelAll();
    [[nodiscard]] bool isRunning() const;
    [[nodiscard]] bool isFailedURL(const base::URL& url) const;

private:
    // The delegate, kept alive (when it is an Object) for as long as the handle lives.
    struct DelegateHandle {
        base::Ref<base::Object> keepAlive;
        WIWebImageManagerDelegate* delegate = nullptr;
        WIWebImageManagerDelegate* operator->() const { return delegate; }
        explicit operator bool() const { return delegate != nullptr; }
    };
    DelegateHandle lockedDelegate() const;
    void removeRunning(const WIWebImageCombinedOperation* operation);

    base::Ref<WIImageCache> _imageCache;
    base::Ref<WIWebImageDownloader> _imageDownloader;

    mutable std::mutex _delegateMutex;
    // Guarded by _delegateMutex:
    WIWebImageManagerDelegate* _delegate = nullptr;
    base::Weak<base::Object> _delegateObject;
    WIWebImageCacheKeyFilterBlock _cacheKeyFilter;

    mutable std::mutex _failedMutex;
    std::set<std::string> _failedURLs;  // Guarded by _failedMutex.
    mutable std::mutex _runningMutex;
    std::vector<base::Ref<WIWebImageCombinedOperation>> _runningOperations;  // Guarded by _runningMutex.
};
