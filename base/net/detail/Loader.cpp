#include "base/net/detail/Loader.h"

#include <curl/curl.h>

#include <cerrno>
#include <utility>

#include "base/net/NetworkReachability.h"
#include "base/text/Log.h"
#include "base/text/StringUtils.h"
#include "base/thread/Block.h"

namespace base::netdetail {

namespace {

constexpr int kMaxRedirects = 16;
// The largest response body held for later (a redirect's or a 401's, in case it becomes the answer).
constexpr size_t kMaxHeldBody = 1u << 20;

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Where the field's Basic scheme ends, or npos when it offers none. A field may offer several schemes
// ("Bearer realm=\"api\", Basic realm=\"x\""): a scheme is a token that begins an item (the field, or what
// follows a comma outside quotes) with no "=" after it, which the schemes' parameters have.
size_t basicSchemeEnd(const std::string& field) {
    bool quoted = false, itemStart = true;
    for (size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (quoted) {
            if (c == '\\') ++i;
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
            itemStart = false;
        } else if (c == ',') {
            itemStart = true;
        } else if (c != ' ' && c != '\t' && itemStart) {
            itemStart = false;
            const size_t end = std::min(field.find_first_of(" \t,=", i), field.size());
            const bool parameter = end < field.size() && field[end] == '=';
            if (!parameter && equalsIgnoringCase(std::string_view(field).substr(i, end - i), "basic")) return end;
        }
    }
    return std::string::npos;
}

// The realm of a Basic challenge, or empty when the server asks for no Basic. The realm is one of the
// parameters that follow the scheme (name = token or quoted string, comma-separated); a token with no "="
// after it begins the next scheme, whose parameters are not Basic's.
std::optional<std::string> basicRealm(const std::string& field) {
    size_t i = basicSchemeEnd(field);
    if (i == std::string::npos) return std::nullopt;
    const auto skipSpace = [&] {
        while (i < field.size() && (field[i] == ' ' || field[i] == '\t')) ++i;
    };
    while (true) {
        while (i < field.size() && (field[i] == ' ' || field[i] == '\t' || field[i] == ',')) ++i;
        const size_t nameStart = i;
        i = std::min(field.find_first_of(" \t,=", i), field.size());
        const std::string_view name = std::string_view(field).substr(nameStart, i - nameStart);
        skipSpace();
        if (name.empty() || i >= field.size() || field[i] != '=') return std::string();  // the end, or the next scheme
        ++i;
        skipSpace();
        std::string value;
        if (i < field.size() && field[i] == '"') {
            for (++i; i < field.size() && field[i] != '"'; ++i) {
                if (field[i] == '\\' && i + 1 < field.size()) ++i;
                value.push_back(field[i]);
            }
            if (i < field.size()) ++i;  // the closing quote; one left open ends the field
        } else {
            const size_t valueStart = i;
            i = std::min(field.find_first_of(" \t,", i), field.size());
            value = field.substr(valueStart, i - valueStart);
        }
        if (equalsIgnoringCase(name, "realm")) return value;
    }
}

// Why a request cannot go out as asked: a header field (or the stored cookies sent with it) holding a line
// break or a NUL. Empty when it can.
std::string headerFieldFault(const HTTPHeaders& fields, const std::optional<std::string>& cookieHeader) {
    for (const auto& [name, value] : fields.fields()) {
        if (!HTTPHeaders::fitsOnLine(name)) return "A header field name of the request holds a line break or a NUL.";
        if (!HTTPHeaders::fitsOnLine(value)) return "The request's header field \"" + name + "\" holds a line break or a NUL.";
    }
    if (cookieHeader && !HTTPHeaders::fitsOnLine(*cookieHeader))
        return "A cookie sent with the request holds a line break or a NUL.";
    return {};
}

}  // namespace

struct TrustWait {
    std::mutex mutex;
    std::condition_variable cv;
    bool answered = false;
    bool abandoned = false;
    URLSessionAuthChallengeDisposition disposition = URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge;
    Ref<URLCredential> credential;
};

struct Loader::Sink final : TransferEvents {
    std::shared_ptr<Loader> loader;
    uint64_t generation;

