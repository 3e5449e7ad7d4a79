/*
 * Answers a request for an image from the cache or, failing that, from the network, and files what
 * the network gave under the URL's cache key. A load joins the running list, asks the cache, and
 * in the cache's answer either completes or starts a download, whose own answer stores the image
 * and completes. The running list keeps the load alive meanwhile, since the cache and download
 * blocks hold it weakly; a load that ends must therefore be taken off it. Separate mutexes guard
 * the delegate and filter, the failed addresses and the running loads, and none is held while a
 * completion, delegate, filter or cancel block runs.
 */
#include "net/webimage/WIWebImageManager.h"

#include <algorithm>
#include <memory>

#include "base/net/URLError.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Once.h"

using base::Ref;
using host::Picture;

namespace {

// Runs block on the main thread: at once when already there, else waiting for the main queue.
void onMainSync(const std::function<void()>& block) {
    // Waiting for the main queue from the main thread would be waiting for itself. Since the call
    // returns only after the block has run, callers may capture their locals by reference.
    if (base::DispatchQueue::main()->isCurrent()) block();
    else base::DispatchQueue::main()->sync(block);
}

// Failures that say nothing lasting about the address. A connection lost part-way is one: remembered, a
// download cut by a network that came and went was refused until the game restarted. A refused connection, like
// a host not found, is not: no server answers at the address. A server's answer that it is busy, down for a while
// or asks to slow down (429, 5xx, passed on by the downloader as their status codes) is one; other 4xx answers are not.
bool isTransient(const base::Error& error) {
    // Errors of another domain count as lasting: bytes that are no picture arrive in
    // WIWebImageErrorDomain and get the address remembered.
    if (error.domain() != base::NSURLErrorDomain) return false;
    // Status codes and NSURLError codes share this domain without clashing, as the latter are
    // negative: 503 is caught here, -1001 (timed out) goes on to the switch, and 404 falls through
    // to its default.
    if (error.code() == 429 || (error.code() >= 500 && error.code() <= 599)) return true;
    switch (error.code()) {
        case base::NSURLErrorNotConnectedToInternet:
        case base::NSURLErrorNetworkConnectionLost:
        case base::NSURLErrorCancelled:
        case base::NSURLErrorTimedOut:
        case base::NSURLErrorInternationalRoamingOff:
        case base::NSURLErrorCallIsActive:
        case base::NSURLErrorDataNotAllowed:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Takes both members out under the lock and calls them after it, because a cancel block goes on to
// lock the manager's running list and may call back into this operation. Moving them out is also
// what makes a second cancel find nothing left to run.
void WIWebImageCombinedOperation::cancel() {
    // Set before the lock is taken, so that setCancelBlock on another thread either stores its
    // block in time to be taken below or sees the flag and runs the block itself. In neither case
    // is a block lost.
    _cancelled = true;
    Ref<base::Operation> cacheOperation;
    std::function<void()> block;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        cacheOperation = std::move(_cacheOperation);
        _cacheOperation = nullptr;
        block = std::move(_cancelBlock);
        _cancelBlock = nullptr;
    }
    if (cacheOperation) cacheOperation->cancel();
    if (block) block();
}

void WIWebImageCombinedOperation::setCancelBlock(std::function<void()> block) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Tested under the same lock that cancel uses to take the block; tested outside it, a
        // cancel could slip in between and leave the new block stored but never run.
        if (!_cancelled) {
            _cancelBlock = std::move(block);
            return;
        }
    }
    if (block) block();
}

// Returns a copy and leaves the block in place; after a cancel the result is empty.
std::function<void()> WIWebImageCombinedOperation::cancelBlock() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _cancelBlock;
}

Ref<base::Operation> WIWebImageCombinedOperation::cacheOperation() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _cacheOperation;
}

void WIWebImageCombinedOperation::setCacheOperation(Ref<base::Operation> operation) {
    std::lock_guard<std::mutex> lock(_mutex);
    _cacheOperation = std::move(operation);
}

WIWebImageManager* WIWebImageManager::sharedManager() {
    static base::OnceToken once;
    static WIWebImageManager* instance = nullptr;
    // Detaching leaves the reference with the static pointer, so no Ref gives the manager up when
    // this block ends. The once token lets several threads ask first at the same time and still
    // get one instance.
    base::dispatchOnce(once, [] { instance = base::make<WIWebImageManager>().detach(); });
    return instance;
}

WIWebImageManager::WIWebImageManager()
    : _imageCache(WIImageCache::sharedImageCache()), _imageDownloader(WIWebImageDownloader::sharedDownloader()) {}

