/*
 * Drives a Loader in two ways: for a connection, whose Client forwards each step to the delegate,
 * and for the blocking calls, whose CollectingClient gathers the body and wakes the waiting
 * caller. A connection is created, may be scheduled, and is then started, which fixes its delivery
 * and makes its loader; a cancel may come at any point. The connection's mutex guards the loader,
 * the delivery and the two flags, and callers copy the pointers out under it before they use the
 * loader. The delegate is retained from start until the load finishes, fails or is cancelled.
 */
#include "base/net/URLConnection.h"

#include <condition_variable>

#include "base/net/HTTPCookieStorage.h"
#include "base/net/URLError.h"
#include "base/net/detail/Loader.h"

namespace base {

using netdetail::Delivery;
using netdetail::LoadClient;
using netdetail::Loader;
using netdetail::LoadOptions;

namespace {

// Used by both forms of loading, so they share the process's cache and cookies. The Ref keeps the
// cache that is shared at this moment; one set later serves the loads created after that.
LoadOptions connectionOptions(bool useCredentialStorage) {
    LoadOptions options;
    options.cache = Ref<URLCache>(URLCache::sharedURLCache());
    options.cookies = Ref<HTTPCookieStorage>(HTTPCookieStorage::sharedHTTPCookieStorage());
    options.useCredentialStorage = useCredentialStorage;
    // Each connection keeps its own TLS connections: a peer trusted by one
    // delegate is never used for another's request without asking it. Plain
    // ones, which no delegate judged, are kept alive for every connection.
    options.pool = std::make_shared<netdetail::ConnectionPool>();
    options.plainPool = netdetail::ConnectionPool::sharedPlain();
    options.cancelledChallengeCode = NSURLErrorUserCancelledAuthentication;
    return options;
}

// Collects one load's outcome with the default answers to every question. A body beyond maximumBytes
// (announced or received) cancels the load and ends it with NSURLErrorDataLengthExceedsMaximum.
class CollectingClient final : public LoadClient, public std::enable_shared_from_this<CollectingClient> {
public:
    using Done = std::function<void(Ref<URLResponse>, std::optional<Data>, Error)>;
    CollectingClient(Done done, size_t maximumBytes) : _done(std::move(done)), _maximumBytes(maximumBytes) {}
    // The loader is created with its client, so the client can learn of it only afterwards. This
    // must happen before the loader starts, or tooLarge() would find nothing to cancel. The
    // reference is weak because the loader owns the client, and a strong one would keep both alive
    // for good.
    void setLoader(const std::shared_ptr<Loader>& loader) { _loader = loader; }

    void loadChallenge(Ref<URLAuthenticationChallenge> challenge) override { challenge->performDefaultHandling(); }
    void loadRedirect(URLRequest proposed, Ref<HTTPURLResponse>, std::function<void(std::optional<URLRequest>)> reply) override {
        reply(std::move(proposed));
    }
    // A stream that was already read cannot be sent again, so the load gets a copy; null when the
    // request has no stream.
    Ref<InputStream> loadNeedNewBodyStream(const URLRequest& request) override {
        return request.HTTPBodyStream() ? request.HTTPBodyStream()->copy() : nullptr;
    }
    void loadBodySent(int64_t, int64_t, int64_t) override {}
    // Starts the body afresh, so bytes that came with an earlier response are neither returned nor
    // counted. The length is tested for being positive before the cast, since a negative one would
    // turn into a huge unsigned number and look too large: -1 becomes 18446744073709551615. With a
    // limit of 1000, an announced 1001 ends the load before a body byte is collected, while 1000
    // goes on.
    void loadResponse(Ref<URLResponse> response) override {
        _response = std::move(response);
        _data.clear();
        if (_response->expectedContentLength() > 0 &&
            static_cast<uint64_t>(_response->expectedContentLength()) > _maximumBytes)
            tooLarge();
    }
    void loadData(const Data& data) override {
        // Checked before the bytes are added, so the buffer never grows past the limit, even when
        // no length was announced or the announced one was too small. With 900 bytes held and a
        // limit of 1000, a chunk of 100 is taken and one of 101 ends the load.
        if (_data.size() + data.size() > _maximumBytes) return tooLarge();
        _data.insert(_data.end(), data.begin(), data.end());
    }
    Ref<CachedURLResponse> loadWillCache(Ref<CachedURLResponse> proposed) override { return proposed; }
    // A failure gives no data at all, even if part of the body had arrived, while a success with
    // an empty body gives an empty Data; callers can tell the two apart.
    void loadFinished(Error error) override {
        if (error)
            _done(_response, std::nullopt, std::move(error));
        else
            _done(_response, std::move(_data), {});
    }

private:
    // Ends the load from inside one of the loader's own calls. A cancelled loader makes no further
    // calls to its client, so loadFinished() does not follow and _done has to be called here. The
    // response is still handed over, which lets the caller see the status and fields of an answer
    // that was too long.
    void tooLarge() {
        // The cancel lets go of this client (its loader owns it): kept until this call returns.
        auto keep = shared_from_this();
        if (auto loader = _loader.lock()) loader->cancel();
        _data = Data();
        _done(_response, std::nullopt,
              makeURLError(NSURLErrorDataLengthExceedsMaximum, _response ? std::optional<URL>(_response->url()) : std::nullopt));
    }