    Sink(std::shared_ptr<Loader> l, uint64_t g) : loader(std::move(l)), generation(g) {}
    bool onServerTrust(Ref<ServerTrust> trust, TrustFailure* failure) override { return loader->serverTrust(trust, failure); }
    void onResponseHead(ResponseHead head) override { loader->onHead(std::move(head), generation); }
    void onData(const uint8_t* bytes, size_t length) override { loader->onData(bytes, length, generation); }
    void onBodySent(int64_t sent, int64_t total, int64_t expected) override {
        loader->toClient([=](LoadClient* c) { c->loadBodySent(sent, total, expected); });
    }
    void onComplete(TransferResult result) override { loader->onComplete(std::move(result), generation); }
};

std::shared_ptr<Loader> Loader::create(URLRequest request, LoadOptions options, std::shared_ptr<Delivery> delivery,
                                       LoadClient* client, Ref<Object> keepAlive) {
    return std::shared_ptr<Loader>(
        new Loader(std::move(request), std::move(options), std::move(delivery), client, std::move(keepAlive)));
}

std::shared_ptr<Loader> Loader::create(URLRequest request, LoadOptions options, std::shared_ptr<Delivery> delivery,
                                       std::shared_ptr<LoadClient> client) {
    auto loader = create(std::move(request), std::move(options), std::move(delivery), client.get(), nullptr);
    loader->_ownedClient = std::move(client);
    return loader;
}

Loader::Loader(URLRequest request, LoadOptions options, std::shared_ptr<Delivery> delivery, LoadClient* client,
               Ref<Object> keepAlive)
    : _options(std::move(options)),
      _delivery(std::move(delivery)),
      _client(client),
      _keepAlive(std::move(keepAlive)),
      _request(std::move(request)) {}

Loader::~Loader() = default;

URLRequest Loader::currentRequest() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _request;
}

std::shared_ptr<LoadClient> Loader::holdOwnedClient() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _ownedClient;
}

void Loader::toClient(std::function<void(LoadClient*)> call) {
    auto self = shared_from_this();
    _delivery->post([self, call = std::move(call)] {
        const auto hold = self->holdOwnedClient();
        if (self->_cancelled.load()) return;
        call(self->_client);
    });
}

void Loader::start() {
    URLRequest request = currentRequest();
    const auto& url = request.url();
    if (!url || !url->isValid() || !url->isAbsolute()) {
        finish(makeURLError(NSURLErrorBadURL, url));
        return;
    }
    if (!url->isHTTP() || url->host().empty()) {
        finish(makeURLError(NSURLErrorUnsupportedURL, url));
        return;
    }
    load(std::move(request));
}

void Loader::load(URLRequest request) {
    const auto& url = request.url();
    auto policy = request.cachePolicy();
    if (_options.cache && request.HTTPMethod() == "GET" &&
        policy != URLRequestCachePolicy::ReloadIgnoringLocalCacheData &&
        policy != URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData) {
        Ref<CachedURLResponse> cached = _options.cache->cachedResponseForRequest(request);
        bool anyAge = policy == URLRequestCachePolicy::ReturnCacheDataElseLoad ||
                      policy == URLRequestCachePolicy::ReturnCacheDataDontLoad;
        if (cached && (anyAge || (policy == URLRequestCachePolicy::UseProtocolCachePolicy && URLCache::isFresh(*cached)))) {
            deliverStored(cached->response(), cached->data());
            return;
        }
        if (policy == URLRequestCachePolicy::ReturnCacheDataDontLoad) {
            finish(makeURLError(NSURLErrorResourceUnavailable, url));
            return;
        }
        // A stale answer with validators is asked for again conditionally,
        // unless the caller made the request conditional itself.
        bool ownConditions = request.allHTTPHeaderFields().contains("If-None-Match") ||
                             request.allHTTPHeaderFields().contains("If-Modified-Since");
        if (cached && !ownConditions) {
            HTTPHeaders validators = URLCache::validators(*cached);
            if (!validators.empty()) {
                for (const auto& [name, value] : validators.fields()) request.setValue(value, name);
                std::lock_guard<std::mutex> lock(_mutex);
                _revalidating = cached;
            }
        }
    }
    startTransfer(request);
}

