/*
 * Sends data and download requests through one session and repeats those whose outcome
 * LOMNetworkResponseHandler marks as retryable. Both start methods hand a small task-making lambda
 * to one shared template, which wraps the caller's completion in a handler that finishes, gives up
 * at the limit, or schedules the same request again with a higher try count. The caller's
 * completion travels along from attempt to attempt and is called when that chain ends.
 * Server-trust challenges go to a session delegate that shares the client's pinner. The wait scale
 * is process-wide and so common to all clients.
 */
#include "platform/LOMNetworkClient.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/LOMDebug.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/TRMURLSession.h"

namespace {

// Atomic because a completion may read it on one thread while another thread sets it.
std::atomic<double> retryDelayScale{1.0};

// The session's delegate: answers server-trust challenges. An Object, so the session keeps it for as long
// as it may call it, independently of the client.
class SessionDelegate final : public base::Object, public base::URLSessionDelegate {
public:
    explicit SessionDelegate(base::Ref<LOMCertificatePinner> pinner) : _pinner(std::move(pinner)) {}

    void URLSessionDidReceiveChallengeCompletionHandler(base::URLSession*, base::URLAuthenticationChallenge* challenge,
                                                        ChallengeHandler handler) override {
        // Debug is read at the time of the challenge, so switching it also affects clients that
        // already exist. A null pinner means no certificates were given.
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
    // This has to come before the delegate is made, because the delegate copies the reference once
    // into a const member. With an empty list the reference stays null.
    if (!pinnedCertificates.empty()) client->_certPinner = base::make<LOMCertificatePinner>(std::move(pinnedCertificates));
    auto delegate = base::make<SessionDelegate>(client->_certPinner);
    client->_session = TRMURLSession::sessionWithConfiguration(std::move(configuration), delegate.get(), queue);
    // The half-built client is released here, which is why the destructor has to cope with a null
    // session.
    if (!client->_session) return nullptr;
    return client;
}

LOMNetworkClient::~LOMNetworkClient() {
    // Lets running tasks finish, unlike invalidateAndCancel. The retry handlers hold a reference
    // to the client, so this does not run between two attempts of one request.
    if (_session) _session->finishTasksAndInvalidate();
}

void LOMNetworkClient::invalidateAndCancel() {
    if (_session) _session->invalidateAndCancel();
}

namespace {

// Runs one attempt of a request and, when the response asks for it, the next ones after their delays.
// `makeTask` makes the session's task of the right kind for a completion of `Payload`.
template <typename Payload, typename MakeTask>
void startWithRetries(base::Ref<LOMNetworkClient> client, base::URLRequest request, unsigned retryLimit, unsigned tries,
                      std::function<void(std::optional<Payload>, base::Ref<base::URLResponse>, base::Error)> completion,
                      MakeTask makeTask) {
    // Captures by copy because the handler outlives this call: client, request, completion and
    // task maker are all needed again for a further attempt.
    auto handler = [=](std::optional<Payload> payload, base::Ref<base::URLResponse> response, base::Error error) {
        // Capturing by reference works here only because handleCompletedResponse calls its block
        // before it returns.
        LOMNetworkResponseHandler::handleCompletedResponse(response.get(), request, error, [&](bool retry, base::Error handled) {
            if (!retry) {
                completion(std::move(payload), response, handled);
            } else if (tries >= retryLimit) {
                // Tries count from 0, so a limit of 2 allows three attempts: tries 0 and 1
                // schedule another one, and tries 2 ends here. The last response and its error are
                // replaced by the retry-limit error.
                completion(std::nullopt, nullptr, LOMNetworkResponseHandler::errorForCode(LOMNetworkErrorRetryLimit));
            } else {
                // The response is read at once to compute the wait. The inner block runs after
                // this handler has returned, so it copies what it uses.
                LOMNetworkClient::runAfterRetryValueFromResponse(response.get(), tries, [=] {
                    startWithRetries<Payload>(client, request, retryLimit, tries + 1, completion, makeTask);
                });
            }
        });
    };
    base::Ref<base::URLSessionTask> task = makeTask(client->session().get(), request, handler);
    // On a first attempt this completion runs on the caller's thread, before the start method
    // returns.
    if (!task) {
        completion(std::nullopt, nullptr, LOMNetworkResponseHandler::errorForCode(LOMNetworkErrorNoTask));
        return;
    }
    // The task maker has already set the size bound, so it is in force before any byte arrives.
    task->resume();
}

}  // namespace

void LOMNetworkClient::startDataTaskWithRequest(const base::URLRequest& request, unsigned retryLimit, unsigned tries,
                                                DataCompletion completionHandler) {
    startWithRetries<base::Data>(base::Ref<LOMNetworkClient>(this), request, retryLimit, tries, std::move(completionHandler),
                                 [](base::URLSession* session, const base::URLRequest& r, auto handler) {
                                     auto task = session->dataTaskWithRequest(r, handler);
                                     // A reply larger than any settings (or endless) fails instead of filling memory.
                                     if (task) task->setMaximumCollectedBytes(LOMNetworkClient::maximumReplyBytes);
                                     return base::Ref<base::URLSessionTask>(task);
                                 });
}

void LOMNetworkClient::startDownloadTaskWithRequest(const base::URLRequest& request, unsigned retryLimit,
                                                    unsigned tries, DownloadCompletion completionHandler) {
    startWithRetries<base::URL>(base::Ref<LOMNetworkClient>(this), request, retryLimit, tries, std::move(completionHandler),
                                [](base::URLSession* session, const base::URLRequest& r, auto handler) {
                                    auto task = session->downloadTaskWithRequest(r, handler);
                                    // The same bound on disk: an endless reply would otherwise fill it.
                                    if (task) task->setMaximumCollectedBytes(LOMNetworkClient::maximumReplyBytes);
                                    return base::Ref<base::URLSessionTask>(task);
                                });
}

double LOMNetworkClient::computeDelayForResponse(const base::URLResponse* response, unsigned retryCount, double jitter) {
    // The floor of 2 keeps the power growing: a base of 1 would give the same wait after any
    // number of tries.
    double base = std::max(LOMNetworkResponseHandler::retryValueForResponse(response), 2.0);
    // An exponent of 0 would make the first wait 1 second whatever the server asked for. With
    // Retry-After 5 the waits before jitter are 5, 5, 25 and 125 seconds.
    unsigned exponent = retryCount == 0 ? 1 : retryCount;
    return jitter * std::pow(base, exponent);
}

double LOMNetworkClient::generateRandomJitter() { return randomDoubleWithMin(0.9f, 1.1f); }

// drand48 yields values from 0 up to but not including 1, so min can come out and 0.5 gives the
// midpoint.
double LOMNetworkClient::randomDoubleWithMin(double min, double max) { return min + (max - min) * drand48(); }

void LOMNetworkClient::runAfterRetryValueFromResponse(const base::URLResponse* response, unsigned attempts,
                                                      std::function<void()> block, base::DispatchQueue* queue) {
    // The scale is read when a wait is scheduled, so a change does not touch waits already
    // running.
    double delay = computeDelayForResponse(response, attempts) * retryDelayScale.load();
    (queue ? queue : base::DispatchQueue::globalQueue())->after(delay, std::move(block));
}

void LOMNetworkClient::setRetryDelayScaleForTesting(double scale) { retryDelayScale.store(scale); }