    Done _done;
    const size_t _maximumBytes;
    std::weak_ptr<Loader> _loader;
    Ref<URLResponse> _response;
    Data _data;
};

}  // namespace

Ref<InputStream> URLConnectionDelegate::connectionNeedNewBodyStream(URLConnection*, const URLRequest& request) {
    return request.HTTPBodyStream() ? request.HTTPBodyStream()->copy() : nullptr;
}

// The connection's side of its load: forwards each step to the delegate.
struct URLConnection::Client final : LoadClient {
    // A plain pointer, because the connection owns this client and a Ref back would form a cycle.
    // During a load the connection is kept alive by the reference that start() gives the loader.
    URLConnection* connection;
    // Null for a delegate that is not an Object: nothing retains such a delegate, so its owner
    // must keep it alive until the last callback.
    Ref<Object> delegateHold;  // the delegate, while the load runs

    // The reference is moved out first, so the member is already empty when the delegate is
    // perhaps destroyed at the end of this scope. A second call, as when a cancel follows the
    // finish, then has nothing to drop.
    void release() {
        Ref<Object> hold = std::move(delegateHold);
    }
    void loadChallenge(Ref<URLAuthenticationChallenge> challenge) override {
        connection->_delegate->connectionWillSendRequestForAuthenticationChallenge(connection, challenge.get());
    }
    // The delegate's answer is passed on as it is: a request is followed, and none makes the
    // redirect response the final one.
    void loadRedirect(URLRequest proposed, Ref<HTTPURLResponse> response,
                      std::function<void(std::optional<URLRequest>)> reply) override {
        reply(connection->_delegate->connectionWillSendRequestRedirectResponse(connection, proposed, response.get()));
    }
    Ref<InputStream> loadNeedNewBodyStream(const URLRequest& request) override {
        return connection->_delegate->connectionNeedNewBodyStream(connection, request);
    }
    void loadBodySent(int64_t sent, int64_t total, int64_t expected) override {
        connection->_delegate->connectionDidSendBodyDataTotalBytesWrittenTotalBytesExpectedToWrite(connection, sent,
                                                                                                   total, expected);
    }
    void loadResponse(Ref<URLResponse> response) override {
        connection->_delegate->connectionDidReceiveResponse(connection, response.get());
    }
    void loadData(const Data& data) override { connection->_delegate->connectionDidReceiveData(connection, data); }
    Ref<CachedURLResponse> loadWillCache(Ref<CachedURLResponse> proposed) override {
        return connection->_delegate->connectionWillCacheResponse(connection, proposed.get());
    }
    void loadFinished(Error error) override {
        // The callback, or the delegate's destruction in release(), may drop the last outside
        // reference to the connection. That would destroy this client while it is still running,
        // so the connection is held until the function returns.
        Ref<URLConnection> keep(connection);
        if (error)
            connection->_delegate->connectionDidFailWithError(connection, error);
        else
            connection->_delegate->connectionDidFinishLoading(connection);
        // Comes after the callback, so that the delegate outlives the last call made to it.
        release();
    }
};

// The delegate is not retained here. It must not be null by the time of start(), which calls it
// directly.
URLConnection::URLConnection(const URLRequest& request, URLConnectionDelegate* delegate)
    : _original(request), _delegate(delegate), _client(std::make_unique<Client>()) {
    _client->connection = this;
}

// Defined here because destroying the unique_ptr needs the full definition of Client, which the
// header only declares.
URLConnection::~URLConnection() = default;

// The start waits until a Ref owns the object: start() takes further references to the connection,
// which must not be the first and last ones.
Ref<URLConnection> URLConnection::create(const URLRequest& request, URLConnectionDelegate* delegate, bool startImmediately) {
    auto c = Ref<URLConnection>::adopt(new URLConnection(request, delegate));
    if (startImmediately) c->start();
    return c;
}

// Ignored once started, since the loader already has its delivery by then, and for a null run
// loop, which leaves an earlier choice in place.
void URLConnection::scheduleInRunLoop(RunLoop* runLoop, std::string_view) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_started && runLoop) _delivery = Delivery::onRunLoop(Ref<RunLoop>(runLoop));
}