void Loader::startTransfer(const URLRequest& request) {
    if (_cancelled.load()) return;
    TransferOrder order;
    order.request = request;
    const bool plain = request.url() && request.url()->scheme() == "http";
    order.pool = plain && _options.plainPool ? _options.plainPool : _options.pool;
    if (_options.cookies && request.HTTPShouldHandleCookies() && request.url())
        order.cookieHeader = _options.cookies->cookieHeaderForURL(*request.url());
    // Every transfer (a redirect's and a retry's too) passes here: nothing goes out with a broken head.
    if (std::string fault = headerFieldFault(request.allHTTPHeaderFields(), order.cookieHeader); !fault.empty()) {
        checkedLog("base/net: request to %s not sent: %s", request.url() ? request.url()->host().c_str() : "",
                   fault.c_str());
        finish(makeURLError(NSURLErrorBadURL, request.url(), fault));
        return;
    }
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_credential) order.basicAuth = std::make_pair(_credential->user(), _credential->password());
        generation = ++_generation;
    }
    _mode = Mode::Deliver;
    _response.reset();
    _held = Data();
    _cacheBody.clear();
    _caching = false;
    auto id = CurlEngine::shared().start(std::move(order), std::make_shared<Sink>(shared_from_this(), generation));
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _transfer = id;
    }
    // A cancel from another thread since the check above found no transfer to stop: this one is stopped
    // here, or it would run on (an endless body for good, holding its host's place) with nobody listening.
    if (_cancelled.load()) CurlEngine::shared().cancel(id);
}

void Loader::cancel() {
    if (_cancelled.exchange(true)) return;
    std::optional<CurlEngine::TransferId> transfer;
    std::shared_ptr<TrustWait> wait;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        transfer = _transfer;
        wait = _trustWait;
    }
    if (transfer) CurlEngine::shared().cancel(*transfer);
    if (wait) {
        std::lock_guard<std::mutex> lock(wait->mutex);
        wait->abandoned = true;
        wait->cv.notify_all();
    }
    // The client is let go on its own context, never in the middle of one of its callbacks; also when that context
    // ends without running the block, or the owner, which holds this loader, would be kept by it for good.
    _delivery->post([gone = whenGone([self = shared_from_this()] { self->letGoOfClient(); })] {});
}

void Loader::finish(Error error) {
    auto self = shared_from_this();
    _delivery->post([self, gone = whenGone([self] { self->letGoOfClient(); }), error = std::move(error)] {
        std::shared_ptr<LoadClient> owned;
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            if (self->_finished) return;
            self->_finished = true;
            owned = self->_ownedClient;  // held through the last call, as holdOwnedClient() does
        }
        if (!self->_cancelled.load()) self->_client->loadFinished(error);
        self->letGoOfClient();
    });
}

void Loader::letGoOfClient() {
    Ref<Object> keep;
    std::shared_ptr<LoadClient> owned;
    std::lock_guard<std::mutex> lock(_mutex);
    keep = std::move(_keepAlive);
    owned = std::move(_ownedClient);
}

void Loader::postResponse(Ref<URLResponse> response) {
    toClient([response](LoadClient* c) { c->loadResponse(response); });
    if (_options.responsePosted) _options.responsePosted();
}

void Loader::deliverStored(Ref<URLResponse> response, Data body) {
    postResponse(response);
    if (!body.empty()) toClient([body = std::move(body)](LoadClient* c) { c->loadData(body); });
    finish({});
}

