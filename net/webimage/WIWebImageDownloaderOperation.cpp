/*
 * Runs one image download on a thread of the operation queue. start opens a URLConnection on that
 * thread's run loop and stays in the loop while the connection's callbacks gather bytes, hold them
 * to _maximumBytes and finally decode them. Success, failure and a refused status each stop the
 * loop, answer with finished true and end in done, which marks the operation finished and resets
 * it. A cancel moves to the download's thread when there is one, runs the cancel block and gives
 * no completion of its own. _mutex guards the blocks, the connection and the thread; progress and
 * completed blocks are copied out under it and called without it.
 */
#include "net/webimage/WIWebImageDownloaderOperation.h"

#include "base/core/NotificationCenter.h"
#include "base/net/URLCache.h"
#include "base/net/URLError.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/RunLoop.h"
#include "host/ImageSource.h"
#include "net/webimage/WIImageDecoding.h"
#include "net/webimage/WIWebImageManager.h"

using base::Ref;
using host::Picture;

// Stores everything without the lock, so it has to be called before the operation is queued.
bool WIWebImageDownloaderOperation::initWithRequest(const base::URLRequest& request, unsigned options,
                                                    WIWebImageDownloaderProgressBlock progress,
                                                    WIWebImageDownloaderCompletedBlock completed,
                                                    WIWebImageNoParamsBlock cancelled) {
    _request = request;
    _options = options;
    _progressBlock = std::move(progress);
    _completedBlock = std::move(completed);
    _cancelBlock = std::move(cancelled);
    return true;
}

host::ImageOrientation WIWebImageDownloaderOperation::orientationFromPropertyValue(int value) {
    return wi_exifOrientationToiOSOrientation(value);
}

Ref<Picture> WIWebImageDownloaderOperation::scaledImageForKey(const std::string& key, const Ref<Picture>& image) const {
    return WIImageWithScaleFromKey(key, image);
}

Ref<base::URLCredential> WIWebImageDownloaderOperation::credential() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _credential;
}

void WIWebImageDownloaderOperation::setCredential(Ref<base::URLCredential> credential) {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _credential = std::move(credential);
}

Ref<base::URLResponse> WIWebImageDownloaderOperation::response() const {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _response;
}

// Returned by value: a reset on another thread may clear the member while the caller is still
// using its copy.
WIWebImageDownloaderProgressBlock WIWebImageDownloaderOperation::progressBlock() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _progressBlock;
}

WIWebImageDownloaderCompletedBlock WIWebImageDownloaderOperation::completedBlock() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    return _completedBlock;
}

// The flag changes between the two notifications, so observers of the key see the old value before
// and the new one after.
void WIWebImageDownloaderOperation::setExecuting(bool on) {
    willChangeValueForKey(kIsExecuting);
    _executing = on;
    didChangeValueForKey(kIsExecuting);
}

void WIWebImageDownloaderOperation::setFinished(bool on) {
    willChangeValueForKey(kIsFinished);
    _finished = on;
    didChangeValueForKey(kIsFinished);
}

// Only queues work, so it may be called with _mutex held. The captured reference keeps the
// operation alive until the main thread has posted, and the names are copied because the list's
// array doesn't outlive the call. Names given together are posted in their order.
void WIWebImageDownloaderOperation::post(std::initializer_list<const char*> names) {
    Ref<WIWebImageDownloaderOperation> self(this);
    std::vector<std::string> list(names.begin(), names.end());
    base::DispatchQueue::main()->async([self, list] {
        for (const auto& name : list) base::NotificationCenter::defaultCenter()->postNotificationName(name, self.get());
    });
}

void WIWebImageDownloaderOperation::start() {
    Ref<base::URLConnection> connection;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        // An operation cancelled while still queued had no connection, so cancelInternal left it
        // unfinished. It is finished here, without ever executing, so that the queue can let go of
        // it.
        if (isCancelled()) {
            setFinished(true);
            reset();
            return;
        }
        // A desktop process keeps running in the background: downloads never need a background task here.
        setExecuting(true);
        if (base::URLConnection::canHandleRequest(_request)) {
            // Created without being started, so that it is tied to this thread's run loop before
            // the first callback can come.
            _connection = base::URLConnection::create(_request, this, false);
            _connection->scheduleInRunLoop(base::RunLoop::current());
        }
        // From here on a cancel is sent to this thread, the only one that can stop the loop that
        // start is about to enter.
        _thread = base::Thread::current();
        // A local reference, since a reset may clear the member once the lock is released.
        connection = _connection;
    }
    if (connection) {
        connection->start();
        // Nothing received and -1 for a size not yet known; the response brings the expected size.
        if (auto progress = progressBlock()) progress(0, -1);
        post({WIWebImageDownloadStartNotification});
        // Turns until the connection finishes, fails or is cancelled; no time limit of our own, the
        // request's time-out ends a silent server.
        base::RunLoop::current()->run();
    } else {
        {
            std::lock_guard<std::recursive_mutex> lock(_mutex);
            // No loop will turn on this thread, so a cancel sent to it would not be carried out.
            // With _thread null the cancel acts where it is called.
            _thread = nullptr;
        }
        // Outside the lock: the caller may wait for the main thread, which may be cancelling us.
        if (auto completed = completedBlock()) {
            completed(nullptr, nullptr,
                      base::Error::withDescription(std::string(base::NSURLErrorDomain), 0,
                                                   "Connection can't be initialized"),
                      true);
        }
        done();
    }
}