// The delegate interface does not derive from base::Object, so the cast asks at run time whether
// this delegate happens to be one as well. A null delegate casts to null, which clears both
// members together.
void WIWebImageManager::setDelegate(WIWebImageManagerDelegate* delegate) {
    std::lock_guard<std::mutex> lock(_delegateMutex);
    _delegate = delegate;
    _delegateObject = dynamic_cast<base::Object*>(delegate);
}

// The handle ends with this statement, so the returned pointer does not keep the delegate alive.
// Code that goes on to call the delegate uses lockedDelegate and holds on to the handle.
WIWebImageManagerDelegate* WIWebImageManager::delegate() const { return lockedDelegate().delegate; }

// Pairs the delegate with a reference that keeps it alive for a call. There are three outcomes: a
// borrowed delegate (or none) comes back without a reference, a living Object comes back with one,
// and an Object that has died gives an empty handle.
WIWebImageManager::DelegateHandle WIWebImageManager::lockedDelegate() const {
    std::lock_guard<std::mutex> lock(_delegateMutex);
    // Asks only whether the delegate was an Object when it was set, not whether it still lives;
    // lock below answers that. _delegate keeps its old address after the object dies, so it must
    // not be returned on that path.
    if (!_delegateObject.unsafeGet()) return {nullptr, _delegate};
    auto object = _delegateObject.lock();
    if (!object) return {};
    return {std::move(object), _delegate};
}

void WIWebImageManager::setCacheKeyFilter(WIWebImageCacheKeyFilterBlock filter) {
    std::lock_guard<std::mutex> lock(_delegateMutex);
    _cacheKeyFilter = std::move(filter);
}

// Copies the filter under the lock and runs the copy without it, so a filter may call back into
// the manager; the mutex is not recursive and would otherwise block for good.
std::string WIWebImageManager::cacheKeyForURL(const base::URL& url) const {
    WIWebImageCacheKeyFilterBlock filter;
    {
        std::lock_guard<std::mutex> lock(_delegateMutex);
        filter = _cacheKeyFilter;
    }
    return filter ? filter(url) : url.absoluteString();
}

bool WIWebImageManager::cachedImageExistsForURL(const base::URL& url) {
    const std::string key = cacheKeyForURL(url);
    // The memory look comes first because it spares the disk: a hit there returns without touching
    // a file.
    if (_imageCache->imageFromMemoryCacheForKey(key)) return true;
    return _imageCache->diskImageExistsWithKey(key);
}

bool WIWebImageManager::diskImageExistsForURL(const base::URL& url) {
    return _imageCache->diskImageExistsWithKey(cacheKeyForURL(url));
}

void WIWebImageManager::cachedImageExistsForURL(const base::URL& url, WIWebImageCheckCacheCompletionBlock completion) {
    const std::string key = cacheKeyForURL(url);
    if (_imageCache->imageFromMemoryCacheForKey(key)) {
        // Posted to the main queue even though the answer is already known, so that a caller on
        // the main thread hears it after this call has returned, just as with an answer from the
        // disk.
        if (completion) base::DispatchQueue::main()->async([completion] { completion(true); });
        return;
    }
    _imageCache->diskImageExistsWithKey(key, std::move(completion));
}

void WIWebImageManager::diskImageExistsForURL(const base::URL& url, WIWebImageCheckCacheCompletionBlock completion) {
    _imageCache->diskImageExistsWithKey(cacheKeyForURL(url), std::move(completion));
}

// Looks the address up by its absolute string, not by its cache key: two URLs that a filter maps
// to one key still fail separately.
bool WIWebImageManager::isFailedURL(const base::URL& url) const {
    std::lock_guard<std::mutex> lock(_failedMutex);
    return _failedURLs.count(url.absoluteString()) > 0;
}

// Matches by address and does nothing when the load is not listed, so the several paths that end a
// load may each call it. A null operation matches no entry, which lets callers pass the result of
// a failed weak lock.
void WIWebImageManager::removeRunning(const WIWebImageCombinedOperation* operation) {
    // Declared before the lock guard, hence destroyed after it.
    Ref<WIWebImageCombinedOperation> released;  // may be the last reference: let go of it outside the lock
    std::lock_guard<std::mutex> lock(_runningMutex);
    const auto it = std::find_if(_runningOperations.begin(), _runningOperations.end(),
                                 [operation](const auto& op) { return op.get() == operation; });
    if (it == _runningOperations.end()) return;
    released = std::move(*it);
    _runningOperations.erase(it);
}

