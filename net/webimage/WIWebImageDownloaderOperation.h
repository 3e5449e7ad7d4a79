// One image download: a URL connection on the thread that starts it, whose run loop it turns until the
// connection ends; progress, optional partial images, the decoded result and four notifications.
// Any thread may cancel; callbacks come on the download thread (partial images on the main thread).
// Owned by the downloader's queue while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/core/Ref.h"
#include "base/net/URLAuthenticationChallenge.h"
#include "base/net/URLConnection.h"
#include "base/net/URLRequest.h"
#include "base/thread/Operation.h"
#include "base/thread/Thread.h"
#include "base/value/Error.h"
#include "host/Image.h"
#include "host/Picture.h"
#include "net/webimage/WIWebImageOperation.h"

// Bits of the downloader's options.
enum WIWebImageDownloadOptions : unsigned {
    WIWebImageDownloadLowPriority = 1,
    WIWebImageDownloadProgressiveDownload = 2,
    WIWebImageDownloadUseURLCache = 4,
    WIWebImageDownloadIgnoreCachedResponse = 8,
    WIWebImageDownloadContinueInBackground = 16,
    WIWebImageDownloadHandleCookies = 32,
    WIWebImageDownloadAllowInvalidSSLCertificates = 64,
    WIWebImageDownloadHighPriority = 128,
};

inline constexpr const char* WIWebImageDownloadStartNotification = "WIWebImageDownloadStartNotification";
inline constexpr const char* WIWebImageDownloadReceiveResponseNotification =
    "WIWebImageDownloadReceiveResponseNotification";
inline constexpr const char* WIWebImageDownloadStopNotification = "WIWebImageDownloadStopNotification";
inline constexpr const char* WIWebImageDownloadFinishNotification = "WIWebImageDownloadFinishNotification";
inline constexpr const char* WIWebImageErrorDomain = "WIWebImageErrorDomain";
// No file worth more than the largest image's pixels is taken in (a server could send without end).
inline constexpr size_t WIWebImageDefaultMaximumBytes = host::Image::MaximumBytes;

// (received bytes, expected bytes): expected is -1 before the response, 0 when it gives no length.
using WIWebImageDownloaderProgressBlock = std::function<void(int64_t receivedSize, int64_t expectedSize)>;
// (image, data, error, finished): data is borrowed for the call; finished is false only for partial images.
// A finished image comes without data when its bytes are not fit to keep (a GIF cut short with no length stated).
using WIWebImageDownloaderCompletedBlock =
    std::function<void(base::Ref<host::Picture> image, const base::Data* data, const base::Error& error, bool finished)>;
using WIWebImageNoParamsBlock = std::function<void()>;