// Sets the flag, the delegate's hold and the loader under one lock, so that a cancel() from
// another thread sees either nothing started or a loader it can cancel. The loader itself is
// started after the lock is released.
void URLConnection::start() {
    std::shared_ptr<Loader> loader;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_started || _cancelled) return;
        _started = true;
        if (!_delivery) _delivery = Delivery::onRunLoop(Ref<RunLoop>(RunLoop::current()));
        // Held from the start, not from creation: a connection never started keeps nothing alive.
        _client->delegateHold = Ref<Object>(dynamic_cast<Object*>(_delegate));
        bool useStorage = _delegate->connectionShouldUseCredentialStorage(this);
        // The loader gets the client as a plain pointer, together with a reference to the
        // connection that owns it; the reference is what keeps the pointer valid during the load.
        _loader = loader = Loader::create(_original, connectionOptions(useStorage), _delivery, _client.get(),
                                          Ref<Object>(this));
    }
    loader->start();
}

// Setting the flag also stops a later start(), and it makes a second cancel return at once, so the
// release is posted a single time. The loader is cancelled before the delegate is let go, because
// a callback may still need the delegate.
void URLConnection::cancel() {
    std::shared_ptr<Loader> loader;
    std::shared_ptr<Delivery> delivery;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_cancelled) return;
        _cancelled = true;
        loader = _loader;
        delivery = _delivery;
    }
    if (loader) {
        loader->cancel();
        // The delegate is let go on its own thread, after any callback running there; also when that thread's
        // run loop ends without running the block, or the delegate would be kept for good.
        auto gone = netdetail::whenGone([self = Ref<URLConnection>(this)] { self->_client->release(); });
        // The block is empty on purpose: release() runs when `gone` is destroyed with it, whether
        // the block ran or was dropped. Moving it in leaves no copy here that could bring the
        // release onto the caller's thread.
        delivery->post([gone = std::move(gone)] {});
    } else {
        _client->release();
    }
}

// The original request until start() has made a loader. The loader is kept after the load ends, so
// the request a redirect led to can still be asked for then.
URLRequest URLConnection::currentRequest() const {
    std::shared_ptr<Loader> loader;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        loader = _loader;
    }
    return loader ? loader->currentRequest() : _original;
}

bool URLConnection::canHandleRequest(const URLRequest& request) {
    return request.url() && request.url()->isHTTP();
}

std::optional<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, Ref<URLResponse>* response,
                                                          Error* error) {
    // No size_t can exceed SIZE_MAX, so the check on received data never ends the load.
    return sendSynchronousRequest(request, response, error, SIZE_MAX);
}

std::optional<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, Ref<URLResponse>* response,
                                                          Error* error, size_t maximumBytes) {
    // Local to this call, so nobody else can reach it to cancel the request.
    RequestCancellation never;
    return sendSynchronousRequest(request, response, error, maximumBytes, never);
}

std::optional<Data> URLConnection::sendSynchronousRequest(const URLRequest& request, Ref<URLResponse>* response,
                                                          Error* error, size_t maximumBytes,
                                                          RequestCancellation& cancellation) {
    // Shared by this frame, the client's callback and the cancel handler. It is not a plain local
    // because the thread that reports the result may still be unlocking the mutex when the waiter
    // has already returned.
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        Ref<URLResponse> response;
        std::optional<Data> data;
        Error error;
    };
    auto state = std::make_shared<State>();
    auto client = std::make_shared<CollectingClient>([state](Ref<URLResponse> r, std::optional<Data> d, Error e) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->response = std::move(r);
        state->data = std::move(d);
        state->error = std::move(e);
        state->done = true;
        state->cv.notify_all();
    }, maximumBytes);
    // Not delivered on a run loop: the calling thread blocks below, and blocks posted to its own
    // loop would wait for a loop that is not turning.
    auto loader = Loader::create(request, connectionOptions(true), Delivery::inlined(), client);
    client->setLoader(loader);
    // A cancelled loader calls its client no more: the waiter is told here instead.
    const bool started = cancellation.begin([loader, state, url = request.url()] {
        loader->cancel();
        std::lock_guard<std::mutex> lock(state->mutex);
        // The load finished first, so its result stands and is not replaced by a cancellation
        // error.
        if (state->done) return;
        state->error = makeURLError(NSURLErrorCancelled, url);
        state->done = true;
        state->cv.notify_all();
    });
    // Cancelled before it began: the loader is never started, and the caller's response is left
    // untouched.
    if (!started) {
        setError(error, makeURLError(NSURLErrorCancelled, request.url()));
        return std::nullopt;
    }
    loader->start();
    std::unique_lock<std::mutex> lock(state->mutex);
    // The flag covers a result that arrives before the wait begins as well as wake-ups without a
    // cause.
    state->cv.wait(lock, [&] { return state->done; });
    cancellation.done();
    // Filled on failure too, for example with the response whose body passed the limit.
    if (response) *response = state->response;
    setError(error, state->error);
    // The move is written out because data is a member of the shared state, not a local, and would
    // otherwise be copied in full.
    return std::move(state->data);
}

}  // namespace base