Ref<WIWebImageCombinedOperation> WIWebImageManager::downloadImageWithURL(std::string_view url, unsigned options,
                                                                         WIWebImageDownloaderProgressBlock progress,
                                                                         WIWebImageCompletionWithFinishedBlock completed) {
    auto parsed = base::URL::fromString(url);
    // Text that parses but is not valid is treated like text that does not parse: both become a
    // missing URL and get the -1100 answer.
    if (parsed && !parsed->isValid()) parsed.reset();
    return downloadImageWithURL(parsed, options, std::move(progress), std::move(completed));
}

// Wraps the older completion in one that drops the URL and forwards the rest. The wrapper itself
// is never empty, so the test for an empty completion has to be made inside it.
Ref<WIWebImageCombinedOperation> WIWebImageManager::downloadWithURL(const std::optional<base::URL>& url,
                                                                    unsigned options,
                                                                    WIWebImageDownloaderProgressBlock progress,
                                                                    WIWebImageCompletedWithFinishedBlock completed) {
    return downloadImageWithURL(url, options, std::move(progress),
                                [completed](Ref<Picture> image, const base::Error& error, WIImageCacheSource cacheType,
                                            bool finished, const std::optional<base::URL>&) {
                                    if (completed) completed(std::move(image), error, cacheType, finished);
                                });
}