bool Loader::serverTrust(const Ref<ServerTrust>& trust, TrustFailure* failure) {
    if (_cancelled.load()) return false;
    URLRequest request = currentRequest();
    const URL& url = *request.url();
    auto wait = std::make_shared<TrustWait>();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _trustWait = wait;
    }
    // A cancel since the check above found no wait to abandon; the question might then go unanswered for the
    // whole time-out (for good, when it has none), holding the network thread.
    if (_cancelled.load()) {
        std::lock_guard<std::mutex> lock(_mutex);
        _trustWait.reset();
        return false;
    }
    URLProtectionSpace space{url.host(), url.effectivePort(), url.scheme(), "", URLAuthenticationMethodServerTrust, trust};
    auto challenge = make<URLAuthenticationChallenge>(
        space, nullptr, 0, nullptr, [wait](URLSessionAuthChallengeDisposition d, Ref<URLCredential> credential) {
            std::lock_guard<std::mutex> lock(wait->mutex);
            wait->answered = true;
            wait->disposition = d;
            wait->credential = std::move(credential);
            wait->cv.notify_all();
        });
    toClient([challenge](LoadClient* c) { c->loadChallenge(challenge); });
    challenge.reset();  // the client holds it now; forgetting it answers cancel

    double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
    // A deadline, not a wait of `timeout` seconds: an infinite or huge time-out would overflow the clock's
    // count into one already past and refuse the peer before the owner could answer.
    const TimePoint deadline = timeAfter(timeout);
    const auto decided = [&] { return wait->answered || wait->abandoned; };
    std::unique_lock<std::mutex> lock(wait->mutex);
    bool answered = true;
    if (deadline == TimePoint::max())
        wait->cv.wait(lock, decided);
    else
        answered = wait->cv.wait_until(lock, deadline, decided);
    bool abandoned = wait->abandoned;
    auto disposition = wait->disposition;
    Ref<URLCredential> credential = wait->credential;
    lock.unlock();
    {
        std::lock_guard<std::mutex> l(_mutex);
        _trustWait.reset();
    }
    if (!answered || abandoned) return false;
    switch (disposition) {
    case URLSessionAuthChallengeDisposition::UseCredential:
        if (credential && credential->serverTrust()) return true;
        [[fallthrough]];
    case URLSessionAuthChallengeDisposition::PerformDefaultHandling:
    case URLSessionAuthChallengeDisposition::RejectProtectionSpace: {
        trust->setPolicy(TrustPolicy::ssl(url.host()));
        if (trust->isTrusted()) return true;
        *failure = trust->lastFailure();
        return false;
    }
    case URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge: {
        std::lock_guard<std::mutex> l(_mutex);
        _challengeCancelled = true;
        return false;
    }
    }
    return false;
}

void Loader::onHead(ResponseHead head, uint64_t generation) {
    URLRequest request;
    Ref<CachedURLResponse> revalidating;
    Ref<URLCredential> tried;
    std::optional<URLProtectionSpace> triedSpace;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (generation != _generation) return;
        request = _request;
        revalidating = _revalidating;
        tried = _credential;
        triedSpace = std::exchange(_untriedCredentialSpace, std::nullopt);
    }
    const URL& url = *request.url();
    if (_options.cookies && request.HTTPShouldHandleCookies() && !head.setCookies.empty())
        _options.cookies->setCookiesFromHeaders(head.setCookies, url);
    _response = make<HTTPURLResponse>(url, head.status, head.version, std::move(head.headers));
    // A change made to the resource leaves what is stored for it stale: dropped before anyone hears of the answer.
    if (_options.cache)
        for (const URL& stale : URLCache::invalidatedBy(request, *_response))
            _options.cache->removeCachedResponseForRequest(URLRequest(stale));
    int status = _response->statusCode();
    if (triedSpace && status != 401) URLCredentialStorage::shared().setDefaultCredential(tried, *triedSpace);
    if (isRedirect(status) && _response->valueForHTTPHeaderField("Location")) {
        _mode = Mode::Redirect;
    } else if (status == 401 && _response->valueForHTTPHeaderField("WWW-Authenticate")) {
        _mode = Mode::Auth;
    } else if (status == 304 && revalidating) {
        _mode = Mode::NotModified;
    } else {
        _mode = Mode::Deliver;
        _caching = _options.cache && URLCache::isStorable(request, *_response);
        postResponse(Ref<URLResponse>(_response.get()));
    }
}

