// One load of a URL request for connections and session tasks: cache, cookies, trust, redirects, 401s, then the body.
// start()/cancel() from any thread; the owner's callbacks run on its Delivery.
// Shared by its owner and its transfers; holds the owner alive until the load ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/core/Object.h"
#include "base/net/HTTPCookieStorage.h"
#include "base/net/URLAuthenticationChallenge.h"
#include "base/net/URLCache.h"
#include "base/net/URLError.h"
#include "base/net/URLRequest.h"
#include "base/net/URLResponse.h"
#include "base/net/detail/CurlEngine.h"
#include "base/net/detail/Delivery.h"

namespace base::netdetail {

// The owner's side. Every call runs on the load's Delivery, never after the
// load was cancelled, and loadFinished comes last, once.
class LoadClient {
public:
    virtual ~LoadClient() = default;
    // Answer through challenge->answer() or the sender calls, at any time, on any thread.
    virtual void loadChallenge(Ref<URLAuthenticationChallenge> challenge) = 0;
    // Call reply once, on any thread, with the request to follow or none to
    // take the redirect response as the answer.
    virtual void loadRedirect(URLRequest proposed, Ref<HTTPURLResponse> response,
                              std::function<void(std::optional<URLRequest>)> reply) = 0;
    // A body stream for sending the request again (after a redirect that keeps
    // the body, or a challenge); null when there is none, which fails the load
    // with NSURLErrorRequestBodyStreamExhausted.
    virtual Ref<InputStream> loadNeedNewBodyStream(const URLRequest& request) = 0;
    virtual void loadBodySent(int64_t bytesSent, int64_t totalSent, int64_t totalExpected) = 0;
    virtual void loadResponse(Ref<URLResponse> response) = 0;
    virtual void loadData(const Data& data) = 0;
    // Only for storable responses when a cache is in use; null stores nothing.
    virtual Ref<CachedURLResponse> loadWillCache(Ref<CachedURLResponse> proposed) = 0;
    // An empty error means success.
    virtual void loadFinished(Error error) = 0;
};

struct LoadOptions {
    Ref<URLCache> cache;                 // none: no cache at all
    Ref<HTTPCookieStorage> cookies;      // none: no cookies
    bool useCredentialStorage = true;
    std::shared_ptr<ConnectionPool> pool;
    // Where plain-HTTP requests go instead, when set (TLS ones stay in pool).
    std::shared_ptr<ConnectionPool> plainPool;
    // The error of a challenge the owner cancelled.
    std::int64_t cancelledChallengeCode = NSURLErrorUserCancelledAuthentication;
    // Called (on any thread) right after the response is handed to the
    // delivery, before any data is: lets the owner hold the data back.
    std::function<void()> responsePosted;
};

class Loader : public std::enable_shared_from_this<Loader> {
public:
    // keepAlive holds the client until the load has finished or was cancelled.
    static std::shared_ptr<Loader> create(URLRequest request, LoadOptions options, std::shared_ptr<Delivery> delivery,
                                          LoadClient* client, Ref<Object> keepAlive);
    // The same for a client the load owns until it has finished.
    static std::shared_ptr<Loader> create(URLRequest request, LoadOptions options, std::shared_ptr<Delivery> delivery,
                                          std::shared_ptr<LoadClient> client);
    ~Loader();

    void start();
    // Stops the transfer. Called on the delivery context, no client callback
    // follows; from elsewhere, none starts after the blocks already running.
    void cancel();
    [[nodiscard]] bool isCancelled() const { return _cancelled.load(); }
    [[nodiscard]] URLRequest currentRequest() const;

    struct Sink;

private:
    Loader(URLRequest request, LoadOptions options, std::shared_ptr<Delivery> delivery, LoadClient* client,
           Ref<Object> keepAlive);

    enum class Mode { Deliver, Redirect, Auth, NotModified };

    // Posts a call of the client unless cancelled by the time it runs.
    void toClient(std::function<void(LoadClient*)> call);
    // Keeps a client the load owns alive through one call. Taken before the call looks at _cancelled: a
    // cancel from another thread lets go of the client at once when the delivery runs blocks inline.
    [[nodiscard]] std::shared_ptr<LoadClient> holdOwnedClient() const;
    // From the cache when the request's policy lets a stored answer do, else conditionally or plainly
    // over the network.
    void load(URLRequest request);
    void startTransfer(const URLRequest& request);
    // Posts the client's end (unless cancelled), after which the client is let go, as after a cancel.
    void finish(Error error);
    // Lets go of the client and what keeps it alive (outside the lock: the last reference may go with them).
    void letGoOfClient();
    void deliverStored(Ref<URLResponse> response, Data body);
    void postResponse(Ref<URLResponse> response);
    // A held body is none when it passed the bound: its response can no longer be the answer.
    void handleRedirect(Ref<HTTPURLResponse> response, std::optional<Data> body);
    void handleAuth(Ref<HTTPURLResponse> response, std::optional<Data> body);
    void authAnswered(URLSessionAuthChallengeDisposition d, Ref<URLCredential> credential,
                      Ref<HTTPURLResponse> response, std::optional<Data> body, std::optional<URLProtectionSpace> space);
    // The redirect or 401 as the answer, or a failure when its body was not kept whole.
    void answerWithHeld(Ref<HTTPURLResponse> response, std::optional<Data> body);
    bool serverTrust(const Ref<ServerTrust>& trust, TrustFailure* failure);

    // Network thread:
    void onHead(ResponseHead head, uint64_t generation);
    void onData(const uint8_t* bytes, size_t length, uint64_t generation);
    void onComplete(TransferResult result, uint64_t generation);

    const LoadOptions _options;
    const std::shared_ptr<Delivery> _delivery;
    LoadClient* const _client;
    std::atomic<bool> _cancelled{false};

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    Ref<Object> _keepAlive;
    std::shared_ptr<LoadClient> _ownedClient;
    URLRequest _request;
    std::optional<CurlEngine::TransferId> _transfer;
    uint64_t _generation = 0;
    int _redirects = 0;
    int _authFailures = 0;
    Ref<URLCredential> _credential;
    // Where `_credential` was just tried: it becomes that space's default once the server accepts it.
    std::optional<URLProtectionSpace> _untriedCredentialSpace;
    Ref<CachedURLResponse> _revalidating;
    bool _challengeCancelled = false;
    bool _finished = false;
    // The server-trust question waiting for its answer (network thread waits).
    std::shared_ptr<struct TrustWait> _trustWait;

    // Network thread only (one transfer at a time):
    Mode _mode = Mode::Deliver;
    Ref<HTTPURLResponse> _response;
    std::optional<Data> _held;  // the body of a redirect or 401, kept in case it becomes the answer; none past the bound
    Data _cacheBody;   // the body as it will be stored
    bool _caching = false;
};

// Maps a finished transfer's failure to an error of NSURLErrorDomain.
[[nodiscard]] Error errorForTransfer(const TransferResult& result, const std::optional<URL>& url);

}  // namespace base::netdetail