void WIWebImageDownloaderOperation::cancel() {
    // Set before the lock is taken, so the downloader stops adding callers to this download even
    // while the cancel is still on its way.
    _cancelRequested = true;
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (isFinished()) return;
    if (_thread) {
        Ref<WIWebImageDownloaderOperation> self(this);
        // Not waited for; the block holds the operation until it runs. If the thread doesn't take
        // it, the cancel is done right here, locking _mutex a second time, which is why the mutex
        // is recursive.
        if (_thread->performBlock([self] { self->cancelInternalAndStop(); }, false)) return;
    }
    cancelInternal();
}

void WIWebImageDownloaderOperation::cancelInternalAndStop() {
    // The download may have ended before this block got its turn. Stopping then could end a loop
    // that the thread is running for another operation.
    if (isFinished()) return;
    cancelInternal();
    base::RunLoop::current()->stop();
}

void WIWebImageDownloaderOperation::cancelInternal() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (isFinished()) return;
    base::Operation::cancel();
    // Called before reset, which drops it. It runs with _mutex held, so it must not wait for
    // anything that needs this operation.
    if (auto cancelled = _cancelBlock) cancelled();
    // Only a download with a connection is finished here. One still queued is finished by start,
    // and one already decoding by the done at the end of connectionDidFinishLoading.
    if (_connection) {
        _connection->cancel();
        post({WIWebImageDownloadStopNotification});
        if (isExecuting()) setExecuting(false);
        if (!isFinished()) setFinished(true);
    }
    reset();
}

// The checks keep observers from being told twice when a cancel has already changed the state.
void WIWebImageDownloaderOperation::done() {
    if (!isFinished()) setFinished(true);
    if (isExecuting()) setExecuting(false);
    reset();
}

// Letting go of the blocks also frees what they captured, and after this no further answer can be
// fetched. clear alone would keep the buffer's capacity, hence shrink_to_fit.
void WIWebImageDownloaderOperation::reset() {
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    _cancelBlock = nullptr;
    _completedBlock = nullptr;
    _progressBlock = nullptr;
    _connection = nullptr;
    _imageData.clear();
    _imageData.shrink_to_fit();
    _thread = nullptr;
}

void WIWebImageDownloaderOperation::connectionDidReceiveResponse(base::URLConnection* connection,
                                                                 base::URLResponse* response) {
    auto* http = dynamic_cast<base::HTTPURLResponse*>(response);
    const int status = http ? http->statusCode() : 0;
    // A response that isn't HTTP has no status and is accepted. Among HTTP ones 200 goes on, while
    // 304 and 404 end the download below.
    if (!http || (status < 400 && status != 304)) {
        // A missing or negative length becomes 0, which stands for "unknown" from here on: it
        // turns off partial images and turns on the check for GIFs cut short.
        const int64_t expected = response->expectedContentLength() > 0 ? response->expectedContentLength() : 0;
        if (static_cast<uint64_t>(expected) > _maximumBytes) return failTooLarge(connection);
        _expectedSize = expected;
        if (auto progress = progressBlock()) progress(0, expected);
        // A response begins a new body, so bytes of an earlier one must not stay in front of it.
        _imageData.clear();
        _gifFrameDelivered = false;
        // The length is only the server's claim, so at most 64 MiB is set aside in advance. A
        // larger image that is within the limit grows the buffer as its bytes arrive.
        _imageData.reserve(static_cast<size_t>(std::min<int64_t>(expected, 64 * 1024 * 1024)));
        {
            std::lock_guard<std::recursive_mutex> lock(_mutex);
            _response = response;
        }
        post({WIWebImageDownloadReceiveResponseNotification});
        return;
    }
    connection->cancel();
    post({WIWebImageDownloadStopNotification});
    if (auto completed = completedBlock()) {
        // 304: the copy the caller holds is current. It is told so (no image, no error) instead of
        // never hearing back, which would leave its load running for good.
        if (status == 304) completed(nullptr, nullptr, base::Error(), true);
        else completed(nullptr, nullptr, base::Error(std::string(base::NSURLErrorDomain), status), true);
    }
    // Lets the run in start return after this callback; otherwise the operation would go on
    // occupying its thread.
    base::RunLoop::current()->stop();
    done();
}