class WIWebImageDownloaderOperation : public base::Operation,
                                      public WIWebImageOperation,
                                      public base::URLConnectionDelegate {
public:
    WIWebImageDownloaderOperation() = default;
    virtual bool initWithRequest(const base::URLRequest& request, unsigned options,
                                 WIWebImageDownloaderProgressBlock progress, WIWebImageDownloaderCompletedBlock completed,
                                 WIWebImageNoParamsBlock cancelled);

    void start() override;
    void cancel() override;
    [[nodiscard]] bool isExecuting() const override { return _executing.load(); }
    [[nodiscard]] bool isFinished() const override { return _finished.load(); }
    [[nodiscard]] bool isAsynchronous() const override { return true; }
    // Whether cancel() was called, also while it is still on its way to the download thread.
    [[nodiscard]] bool isCancelRequested() const { return _cancelRequested.load() || isCancelled(); }

    [[nodiscard]] bool shouldContinueWhenAppEntersBackground() const {
        return _options & WIWebImageDownloadContinueInBackground;
    }
    // EXIF 1-8 to the orientation; anything else is Up.
    [[nodiscard]] static host::ImageOrientation orientationFromPropertyValue(int value);
    [[nodiscard]] base::Ref<host::Picture> scaledImageForKey(const std::string& key,
                                                            const base::Ref<host::Picture>& image) const;

    [[nodiscard]] const base::URLRequest& request() const { return _request; }
    [[nodiscard]] unsigned options() const { return _options; }
    [[nodiscard]] bool shouldDecompressImages() const { return _shouldDecompressImages; }
    void setShouldDecompressImages(bool on) { _shouldDecompressImages = on; }
    // The largest body taken in (announced or received): a larger one ends the download with
    // NSURLErrorDataLengthExceedsMaximum instead of filling memory. Defaults to the largest image's pixel bytes.
    [[nodiscard]] size_t maximumBytes() const { return _maximumBytes; }
    void setMaximumBytes(size_t bytes) { _maximumBytes = bytes; }
    [[nodiscard]] bool shouldUseCredentialStorage() const { return _shouldUseCredentialStorage; }
    void setShouldUseCredentialStorage(bool on) { _shouldUseCredentialStorage = on; }
    [[nodiscard]] base::Ref<base::URLCredential> credential() const;
    void setCredential(base::Ref<base::URLCredential> credential);
    [[nodiscard]] int64_t expectedSize() const { return _expectedSize; }
    [[nodiscard]] base::Ref<base::URLResponse> response() const;

    // URL connection delegate, on the download thread.
    void connectionDidReceiveResponse(base::URLConnection* connection, base::URLResponse* response) override;
    void connectionDidReceiveData(base::URLConnection* connection, const base::Data& data) override;
    void connectionDidFinishLoading(base::URLConnection* connection) override;
    void connectionDidFailWithError(base::URLConnection* connection, const base::Error& error) override;
    base::Ref<base::CachedURLResponse> connectionWillCacheResponse(base::URLConnection* connection,
                                                                   base::CachedURLResponse* cachedResponse) override;
    bool connectionShouldUseCredentialStorage(base::URLConnection* connection) override {
        return _shouldUseCredentialStorage;
    }
    void connectionWillSendRequestForAuthenticationChallenge(base::URLConnection* connection,
                                                             base::URLAuthenticationChallenge* challenge) override;

private:
    void setExecuting(bool on);
    void setFinished(bool on);
    void cancelInternalAndStop();
    void cancelInternal();
    void done();
    void reset();
    void post(std::initializer_list<const char*> names);
    void deliverPartialImage();
    void failTooLarge(base::URLConnection* connection);
    // Whether a body is a GIF that stopped before its trailer when no length was stated to check it against
    // (the connection closed early): it looks whole to the connection.
    [[nodiscard]] bool isCutShortGIF(const base::Data& data) const;
    // The callbacks, taken under the lock (reset() may clear them from another thread).
    WIWebImageDownloaderProgressBlock progressBlock();
    WIWebImageDownloaderCompletedBlock completedBlock();

    base::URLRequest _request;
    unsigned _options = 0;
    std::atomic<bool> _shouldDecompressImages{true};
    std::atomic<bool> _shouldUseCredentialStorage{true};
    std::atomic<size_t> _maximumBytes{WIWebImageDefaultMaximumBytes};
    std::atomic<bool> _executing{false};
    std::atomic<bool> _finished{false};
    std::atomic<bool> _cancelRequested{false};
    std::atomic<int64_t> _expectedSize{0};

    // The operation's own lock: the start sequence, cancel, and clearing thread and connection at the end.
    mutable std::recursive_mutex _mutex;
    // Guarded by _mutex:
    WIWebImageDownloaderProgressBlock _progressBlock;
    WIWebImageDownloaderCompletedBlock _completedBlock;
    WIWebImageNoParamsBlock _cancelBlock;
    base::Ref<base::URLConnection> _connection;
    base::Ref<base::Thread> _thread;
    base::Ref<base::URLCredential> _credential;
    base::Ref<base::URLResponse> _response;

    // Download thread only:
    base::Data _imageData;
    int _width = 0, _height = 0;
    host::ImageOrientation _orientation = host::ImageOrientation::Up;
    bool _responseFromCached = true;
    // A GIF arriving shows its first frame, which no later piece of the file changes: once delivered,
    // the bytes that follow are not decoded again for it.
    bool _gifFrameDelivered = false;
};