void Loader::onData(const uint8_t* bytes, size_t length, uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (generation != _generation) return;
    }
    switch (_mode) {
    case Mode::Redirect:
    case Mode::Auth:
        // Past the bound the body is let go whole: kept in part, it would be a wrong answer.
        if (_held && _held->size() + length <= kMaxHeldBody)
            _held->insert(_held->end(), bytes, bytes + length);
        else
            _held.reset();
        return;
    case Mode::NotModified:
        return;
    case Mode::Deliver:
        break;
    }
    Data chunk(bytes, bytes + length);
    if (_caching) {
        if (_cacheBody.size() + length > _options.cache->memoryCapacity() &&
            _cacheBody.size() + length > _options.cache->diskCapacity()) {
            _caching = false;  // too big for either store
            _cacheBody.clear();
        } else {
            _cacheBody.insert(_cacheBody.end(), bytes, bytes + length);
        }
    }
    toClient([chunk = std::move(chunk)](LoadClient* c) { c->loadData(chunk); });
}

void Loader::onComplete(TransferResult result, uint64_t generation) {
    std::optional<URL> url;
    bool challengeCancelled;
    Ref<CachedURLResponse> revalidating;
    URLRequest request;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (generation != _generation) return;
        _transfer.reset();
        url = _request.url();
        request = _request;
        challengeCancelled = _challengeCancelled;
        revalidating = _revalidating;
    }
    if (result.curlCode != CURLE_OK) {
        if (challengeCancelled && result.trustRejected)
            finish(makeURLError(_options.cancelledChallengeCode, url));
        else
            finish(errorForTransfer(result, url));
        return;
    }
    Ref<HTTPURLResponse> response = std::move(_response);
    std::optional<Data> held = std::move(_held);
    switch (_mode) {
    case Mode::Redirect: {
        auto self = shared_from_this();
        _delivery->post([self, response, held = std::move(held)]() mutable {
            const auto hold = self->holdOwnedClient();
            if (!self->_cancelled.load()) self->handleRedirect(response, std::move(held));
        });
        return;
    }
    case Mode::Auth: {
        auto self = shared_from_this();
        _delivery->post([self, response, held = std::move(held)]() mutable {
            const auto hold = self->holdOwnedClient();
            if (!self->_cancelled.load()) self->handleAuth(response, std::move(held));
        });
        return;
    }
    case Mode::NotModified: {
        // The stored answer, made current by the 304, is what the client gets and what the cache keeps
        // (stored on the client's side, as a loaded answer is, before the client hears of it).
        Ref<CachedURLResponse> current = URLCache::refreshed(*revalidating, *response);
        if (URLCache::isStorable(request, *current->response()))
            toClient([current, cache = _options.cache, request](LoadClient*) { cache->storeCachedResponse(current, request); });
        deliverStored(current->response(), current->data());
        return;
    }
    case Mode::Deliver:
        break;
    }
    if (_caching) {
        // Kept under the request that this is the answer to: after a redirect, the redirected one. The first
        // request's URL names another resource (a 303 after a POST), or one whose redirect may change.
        auto proposed = make<CachedURLResponse>(Ref<URLResponse>(response.get()), std::move(_cacheBody));
        Ref<URLCache> cache = _options.cache;
        toClient([proposed, cache, request](LoadClient* c) {
            if (Ref<CachedURLResponse> chosen = c->loadWillCache(proposed)) cache->storeCachedResponse(chosen, request);
        });
    }
    _caching = false;
    finish({});
}

