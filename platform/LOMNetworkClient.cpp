#include "platform/LOMNetworkClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/LOMDebug.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/TRMURLSession.h"

namespace {

std::atomic<double> retryDelayScale{1.0};

// The session's delegate: answers server-trust challenges. An Object, so the session keeps it for as long
// as it may call it, independently of the client.
class SessionDelegate final : public base::Object, public base::URLSessionDelegate {
public:
    explicit SessionDelegate(base::Ref<LOMCertificatePinner> pinner) : _pinner(std::move(pinner)) {}

    void URLSessionDidReceiveChallengeCompletionHandler(base::URLSession*, base::URLAuthenticationChallenge* challenge,
                                                        ChallengeHandler handler) override {
        if (LOMIsDebugEnabled() || !_pinner) {
            handler(base::URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
            return;
        }
        _pinner->handleChallenge(challenge, handler);
    }

private:
    const base::Ref<LOMCertificatePinner> _pinner;
};

}  // namespace

base::Ref<LOMNetworkClient> LOMNetworkClient::clientWithQueue(base::OperationQueue* queue,
                                                              std::vector<base::Certificate> pinnedCertificates) {
    return clientWithSessionConfiguration(TRMURLSessionConfiguration::defaultSessionConfiguration(), queue,
                                          std::move(pinnedCertificates));
}

base::Ref<LOMNetworkClient> LOMNetworkClient::clientWithSessionConfiguration(
    base::Ref<base::URLSessionConfiguration> configuration, base::OperationQueue* queue,
    std::vector<base::Certificate> pinnedCertificates) {
    auto client = base::make<LOMNetworkClient>();
    if (!pinnedCertificates.empty()) client->_certPinner = base::make<LOMCertificatePinner>(std::move(pinnedCertificates));
    auto delegate = base::make<SessionDelegate>(client->_certPinner);
    client->_session = TRMURLSession::sessionWithConfiguration(std::move(configuration), delegate.get(), queue);
    if (!client->_session) return nullptr;
    return client;
}

LOMNetworkClient::~LOMNetworkClient() {
    if (_session) _session->finishTasksAndInvalidate();
}

void LOMNetworkClient::invalidateAndCancel() {
    if (_session) _session->invalidateAndCancel();
}

void LOMNetworkClient::startDataTaskWithRequest(const base::URLRequest& request, unsigned retryLimit, unsigned tries,
                                                DataCompletion completionHandler) {
    base::Ref<LOMNetworkClient> self(this);
    auto task = _session->dataTaskWithRequest(
        request, [self, request, retryLimit, tries, completionHandler](std::optional<base::Data> data,
                                                                      base::Ref<base::URLResponse> response,
                                                                      base::Error error) {
            LOMNetworkResponseHandler::handleCompletedResponse(
                response.get(), request, error, [&](bool retry, base::Error handled) {
                    if (!retry) {
                        completionHandler(std::move(data), response, handled);
                        return;
                    }
                    if (tries >= retryLimit) {
                        completionHandler(std::nullopt, nullptr,
                                          LOMNetworkResponseHandler::errorForCode(LOMNetworkErrorRetryLimit));
                        return;
                    }
                    runAfterRetryValueFromResponse(response.get(), tries, [self, request, retryLimit, tries,
                                                                           completionHandler] {
                        self->startDataTaskWithRequest(request, retryLimit, tries + 1, completionHandler);
                    });
                });
        });
    if (!task) {
        completionHandler(std::nullopt, nullptr, LOMNetworkResponseHandler::errorForCode(LOMNetworkErrorNoTask));
        return;
    }
    task->resume();
}

void LOMNetworkClient::startDownloadTaskWithRequest(const base::URLRequest& request, unsigned retryLimit,
                                                    unsigned tries, DownloadCompletion completionHandler) {
    base::Ref<LOMNetworkClient> self(this);
    auto task = _session->downloadTaskWithRequest(
        request, [self, request, retryLimit, tries, completionHandler](std::optional<base::URL> location,
                                                                      base::Ref<base::URLResponse> response,
                                                                      base::Error error) {
            LOMNetworkResponseHandler::handleCompletedResponse(
                response.get(), request, error, [&](bool retry, base::Error handled) {
                    if (!retry) {
                        completionHandler(std::move(location), response, handled);
                        return;
                    }
                    if (tries >= retryLimit) {
                        completionHandler(std::nullopt, nullptr,
                                          LOMNetworkResponseHandler::errorForCode(LOMNetworkErrorRetryLimit));
                        return;
                    }
                    runAfterRetryValueFromResponse(response.get(), tries, [self, request, retryLimit, tries,
                                                                           completionHandler] {
                        self->startDownloadTaskWithRequest(request, retryLimit, tries + 1, completionHandler);
                    });
                });
        });
    if (!task) {
        completionHandler(std::nullopt, nullptr, LOMNetworkResponseHandler::errorForCode(LOMNetworkErrorNoTask));
        return;
    }
    task->resume();
}

double LOMNetworkClient::computeDelayForResponse(const base::URLResponse* response, unsigned retryCount, double jitter) {
    double base = std::max(LOMNetworkResponseHandler::retryValueForResponse(response), 2.0);
    unsigned exponent = retryCount == 0 ? 1 : retryCount;
    return jitter * std::pow(base, exponent);
}

double LOMNetworkClient::generateRandomJitter() { return randomDoubleWithMin(0.9f, 1.1f); }

double LOMNetworkClient::randomDoubleWithMin(double min, double max) { return min + (max - min) * drand48(); }

void LOMNetworkClient::runAfterRetryValueFromResponse(const base::URLResponse* response, unsigned attempts,
                                                      std::function<void()> block, base::DispatchQueue* queue) {
    double delay = computeDelayForResponse(response, attempts) * retryDelayScale.load();
    (queue ? queue : base::DispatchQueue::globalQueue())->after(delay, std::move(block));
}

void LOMNetworkClient::setRetryDelayScaleForTesting(double scale) { retryDelayScale.store(scale); }