Ref<WIWebImageCombinedOperation> WIWebImageManager::downloadImageWithURL(const std::optional<base::URL>& url,
                                                                         unsigned options,
                                                                         WIWebImageDownloaderProgressBlock progress,
                                                                         WIWebImageCompletionWithFinishedBlock completed) {
    // An empty completion becomes one that does nothing, because calling an empty std::function
    // throws and the blocks below call it unchecked.
    if (!completed) completed = [](Ref<Picture>, const base::Error&, WIImageCacheSource, bool, const std::optional<base::URL>&) {};
    auto operation = base::make<WIWebImageCombinedOperation>();
    const base::Weak<WIWebImageCombinedOperation> weakOperation(operation);
    const bool isFailed = url && isFailedURL(*url);

    // A retry passes this test but leaves the address in the failed set; only a download that
    // answers without error takes it out. If the retry fails for a lasting reason, inserting the
    // same string again changes nothing.
    if (!url || (isFailed && !(options & WIWebImageLoadRetryFailed))) {
        const auto missing = url;
        onMainSync([&] {
            if (completed)
                completed(nullptr, base::Error(std::string(base::NSURLErrorDomain), base::NSURLErrorFileDoesNotExist),
                          WIImageCacheSourceNone, true, missing);
        });
        // This load never joined the running list, so there is nothing to remove. The caller still
        // gets a handle, though its completion has already run.
        return operation;
    }

    {
        std::lock_guard<std::mutex> lock(_runningMutex);
        // From here the list owns the load, so the caller may drop the returned handle without
        // ending it. It is listed before the cache is asked, so the answer finds it there to
        // remove whenever it comes.
        _runningOperations.push_back(operation);
    }
    const std::string key = cacheKeyForURL(*url);
    const base::URL imageURL = *url;
    // Captured by the cache and download blocks, this keeps the manager alive until they are done,
    // even if its owner lets go of it during the load.
    Ref<WIWebImageManager> self(this);

    auto cacheAnswer = [self, weakOperation, options, key, imageURL, progress, completed](Ref<Picture> cachedImage,
                                                                                          WIImageCacheSource cacheType) {
        auto op = weakOperation.lock();
        // Cancelled loads end here without a completion.
        if (!op || op->isCancelled()) {
            self->removeRunning(op.get());
            return;
        }
        const DelegateHandle delegate = self->lockedDelegate();
        const bool refresh = options & WIWebImageLoadRefreshCached;
        // A cached image is enough unless a refresh was asked for, and the delegate is consulted
        // only when a download is due. If it refuses a refresh, the cached image is still
        // delivered by the next branch; if it refuses a load with nothing cached, the last branch
        // completes with neither image nor error.
        if ((!cachedImage || refresh) && (!delegate || delegate->imageManagerShouldDownloadImageForURL(self.get(), imageURL))) {
            if (cachedImage && refresh) {
                // The cached image now; the platform URL cache decides whether a fresh one follows.
                onMainSync([&] { completed(cachedImage, base::Error(), cacheType, true, imageURL); });
            }
            // Translates the load's bits one by one, as the downloader has an enum of its own.
            // Cache and refresh flags matter too: options 24 (progressive 8 + refresh 16) give
            // progressive and URL cache when nothing was cached, but URL cache and
            // ignore-cached-response when an image was.
            unsigned downloaderOptions = 0;
            if (options & WIWebImageLoadLowPriority) downloaderOptions |= WIWebImageDownloadLowPriority;
            if (options & WIWebImageLoadProgressiveDownload) downloaderOptions |= WIWebImageDownloadProgressiveDownload;
            if (refresh) downloaderOptions |= WIWebImageDownloadUseURLCache;
            if (options & WIWebImageLoadContinueInBackground) downloaderOptions |= WIWebImageDownloadContinueInBackground;
            if (options & WIWebImageLoadHandleCookies) downloaderOptions |= WIWebImageDownloadHandleCookies;
            if (options & WIWebImageLoadAllowInvalidSSLCertificates)
                downloaderOptions |= WIWebImageDownloadAllowInvalidSSLCertificates;
            if (options & WIWebImageLoadHighPriority) downloaderOptions |= WIWebImageDownloadHighPriority;
            if (cachedImage && refresh) {
                // The whole cached image has already been delivered, and partial ones must not
                // replace it on the way to the new one.
                downloaderOptions &= ~static_cast<unsigned>(WIWebImageDownloadProgressiveDownload);
                downloaderOptions |= WIWebImageDownloadIgnoreCachedResponse;
            }
            const bool hadCachedImage = static_cast<bool>(cachedImage);
            // Main thread only. Transforms of partial images may end after the final answer's: once the
            // load has finished, nothing more is delivered.
            auto downloadEnded = std::make_shared<bool>(false);
            // Copies of this block share one downloadEnded through the shared pointer, so a
            // finished answer given by one silences the others. Cancellation is tested on the main
            // thread right before the completion: a load cancelled there earlier hears nothing,
            // even if its answer was already waiting for the main queue.
            auto deliver = [completed, imageURL, downloadEnded](const WIWebImageCombinedOperation& op,
                                                                Ref<Picture> image, const base::Error& error,
                                                                bool finished) {
                onMainSync([&] {
                    if (op.isCancelled() || *downloadEnded) return;
                    *downloadEnded = finished;
                    completed(std::move(image), error, WIImageCacheSourceNone, finished, imageURL);
                });
            };

            auto downloadAnswer = [self, weakOperation, options, key, imageURL, deliver, hadCachedImage](
                                      Ref<Picture> downloadedImage, const base::Data* data, const base::Error& error,
                                      bool finished) {
                auto strongOp = weakOperation.lock();
                if (strongOp && !strongOp->isCancelled()) {
                    if (error) {
                        deliver(*strongOp, nullptr, error, finished);
                        // The address is remembered after the completion has run, so a completion
                        // that asks isFailedURL still gets the earlier state.
                        if (!isTransient(error)) {
                            std::lock_guard<std::mutex> lock(self->_failedMutex);
                            self->_failedURLs.insert(imageURL.absoluteString());
                        }
                    } else {
                        // Forgotten before the image is delivered, so the completion already finds
                        // the address usable again.
                        if (options & WIWebImageLoadRetryFailed) {
                            std::lock_guard<std::mutex> lock(self->_failedMutex);
                            self->_failedURLs.erase(imageURL.absoluteString());
                        }
                        // A finished image without data came from bytes not fit to keep (a GIF cut short): it is
                        // shown, but kept in no cache, not even in memory, where every later load of the URL would
                        // get the shorter animation until the process ends.
                        const bool cacheOnDisk = !(options & WIWebImageLoadCacheMemoryOnly);
                        // Fetched anew, because the delegate may have been replaced or have died
                        // while the download ran.
                        const DelegateHandle delegate = self->lockedDelegate();
                        // Needs all three: without a cached image the completion has heard nothing
                        // yet, so an empty answer (a 304, say) must go on to the last branch and
                        // end the load there.
                        if ((options & WIWebImageLoadRefreshCached) && hadCachedImage && !downloadedImage) {
                            // The URL cache answered: the image already delivered is still current.
                        } else if (downloadedImage &&
                                   (!downloadedImage->isAnimated() || (options & WIWebImageLoadTransformAnimatedImage)) &&
                                   delegate && delegate->implementsTransformDownloadedImage()) {
                            std::optional<base::Data> bytes;
                            // The data is lent by pointer for this call only, while the block
                            // below runs later on another queue, so it takes its own copy.
                            if (data) bytes = *data;
                            base::DispatchQueue::globalQueue(base::DispatchQueue::Priority::High)->async(
                                [self, strongOp, key, imageURL, deliver, downloadedImage, bytes, finished, cacheOnDisk] {
                                    // The delegate may have gone while the block was queued; the
                                    // downloaded image is then used as it is. This handle keeps
                                    // the delegate alive through the transform.
                                    const DelegateHandle delegate = self->lockedDelegate();
                                    Ref<Picture> transformed =
                                        delegate ? delegate->imageManagerTransformDownloadedImage(self.get(), downloadedImage,
                                                                                                  imageURL)
                                                 : downloadedImage;
                                    if (transformed && finished && bytes) {
                                        // Compares the objects, not their pixels. A delegate that
                                        // hands the same picture back gets the downloaded bytes
                                        // stored; for a different picture those bytes no longer
                                        // match, so none are passed and the image is encoded
                                        // afresh.
                                        const bool changed = transformed != downloadedImage;
                                        self->_imageCache->storeImage(transformed, changed, changed ? nullptr : &*bytes,
                                                                      key, cacheOnDisk);
                                    }
                                    // The strong reference in this block carries the load past its
                                    // removal from the running list below, so isRunning may
                                    // already be false while a transformed image is still to come.
                                    deliver(*strongOp, transformed, base::Error(), finished);
                                });
                        } else {
                            if (downloadedImage && finished && data)
                                self->_imageCache->storeImage(downloadedImage, false, data, key, cacheOnDisk);
                            deliver(*strongOp, downloadedImage, base::Error(), finished);
                        }
                    }
                }
                // Done for cancelled and failed loads too, but not for partial images, after which
                // the load goes on.
                if (finished) self->removeRunning(strongOp.get());
            };

            // Loads of one URL share its download: cancelling one takes only that load off it.
            WIWebImageDownloadTicket ticket;
            // The ticket is filled in by this call, so the cancel block, which copies it, can only
            // be made afterwards.
            self->_imageDownloader->downloadImageWithURL(imageURL, downloaderOptions, progress, std::move(downloadAnswer),
                                                         &ticket);
            const base::Weak<WIWebImageManager> weakSelf(self);
            const Ref<WIWebImageDownloader> downloader = self->_imageDownloader;
            // If the load was cancelled while the download was being started, setCancelBlock runs
            // this at once and the new download is dropped. The manager is held weakly because its
            // running list owns the load, which owns this block: a strong reference would close a
            // circle.
            op->setCancelBlock([downloader, ticket, weakSelf, weakOperation] {
                downloader->cancel(ticket);
                auto manager = weakSelf.lock();
                auto strongOp = weakOperation.lock();
                if (manager && strongOp) manager->removeRunning(strongOp.get());
            });
        } else if (cachedImage) {
            onMainSync([&] {
                // Tested inside the block, since the load may be cancelled while this thread waits
                // for the main one.
                if (!op->isCancelled()) completed(cachedImage, base::Error(), cacheType, true, imageURL);
            });
            self->removeRunning(op.get());
        } else {
            onMainSync([&] {
                if (!op->isCancelled()) completed(nullptr, base::Error(), WIImageCacheSourceNone, true, imageURL);
            });
            self->removeRunning(op.get());
        }
    };
    // A load cancelled while the disk is searched hears nothing more from the cache: it must leave the
    // running list by itself. The download's cancel block replaces this one.
    const base::Weak<WIWebImageManager> weakSelf(this);
    // Must be set before the cache is asked. Set afterwards, it could overwrite the download's
    // cancel block, and a cancel would then unlist the load but leave its download running.
    operation->setCancelBlock([weakSelf, weakOperation] {
        auto manager = weakSelf.lock();
        auto op = weakOperation.lock();
        if (manager && op) manager->removeRunning(op.get());
    });
    operation->setCacheOperation(_imageCache->queryDiskCacheForKey(key, std::move(cacheAnswer)));
    return operation;
}

void WIWebImageManager::saveImageToCache(const Ref<Picture>& image, const std::optional<base::URL>& url) {
    if (image && url) _imageCache->storeImage(image, true, nullptr, cacheKeyForURL(*url), true);
}

void WIWebImageManager::cancelAll() {
    // The copied references keep the loads alive while they are cancelled, although their cancel
    // blocks take them off the list.
    std::vector<Ref<WIWebImageCombinedOperation>> copy;
    {
        std::lock_guard<std::mutex> lock(_runningMutex);
        copy = _runningOperations;
    }
    // Cancel blocks take the lock themselves, so they run without it.
    for (const auto& op : copy) op->cancel();
    std::lock_guard<std::mutex> lock(_runningMutex);
    // Removes whatever a cancel block has not, such as a load listed on another thread that had no
    // cancel block yet. Loads started after the copy was made are not in it and stay.
    std::erase_if(_runningOperations, [&](const auto& op) { return std::find(copy.begin(), copy.end(), op) != copy.end(); });
}

bool WIWebImageManager::isRunning() const {
    std::lock_guard<std::mutex> lock(_runningMutex);
    return !_runningOperations.empty();
}