void Loader::handleRedirect(Ref<HTTPURLResponse> response, std::optional<Data> body) {
    URLRequest next;
    bool tooMany;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        tooMany = ++_redirects > kMaxRedirects;
        next = _request;
    }
    if (tooMany) {
        finish(makeURLError(NSURLErrorHTTPTooManyRedirects, next.url()));
        return;
    }
    const URL& from = *next.url();
    auto location = URL::fromString(*response->valueForHTTPHeaderField("Location"), from);
    if (!location || !location->isHTTP()) {
        // A redirect we cannot follow is the answer itself.
        answerWithHeld(response, std::move(body));
        return;
    }
    int status = response->statusCode();
    // The body went out with the request redirected, and nothing can send it again.
    bool bodyLost = false;
    if (status == 303 || ((status == 301 || status == 302) && next.HTTPMethod() == "POST")) {
        if (next.HTTPMethod() != "HEAD") next.setHTTPMethod("GET");
        next.setHTTPBody(std::nullopt);
        next.setHTTPBodyStream(nullptr);
        next.setValue(std::nullopt, "Content-Type");
        next.setValue(std::nullopt, "Content-Length");
    } else if (next.HTTPBodyStream()) {
        Ref<InputStream> fresh = _client->loadNeedNewBodyStream(next);
        bodyLost = !fresh;
        next.setHTTPBodyStream(std::move(fresh));
    }
    // Credentials for one server are never sent on to another.
    if (!from.hasSameOrigin(*location)) next.setValue(std::nullopt, "Authorization");
    next.setURL(*location);
    next.setValue(std::nullopt, "If-None-Match");
    next.setValue(std::nullopt, "If-Modified-Since");

    auto self = shared_from_this();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    const std::string method = next.HTTPMethod();
    _client->loadRedirect(next, response, [self, response, body, answered, bodyLost,
                                           method](std::optional<URLRequest> chosen) mutable {
        if (answered->exchange(true) || self->_cancelled.load()) return;
        if (!chosen) {
            self->answerWithHeld(response, std::move(body));
            return;
        }
        // Followed without its body, the request would reach the new address as one that has none.
        if (bodyLost && !chosen->HTTPBodyStream() && !chosen->HTTPBody() && chosen->HTTPMethod() == method) {
            self->finish(makeURLError(NSURLErrorRequestBodyStreamExhausted, chosen->url()));
            return;
        }
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            bool crossOrigin = !chosen->url() || !chosen->url()->hasSameOrigin(response->url());
            self->_request = *chosen;
            self->_revalidating.reset();
            if (crossOrigin) self->_credential.reset();
        }
        if (!chosen->url() || !chosen->url()->isHTTP()) {
            self->finish(makeURLError(NSURLErrorUnsupportedURL, chosen->url()));
            return;
        }
        // The redirected request is answered from the cache as any other, since its answer is kept under it.
        self->load(*chosen);
    });
}

void Loader::handleAuth(Ref<HTTPURLResponse> response, std::optional<Data> body) {
    auto realm = basicRealm(*response->valueForHTTPHeaderField("WWW-Authenticate"));
    if (!realm) {
        // Only Basic is spoken here; any other scheme leaves the 401 as the answer.
        answerWithHeld(response, std::move(body));
        return;
    }
    URLRequest request = currentRequest();
    const URL& url = *request.url();
    URLProtectionSpace space{url.host(), url.effectivePort(), url.scheme(), *realm, URLAuthenticationMethodHTTPBasic, nullptr};
    Ref<URLCredential> proposed;
    if (_options.useCredentialStorage) proposed = URLCredentialStorage::shared().defaultCredential(space);
    if (!proposed && url.user())
        proposed = URLCredential::withUser(percentDecode(*url.user()).value_or(""),
                                           percentDecode(url.password().value_or("")).value_or(""),
                                           URLCredentialPersistence::None);
    int failures;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        failures = _authFailures;
    }
    auto self = shared_from_this();
    auto challenge = make<URLAuthenticationChallenge>(
        space, proposed, failures, response,
        [self, response, body, space, proposed](URLSessionAuthChallengeDisposition d, Ref<URLCredential> credential) {
            if (d == URLSessionAuthChallengeDisposition::PerformDefaultHandling ||
                d == URLSessionAuthChallengeDisposition::RejectProtectionSpace) {
                int failed;
                {
                    std::lock_guard<std::mutex> lock(self->_mutex);
                    failed = self->_authFailures;
                }
                // The default answer tries a known credential once.
                d = URLSessionAuthChallengeDisposition::UseCredential;
                credential = failed == 0 ? proposed : nullptr;
            }
            self->authAnswered(d, credential, response, body, space);
        });
    _client->loadChallenge(challenge);
}

