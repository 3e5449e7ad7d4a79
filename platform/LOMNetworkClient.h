// The platform's HTTP client: data and download requests with status classification, jittered exponential
// retries and certificate pinning. Any thread; completions run on the session's delegate queue.
// Shared through Ref; a pending retry keeps the client alive until it has run.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/Certificate.h"
#include "base/net/URLRequest.h"
#include "base/net/URLResponse.h"
#include "base/net/URLSession.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/OperationQueue.h"
#include "platform/LOMCertificatePinner.h"

class LOMNetworkClient : public base::Object {
public:
    // (data, response, error): data is empty on failure.
    using DataCompletion = std::function<void(std::optional<base::Data>, base::Ref<base::URLResponse>, base::Error)>;
    // (temporary file, response, error): the file is removed when the handler returns; move it first.
    using DownloadCompletion = std::function<void(std::optional<base::URL>, base::Ref<base::URLResponse>, base::Error)>;

    // No pinning when `pinnedCertificates` is empty. A null queue gives the session a serial queue of its own.
    [[nodiscard]] static base::Ref<LOMNetworkClient> clientWithQueue(base::OperationQueue* queue = nullptr,
                                                                     std::vector<base::Certificate> pinnedCertificates = {});
    // Null when no session could be made.
    [[nodiscard]] static base::Ref<LOMNetworkClient> clientWithSessionConfiguration(
        base::Ref<base::URLSessionConfiguration> configuration, base::OperationQueue* queue,
        std::vector<base::Certificate> pinnedCertificates);
    ~LOMNetworkClient() override;

    // The largest reply body the platform reads or downloads: anything longer is no reply of its services, and
    // its task fails with NSURLErrorDataLengthExceedsMaximum once past it.
    static constexpr size_t maximumReplyBytes = size_t(16) << 20;

    void startDataTaskWithRequest(const base::URLRequest& request, DataCompletion completionHandler) {
        startDataTaskWithRequest(request, 10, 0, std::move(completionHandler));
    }
    void startDataTaskWithRequest(const base::URLRequest& request, unsigned retryLimit, DataCompletion completionHandler) {
        startDataTaskWithRequest(request, retryLimit, 0, std::move(completionHandler));
    }
    void startDataTaskWithRequest(const base::URLRequest& request, unsigned retryLimit, unsigned tries,
                                  DataCompletion completionHandler);
    void startDownloadTaskWithRequest(const base::URLRequest& request, DownloadCompletion completionHandler) {
        startDownloadTaskWithRequest(request, 10, 0, std::move(completionHandler));
    }
    void startDownloadTaskWithRequest(const base::URLRequest& request, unsigned retryLimit,
                                      DownloadCompletion completionHandler) {
        startDownloadTaskWithRequest(request, retryLimit, 0, std::move(completionHandler));
    }
    void startDownloadTaskWithRequest(const base::URLRequest& request, unsigned retryLimit, unsigned tries,
                                      DownloadCompletion completionHandler);

    // Cancels every task; the client makes no further requests.
    void invalidateAndCancel();

    // jitter x max(Retry-After, 2) ^ max(tries, 1) seconds.
    [[nodiscard]] static double computeDelayForResponse(const base::URLResponse* response, unsigned retryCount,
                                                        double jitter);
    [[nodiscard]] static double computeDelayForResponse(const base::URLResponse* response, unsigned retryCount) {
        return computeDelayForResponse(response, retryCount, generateRandomJitter());
    }
    // Uniform in [0.9, 1.1).
    [[nodiscard]] static double generateRandomJitter();
    [[nodiscard]] static double randomDoubleWithMin(double min, double max);
    // Runs block after the delay for (response, attempts) on the queue (the default global queue).
    static void runAfterRetryValueFromResponse(const base::URLResponse* response, unsigned attempts,
                                               std::function<void()> block, base::DispatchQueue* queue = nullptr);
    // Multiplies every retry wait, so tests need not wait seconds. 1 unless set. Any thread.
    static void setRetryDelayScaleForTesting(double scale);

    [[nodiscard]] const base::Ref<LOMCertificatePinner>& certPinner() const { return _certPinner; }
    [[nodiscard]] const base::Ref<base::URLSession>& session() const { return _session; }

    LOMNetworkClient() = default;

private:
    base::Ref<LOMCertificatePinner> _certPinner;
    base::Ref<base::URLSession> _session;
};
