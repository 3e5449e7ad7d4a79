// Image downloads on an operation queue (6 at once by default). Concurrent requests for one URL share
// one download: every caller gets each progress report and the completion, in the order they asked.
// Any thread. The shared instance lives for the process; the queue owns running operations.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/URL.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/OperationQueue.h"
#include "net/webimage/WIWebImageDownloaderOperation.h"

enum WIWebImageDownloadOrder : long {
    WIWebImageDownloadOrderFIFO = 0,
    WIWebImageDownloadOrderLIFO = 1,
};

// (URL, headers) → the headers to send.
using WIWebImageDownloaderHeadersFilterBlock =
    std::function<base::HTTPHeaders(const base::URL& url, const base::HTTPHeaders& headers)>;
// Makes the operation of one download (the class instantiated per download).
using WIWebImageDownloaderOperationFactory = std::function<base::Ref<WIWebImageDownloaderOperation>()>;

// One caller's place among the callers that share the download of a URL.
struct WIWebImageDownloadTicket {
    std::string url;
    uint64_t caller = 0;  // 0: no place (there was no URL)
};

class WIWebImageDownloader : public base::Object {
public:
    static WIWebImageDownloader* sharedDownloader();

    WIWebImageDownloader();
    // Cancels every queued operation.
    ~WIWebImageDownloader() override;

    // A null value removes the header.
    void setValue(std::optional<std::string> value, std::string_view field);
    [[nodiscard]] std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    [[nodiscard]] base::HTTPHeaders HTTPHeaders() const;

    void setMaxConcurrentDownloads(int count) { _downloadQueue->setMaxConcurrentOperationCount(count); }
    [[nodiscard]] int maxConcurrentDownloads() const { return _downloadQueue->maxConcurrentOperationCount(); }
    [[nodiscard]] size_t currentDownloadCount() const { return _downloadQueue->operationCount(); }
    void setSuspended(bool suspended) { _downloadQueue->setSuspended(suspended); }

    // Null restores the default operation.
    void setOperationClass(WIWebImageDownloaderOperationFactory factory);

    // The new download, or null when the URL is already being downloaded (the callbacks join that
    // download) or there is no URL (completed then runs at once with finished false). The returned
    // operation is the first caller's: cancelling it ends the download, and every other caller still
    // waiting on it is completed with a cancellation error. `ticket`, when given, receives this caller's
    // place, for cancel(ticket).
    base::Ref<WIWebImageDownloaderOperation> downloadImageWithURL(const std::optional<base::URL>& url, unsigned options,
                                                                  WIWebImageDownloaderProgressBlock progress,
                                                                  WIWebImageDownloaderCompletedBlock completed,
                                                                  WIWebImageDownloadTicket* ticket = nullptr);
    // Registers the callbacks for url and runs create for the first caller, or for the first after the
    // URL's download was cancelled (a cancelled download never answers, so no one may join it).
    void addProgressCallback(WIWebImageDownloaderProgressBlock progress, WIWebImageDownloaderCompletedBlock completed,
                             const std::optional<base::URL>& url,
                             const std::function<base::Ref<WIWebImageDownloaderOperation>()>& create,
                             WIWebImageDownloadTicket* ticket = nullptr);
    // Takes one caller off its download: it hears nothing more. The download itself is cancelled only
    // when no other caller still waits on it.
    void cancel(const WIWebImageDownloadTicket& ticket);

    // Seconds; 0 means 15.
    [[nodiscard]] double downloadTimeout() const { return _downloadTimeout; }
    void setDownloadTimeout(double seconds) { _downloadTimeout = seconds; }
    [[nodiscard]] WIWebImageDownloadOrder executionOrder() const { return _executionOrder; }
    void setExecutionOrder(WIWebImageDownloadOrder order) { _executionOrder = order; }
    [[nodiscard]] bool shouldDecompressImages() const { return _shouldDecompressImages; }
    void setShouldDecompressImages(bool on) { _shouldDecompressImages = on; }
    // Handed to each download (WIWebImageDownloaderOperation::setMaximumBytes).
    [[nodiscard]] size_t maximumImageBytes() const { return _maximumImageBytes; }
    void setMaximumImageBytes(size_t bytes) { _maximumImageBytes = bytes; }
    // Basic credentials sent when the server asks; kept in memory for the session only.
    void setUsername(std::optional<std::string> user);
    void setPassword(std::optional<std::string> password);
    void setHeadersFilter(WIWebImageDownloaderHeadersFilterBlock filter);

    [[nodiscard]] base::OperationQueue* downloadQueue() const { return _downloadQueue.get(); }
    // The queue's label ends in "WIWebImageDownloaderBarrierQueue".
    [[nodiscard]] base::DispatchQueue* barrierQueue() const { return _barrierQueue.get(); }

private:
    struct Callbacks {
        WIWebImageDownloaderProgressBlock progress;
        WIWebImageDownloaderCompletedBlock completed;
        uint64_t caller = 0;
    };
    // The callers of one URL and the download that serves them.
    struct URLEntry {
        std::vector<Callbacks> callbacks;
        base::Weak<WIWebImageDownloaderOperation> operation;
        // The download's number, never reused: a new operation may live at a freed one's address, and
        // the late answers of the old one (its cancel) must not end the new one's callers.
        uint64_t download = 0;
        uint64_t creator = 0;               // the caller that holds the operation
    };
    // The callers of url while download number `download` still serves them; none once another took over.
    std::vector<Callbacks> callbacksForURL(const std::string& url, uint64_t download) const;
    // Takes the entry off and answers the callers still waiting on its cancelled download, all but the
    // one that holds the operation (its cancel was its own). On _barrierQueue.
    void endCancelledEntry(std::map<std::string, URLEntry>::iterator it);

    base::Ref<base::OperationQueue> _downloadQueue;
    base::Ref<base::DispatchQueue> _barrierQueue;
    std::map<std::string, URLEntry> _URLCallbacks;  // Guarded by _barrierQueue.
    uint64_t _lastCaller = 0;                       // Guarded by _barrierQueue.
    uint64_t _lastDownload = 0;                     // Guarded by _barrierQueue.

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    base::HTTPHeaders _HTTPHeaders;
    WIWebImageDownloaderOperationFactory _operationClass;
    std::optional<std::string> _username, _password;
    WIWebImageDownloaderHeadersFilterBlock _headersFilter;

    std::atomic<double> _downloadTimeout{15.0};
    std::atomic<WIWebImageDownloadOrder> _executionOrder{WIWebImageDownloadOrderFIFO};
    std::atomic<bool> _shouldDecompressImages{true};
    std::atomic<size_t> _maximumImageBytes{WIWebImageDefaultMaximumBytes};
    base::Weak<WIWebImageDownloaderOperation> _lastAddedOperation;  // Guarded by _barrierQueue.
};
