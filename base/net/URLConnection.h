// Connection-style URL loading: a delegate told of every step where the connection is scheduled, and one-call forms.
// Start and cancel from any thread.
// Once started, a connection retains its delegate (when an Object) until it finishes, fails or is cancelled.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLAuthenticationChallenge.h"
#include "base/net/URLCache.h"
#include "base/net/RequestCancellation.h"
#include "base/net/URLRequest.h"
#include "base/net/URLResponse.h"
#include "base/thread/OperationQueue.h"
#include "base/thread/RunLoop.h"
#include "base/value/Error.h"

namespace base {

namespace netdetail {
class Loader;
class Delivery;
}  // namespace netdetail

class URLConnection;

// Every method has the default that applies when a delegate does not care.
// Calls come in this order: challenges, redirects, body sent, response, data,
// will-cache, then finish or failure; none after cancel().
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    // Server trust (during the TLS handshake, before any request byte is
    // sent) and HTTP Basic challenges. Answer through the challenge, now or
    // later, from any thread. Default: performDefaultHandling().
    virtual void connectionWillSendRequestForAuthenticationChallenge(URLConnection* connection,
                                                                     URLAuthenticationChallenge* challenge) {
        challenge->performDefaultHandling();
    }
    // Whether credentials are looked up in and saved to the shared storage.
    virtual bool connectionShouldUseCredentialStorage(URLConnection* connection) { return true; }
    // A redirect: the request to follow (the proposed one, changed or
    // replaced), or none to take the redirect response as the answer.
    virtual std::optional<URLRequest> connectionWillSendRequestRedirectResponse(URLConnection* connection,
                                                                               const URLRequest& request,
                                                                               HTTPURLResponse* redirectResponse) {
        return request;
    }
    // A fresh body stream when a streamed request is sent again; none fails the
    // load with NSURLErrorRequestBodyStreamExhausted. Default: a copy of the
    // original stream when it can be copied.
    virtual Ref<InputStream> connectionNeedNewBodyStream(URLConnection* connection, const URLRequest& request);
    virtual void connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(URLConnection* connection,
                                                                                     int64_t bytesWritten,
                                                                                     int64_t totalBytesWritten,
                                                                                     int64_t totalBytesExpectedToWrite) {}
    virtual void connectionDidReceiveResponse(URLConnection* connection, URLResponse* response) {}
    virtual void connectionDidReceiveData(URLConnection* connection, const Data& data) {}
    // For responses the cache may store: what to store (null: nothing).
    virtual Ref<CachedURLResponse> connectionWillCacheResponse(URLConnection* connection,
                                                               CachedURLResponse* cachedResponse) {
        return Ref<CachedURLResponse>(cachedResponse);
    }
    virtual void connectionDidFinishLoading(URLConnection* connection) {}
    virtual void connectionDidFailWithError(URLConnection* connection, const Error& error) {}
};

class URLConnection : public Object {
public:
    // A connection, started at once (on the calling thread's run loop) or
    // left for scheduleInRunLoop() and start().
    [[nodiscard]] static Ref<URLConnection> create(const URLRequest& request, URLConnectionDelegate* delegate,
                                                   bool startImmediately);

    // Where the delegate is called. The run-loop mode is accepted for the
    // callers' sake; our run loops have one mode. The last call wins; a
    // connection never scheduled runs on the run loop of the thread that starts it.
    void scheduleInRunLoop(RunLoop* runLoop, std::string_view mode = "default");

    // Starting twice, or after cancel(), does nothing.
    void start();
    // Stops the load; on the delegate's thread no callback follows this call.
    void cancel();

    [[nodiscard]] const URLRequest& originalRequest() const { return _original; }
    // The request as the load now sends it: the one a redirect led to, else the original.
    [[nodiscard]] URLRequest currentRequest() const;

    // Sends the request and blocks the calling thread until the answer or
    // the failure. On failure returns empty and fills error; the response is
    // filled whenever one arrived.
    [[nodiscard]] static std::optional<Data> sendSynchronousRequest(const URLRequest& request,
                                                                    Ref<URLResponse>* response, Error* error);
    // The same, ending with NSURLErrorDataLengthExceedsMaximum as soon as the body (announced or
    // received) passes maximumBytes: a server cannot fill memory or hold the caller with an endless reply.
    [[nodiscard]] static std::optional<Data> sendSynchronousRequest(const URLRequest& request,
                                                                    Ref<URLResponse>* response, Error* error,
                                                                    size_t maximumBytes);
    // The same, ended early with NSURLErrorCancelled when cancellation is cancelled (from another thread),
    // or failing so at once when it was before.
    [[nodiscard]] static std::optional<Data> sendSynchronousRequest(const URLRequest& request,
                                                                    Ref<URLResponse>* response, Error* error,
                                                                    size_t maximumBytes,
                                                                    RequestCancellation& cancellation);
    // Whether a request of this scheme can be loaded here (http and https).
    [[nodiscard]] static bool canHandleRequest(const URLRequest& request);

    ~URLConnection() override;

private:
    struct Client;
    URLConnection(const URLRequest& request, URLConnectionDelegate* delegate);

    const URLRequest _original;
    URLConnectionDelegate* const _delegate;
    std::unique_ptr<Client> _client;

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::shared_ptr<netdetail::Delivery> _delivery;
    std::shared_ptr<netdetail::Loader> _loader;
    bool _started = false;
    bool _cancelled = false;
};

}  // namespace base