void Loader::authAnswered(URLSessionAuthChallengeDisposition d, Ref<URLCredential> credential,
                          Ref<HTTPURLResponse> response, std::optional<Data> body,
                          std::optional<URLProtectionSpace> space) {
    if (_cancelled.load()) return;
    if (d == URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge) {
        finish(makeURLError(NSURLErrorUserCancelledAuthentication, currentRequest().url()));
        return;
    }
    if (!credential || credential->user().empty()) {
        answerWithHeld(response, std::move(body));
        return;
    }
    URLRequest request;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        ++_authFailures;
        _credential = credential;
        // Stored only once the server takes it: a wrong one would stand in for the right one next time.
        if (_options.useCredentialStorage) _untriedCredentialSpace = space;
        request = _request;
    }
    if (request.HTTPBodyStream()) {
        // Sent again without its body, the request would be a different one, answered as if it were this.
        Ref<InputStream> fresh = _client->loadNeedNewBodyStream(request);
        if (!fresh) {
            finish(makeURLError(NSURLErrorRequestBodyStreamExhausted, request.url()));
            return;
        }
        request.setHTTPBodyStream(std::move(fresh));
    }
    startTransfer(request);
}

void Loader::answerWithHeld(Ref<HTTPURLResponse> response, std::optional<Data> body) {
    if (!body) {
        finish(makeURLError(NSURLErrorDataLengthExceedsMaximum, response->url(),
                            "The body of the answer was too large to be held while it was not yet the answer."));
        return;
    }
    deliverStored(response, std::move(*body));
}

namespace {

// Whether no network is up to reach the URL's host: then a failed name lookup says nothing about the host.
bool isOffline(const std::optional<URL>& url) {
    ReachabilityTarget target;
    target.host = url ? url->host() : std::string();
    const auto flags = ReachabilityMonitor::current()->flagsFor(target);
    return flags && !(*flags & NetworkReachabilityFlagsReachable);
}

}  // namespace

Error errorForTransfer(const TransferResult& r, const std::optional<URL>& url) {
    if (r.trustRejected) {
        switch (r.trustFailure) {
        case TrustFailure::Expired: return makeURLError(NSURLErrorServerCertificateHasBadDate, url);
        case TrustFailure::NotYetValid: return makeURLError(NSURLErrorServerCertificateNotYetValid, url);
        default: return makeURLError(NSURLErrorServerCertificateUntrusted, url);
        }
    }
    if (r.timedOut) return makeURLError(NSURLErrorTimedOut, url);
    if (r.bodyStreamFailed) return makeURLError(NSURLErrorRequestBodyStreamExhausted, url);
    switch (static_cast<CURLcode>(r.curlCode)) {
    case CURLE_OPERATION_TIMEDOUT: return makeURLError(NSURLErrorTimedOut, url);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        // Offline every lookup fails: that is not connected, which callers may try again (the web images
        // refuse a host that cannot be found until the game restarts). A proxy is a host the load needs too.
        if (isOffline(url)) return makeURLError(NSURLErrorNotConnectedToInternet, url);
        return makeURLError(NSURLErrorCannotFindHost, url,
                            r.curlCode == CURLE_COULDNT_RESOLVE_PROXY
                                ? "The proxy server with the specified hostname could not be found."
                                : std::string());
    case CURLE_COULDNT_CONNECT:
        if (r.osErrno == ENETUNREACH || r.osErrno == EHOSTUNREACH) return makeURLError(NSURLErrorNotConnectedToInternet, url);
        return makeURLError(NSURLErrorCannotConnectToHost, url);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
        return makeURLError(NSURLErrorSecureConnectionFailed, url);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return makeURLError(NSURLErrorNetworkConnectionLost, url);
    case CURLE_WEIRD_SERVER_REPLY:
        return makeURLError(NSURLErrorBadServerResponse, url);
    case CURLE_BAD_CONTENT_ENCODING:
        return makeURLError(NSURLErrorCannotDecodeContentData, url);
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Only http and https reach a transfer, so for them this is an answer that is no HTTP (no status line).
        return makeURLError(url && url->isHTTP() ? NSURLErrorBadServerResponse : NSURLErrorUnsupportedURL, url);
    case CURLE_URL_MALFORMAT:
        return makeURLError(NSURLErrorBadURL, url);
    default:
        return makeURLError(NSURLErrorUnknown, url, r.message.empty() ? std::string() : r.message);
    }
}

}  // namespace base::netdetail
