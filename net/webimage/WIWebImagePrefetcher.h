// Warms the image cache with a list of addresses: loads them at low priority a few at a time through
// a manager of its own, counting what finished and what failed. Main thread (its completions and its
// queue, the main queue by default). The shared prefetcher lives for the process.
#pragma once

#include <functional>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/thread/DispatchQueue.h"
#include "net/webimage/WIWebImageManager.h"

class WIWebImagePrefetcher;

// Both optional.
class WIWebImagePrefetcherDelegate {
public:
    virtual ~WIWebImagePrefetcherDelegate() = default;
    virtual void imagePrefetcherDidPrefetchURL(WIWebImagePrefetcher* prefetcher, const base::URL& url,
                                               unsigned finishedCount, unsigned totalCount) {}
    virtual void imagePrefetcherDidFinishWithTotalCount(WIWebImagePrefetcher* prefetcher, unsigned totalCount,
                                                        unsigned skippedCount) {}
};

// (finished, total).
using WIWebImagePrefetcherProgressBlock = std::function<void(unsigned finishedCount, unsigned totalCount)>;
// (finished, skipped).
using WIWebImagePrefetcherCompletionBlock = std::function<void(unsigned finishedCount, unsigned skippedCount)>;

class WIWebImagePrefetcher : public base::Object {
public:
    static WIWebImagePrefetcher* sharedImagePrefetcher();

    // A manager of its own (over the shared cache and downloader), low priority, the main queue, and
    // 3 downloads at once, which the shared downloader then allows the whole process.
    WIWebImagePrefetcher();

    void prefetchURLs(std::vector<base::URL> urls) { prefetchURLs(std::move(urls), nullptr, nullptr); }
    // Abandons the running list and starts this one; an empty list completes at once with (0, 0).
    void prefetchURLs(std::vector<base::URL> urls, WIWebImagePrefetcherProgressBlock progress,
                      WIWebImagePrefetcherCompletionBlock completion);
    // Forgets the list and its counts and cancels its loads.
    void cancelPrefetching();

    void startPrefetchingAtIndex(size_t index);
    void reportStatus();

    [[nodiscard]] WIWebImageManager* manager() const { return _manager.get(); }
    [[nodiscard]] unsigned options() const { return _options; }
    void setOptions(unsigned options) { _options = options; }
    [[nodiscard]] base::DispatchQueue* prefetcherQueue() const { return _prefetcherQueue.get(); }
    void setPrefetcherQueue(base::Ref<base::DispatchQueue> queue) { _prefetcherQueue = std::move(queue); }
    // Weak when the delegate is a base::Object; otherwise borrowed.
    void setDelegate(WIWebImagePrefetcherDelegate* delegate);
    [[nodiscard]] WIWebImagePrefetcherDelegate* delegate() const;
    [[nodiscard]] int maxConcurrentDownloads() const { return _manager->imageDownloader()->maxConcurrentDownloads(); }
    void setMaxConcurrentDownloads(int count) { _manager->imageDownloader()->setMaxConcurrentDownloads(count); }

    [[nodiscard]] const std::vector<base::URL>& prefetchURLs() const { return _prefetchURLs; }
    [[nodiscard]] unsigned requestedCount() const { return _requestedCount; }
    [[nodiscard]] unsigned skippedCount() const { return _skippedCount; }
    [[nodiscard]] unsigned finishedCount() const { return _finishedCount; }
    // Seconds since the epoch when the current list started.
    [[nodiscard]] double startedTime() const { return _startedTime; }

private:
    // Ends the list: tells the delegate (when report) and the completion its counts.
    void finishList(bool report);

    base::Ref<WIWebImageManager> _manager;
    unsigned _options = WIWebImageLoadLowPriority;
    base::Ref<base::DispatchQueue> _prefetcherQueue;
    WIWebImagePrefetcherDelegate* _delegate = nullptr;
    base::Weak<base::Object> _delegateObject;

    std::vector<base::URL> _prefetchURLs;
    unsigned _requestedCount = 0, _skippedCount = 0, _finishedCount = 0;
    double _startedTime = 0;
    WIWebImagePrefetcherCompletionBlock _completionBlock;
    WIWebImagePrefetcherProgressBlock _progressBlock;
    // Bumped by every new list, so that answers of an abandoned list are told apart.
    unsigned _generation = 0;
};