void WIWebImageDownloaderOperation::connectionDidReceiveData(base::URLConnection* connection, const base::Data& data) {
    // Checked before the bytes are added, so the buffer never passes the limit even when no length
    // was announced. With a limit of 1000 and 900 held, a piece of 200 fails the download.
    if (_imageData.size() + data.size() > _maximumBytes) return failTooLarge(connection);
    _imageData.insert(_imageData.end(), data.begin(), data.end());
    if ((_options & WIWebImageDownloadProgressiveDownload) && _expectedSize > 0 && completedBlock())
        deliverPartialImage();
    if (auto progress = progressBlock()) progress(static_cast<int64_t>(_imageData.size()), _expectedSize);
}

// Decodes all bytes received so far afresh at each call. When they don't yield a picture yet it
// simply returns, and the next piece of data tries again.
void WIWebImageDownloaderOperation::deliverPartialImage() {
    // Only the first frame is ever shown early, so once a GIF has delivered it there is nothing
    // new to show before the end.
    if (_gifFrameDelivered) return;
    const auto source = host::ImageSource::create(_imageData);
    if (!source) return;
    // Summed wide: the sizes come from the server's header, which may claim anything.
    const auto sizeKnown = [this] { return int64_t(_width) + _height != 0; };
    if (!sizeKnown()) {
        if (const auto properties = source->propertiesAtIndex(0)) {
            _height = properties->pixelHeight;
            _width = properties->pixelWidth;
            _orientation = orientationFromPropertyValue(properties->orientation.value_or(1));
        }
    }
    // With all bytes here, the complete picture is left to connectionDidFinishLoading.
    if (!sizeKnown() || static_cast<int64_t>(_imageData.size()) >= _expectedSize) return;
    auto partial = source->imageAtIndex(0);
    if (!partial) return;
    // The rows that arrived, on a canvas of the full size.
    if (partial->width() != _width || partial->height() != _height) {
        // Rows of another width wouldn't line up with the canvas, and more rows than it has would
        // be written past its end.
        if (partial->width() != _width || partial->height() > _height) return;
        if (!host::Image::isAllowedSize(_width, _height)) return;
        // Four bytes a pixel, zero being transparent. For a 100 by 80 image with 30 rows decoded,
        // the canvas has 32000 bytes, the first 12000 are filled and the lower 50 rows stay clear.
        std::vector<uint8_t> canvas(static_cast<size_t>(_width) * _height * 4, 0);
        const auto rows = partial->premultipliedPixels();
        std::copy(rows.begin(), rows.end(), canvas.begin());
        partial = host::Image::imageWithPixels(_width, _height, std::move(canvas), host::ImageAlphaInfo::PremultipliedLast);
        if (!partial) return;
    }
    const std::string key =
        WIWebImageManager::sharedManager()->cacheKeyForURL(_request.url().value_or(base::URL()));
    auto image = scaledImageForKey(key, Picture::pictureWithImage(partial, 1, _orientation));
    if (_shouldDecompressImages) image = decodedImageWithImage(image);
    _gifFrameDelivered = source->format() == host::ImageFormat::GIF;
    Ref<WIWebImageDownloaderOperation> self(this);
    // The block is fetched only at delivery, so a cancel that came first leaves nothing to call.
    auto deliver = [self, image] {
        if (auto completed = self->completedBlock()) completed(image, nullptr, base::Error(), false);
    };
    // Waiting for the main thread keeps partial images in order and ahead of the final one. When
    // already there, a sync to itself would never return.
    if (base::DispatchQueue::main()->isCurrent()) deliver();
    else base::DispatchQueue::main()->sync(deliver);
}

void WIWebImageDownloaderOperation::connectionDidFinishLoading(base::URLConnection* connection) {
    // Copied before anything else, so a reset during decoding can't take it away.
    auto completed = completedBlock();
    // Taken out under the lock: once this thread is no longer the operation's, a cancel from
    // another thread resets the operation at once and would free the bytes being decoded.
    base::Data imageData;
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        base::RunLoop::current()->stop();
        // Cleared together with stopping the loop: a cancel from now on must not be sent to a
        // thread that no longer turns for this download.
        _thread = nullptr;
        _connection = nullptr;
        imageData = std::move(_imageData);
        _imageData.clear();
        post({WIWebImageDownloadStopNotification, WIWebImageDownloadFinishNotification});
    }
    // The answer is kept under the request it answers: after a redirect, the redirected one.
    const base::URLRequest answered = connection ? connection->currentRequest() : _request;
    // An answer the cache doesn't hold can't have come from it.
    if (!base::URLCache::sharedURLCache()->cachedResponseForRequest(answered)) _responseFromCached = false;
    if (completed) {
        if ((_options & WIWebImageDownloadIgnoreCachedResponse) && _responseFromCached) {
            // The caller asked not to be given a cached answer again, so it gets neither image nor
            // error, but finished true still ends its wait.
            completed(nullptr, nullptr, base::Error(), true);
        } else if (!imageData.empty()) {
            const std::string key =
                WIWebImageManager::sharedManager()->cacheKeyForURL(_request.url().value_or(base::URL()));
            auto image = scaledImageForKey(key, wi_imageWithData(imageData));
            if (image && !image->isAnimated() && _shouldDecompressImages) image = decodedImageWithImage(image);
            if (!image || image->size().width == 0 || image->size().height == 0) {
                completed(nullptr, nullptr,
                          base::Error::withDescription(WIWebImageErrorDomain, 0, "Downloaded image has 0 pixels"), true);
            } else {
                // Bytes not fit to keep go without data: the image is shown but kept in no cache.
                completed(image, isCutShortGIF(imageData) ? nullptr : &imageData, base::Error(), true);
            }
        } else {
            completed(nullptr, nullptr, base::Error::withDescription(WIWebImageErrorDomain, 0, "Image data is nil"),
                      true);
        }
    }
    setCompletionBlock(nullptr);
    done();
}

// Serves both a declared length over the limit and a body that grows past it. Going through the
// ordinary failure callback stops the loop, answers the callers and finishes the operation as for
// a network error.
void WIWebImageDownloaderOperation::failTooLarge(base::URLConnection* connection) {
    connection->cancel();
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        _imageData.clear();
        _imageData.shrink_to_fit();
    }
    connectionDidFailWithError(connection, base::makeURLError(base::NSURLErrorDataLengthExceedsMaximum, _request.url()));
}

void WIWebImageDownloaderOperation::connectionDidFailWithError(base::URLConnection*, const base::Error& error) {
    {
        std::lock_guard<std::recursive_mutex> lock(_mutex);
        base::RunLoop::current()->stop();
        _thread = nullptr;
        _connection = nullptr;
        post({WIWebImageDownloadStopNotification});
    }
    // Fetched after the lock is released; if a cancel has reset the operation by then, nothing is
    // sent from here.
    if (auto completed = completedBlock()) completed(nullptr, nullptr, error, true);
    setCompletionBlock(nullptr);
    done();
}

// Without an announced length, the end of the connection doesn't show whether everything arrived,
// so a GIF is checked for its own end. When the length was known this is false without looking at
// the bytes.
bool WIWebImageDownloaderOperation::isCutShortGIF(const base::Data& data) const {
    return _expectedSize == 0 && host::Image::detectFormat(data.data(), data.size()) == host::ImageFormat::GIF &&
           !host::ImageSource::isWholeGIF(data.data(), data.size());
}

// Returning null keeps the response out of the URL cache. That is the case for downloads that
// weren't asked to use the cache, and for GIFs cut short, which would otherwise be served again
// later.
Ref<base::CachedURLResponse> WIWebImageDownloaderOperation::connectionWillCacheResponse(
    base::URLConnection*, base::CachedURLResponse* cachedResponse) {
    _responseFromCached = false;
    if (_request.cachePolicy() == base::URLRequestCachePolicy::ReloadIgnoringLocalCacheData) return nullptr;
    if (cachedResponse && isCutShortGIF(cachedResponse->data())) return nullptr;
    return Ref<base::CachedURLResponse>(cachedResponse);
}

void WIWebImageDownloaderOperation::connectionWillSendRequestForAuthenticationChallenge(
    base::URLConnection*, base::URLAuthenticationChallenge* challenge) {
    const auto& space = challenge->protectionSpace();
    if (space.authenticationMethod == base::URLAuthenticationMethodServerTrust) {
        if (!(_options & WIWebImageDownloadAllowInvalidSSLCertificates)) challenge->performDefaultHandling();
        else challenge->useCredential(base::URLCredential::forTrust(space.serverTrust));
        return;
    }
    auto cred = credential();
    // The credential is offered once. After a rejection the failure count is 1, so the request
    // goes on without it and a 401 then ends the download through the status check, instead of the
    // same password being tried again.
    if (challenge->previousFailureCount() == 0 && cred) challenge->useCredential(cred);
    else challenge->continueWithoutCredential();
}
