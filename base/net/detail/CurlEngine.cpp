#include "base/net/detail/CurlEngine.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <openssl/x509_vfy.h>
#include <zlib.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/thread/ThreadHook.h"

namespace base::netdetail {

namespace {

using Clock = std::chrono::steady_clock;

// Calls from the network thread into the owners of transfers, under way now. An owner may wait there
// for another thread, the one running the exit handlers included, so that handler waits for such a
// call only briefly; it waits longer for work inside curl and the TLS library.
std::atomic<int> gCallsOut{0};

// Counts one call into a transfer's owner while it lasts.
struct CallingOut {
    CallingOut() { gCallsOut.fetch_add(1); }
    ~CallingOut() { gCallsOut.fetch_sub(1); }
    CallingOut(const CallingOut&) = delete;
    CallingOut& operator=(const CallingOut&) = delete;
};

// Decodes a gzip or deflate body as it arrives. libcurl's own decoder delivers a compressed body
// cut short as if it were whole; this one knows whether the stream reached its end. A gzip body may
// be several members one after another (each with its own header and trailer), and all of them are
// the body; bytes after the last stream that do not begin another gzip member are ignored, as gzip
// readers do.
class BodyDecoder {
public:
    // "gzip"/"x-gzip"/"deflate" (one coding); null for anything else, which passes through as sent.
    static std::unique_ptr<BodyDecoder> forCoding(std::string_view coding) {
        const std::string c = trimLower(coding);
        if (c != "gzip" && c != "x-gzip" && c != "deflate") return nullptr;
        auto decoder = std::unique_ptr<BodyDecoder>(new BodyDecoder());
        // 15 + 32 reads a gzip or zlib header, whichever comes; "deflate" sent raw is retried below.
        if (inflateInit2(&decoder->_z, 15 + 32) != Z_OK) return nullptr;
        decoder->_started = true;
        decoder->_mayBeRaw = c == "deflate";
        decoder->_membersMayFollow = c != "deflate";
        return decoder;
    }
    ~BodyDecoder() {
        if (_started) inflateEnd(&_z);
    }

    // Hands decoded bytes to out; false when the bytes are not the coding they claim.
    template <class Out>
    bool feed(const uint8_t* bytes, size_t length, Out&& out) {
        const bool first = !_received;
        if (length > 0) _received = true;
        while (length > 0) {
            if (_ended) {
                if (!nextMemberBegins(bytes, length)) return true;
                // The two magic bytes are the next member's first: inflate them before the rest.
                static constexpr uint8_t kMagic[2] = {0x1f, 0x8b};
                if (!inflateSome(kMagic, sizeof kMagic, false, out)) return false;
            }
            if (!inflateSome(bytes, length, first, out)) return false;
            bytes += length - _z.avail_in;
            length = _z.avail_in;
            if (!_ended) break;  // all taken, or inflate wants more input than there is
        }
        _mayBeRaw = false;
        return true;
    }

    // A body that began must have reached the end of its stream.
    bool complete() const { return _ended || !_received; }

private:
    BodyDecoder() = default;
    static std::string trimLower(std::string_view s) {
        std::string out;
        for (char c : s) {
            if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return out;
    }

    // Inflates the stream under way from these bytes until they run out or the stream ends (then
    // _z.avail_in is what follows it); false on bytes that are not the coding.
    template <class Out>
    bool inflateSome(const uint8_t* bytes, size_t length, bool first, Out& out) {
        _z.next_in = const_cast<Bytef*>(bytes);
        _z.avail_in = static_cast<uInt>(length);
        uint8_t buffer[16384];
        while (_z.avail_in > 0 && !_ended) {
            _z.next_out = buffer;
            _z.avail_out = sizeof buffer;
            int status = inflate(&_z, Z_NO_FLUSH);
            if (status == Z_DATA_ERROR && _mayBeRaw && first && _z.total_out == 0) {
                // Some servers send "deflate" without its zlib header: start again as raw deflate.
                _mayBeRaw = false;
                inflateEnd(&_z);
                _started = inflateInit2(&_z, -15) == Z_OK;
                if (!_started) return false;
                _z.next_in = const_cast<Bytef*>(bytes);
                _z.avail_in = static_cast<uInt>(length);
                continue;
            }
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
            const size_t produced = sizeof buffer - _z.avail_out;
            if (produced > 0) out(buffer, produced);
            if (status == Z_STREAM_END) _ended = true;
            if (status == Z_BUF_ERROR && produced == 0) break;
        }
        return true;
    }

    // After a gzip member ended: reads the bytes that follow it until they show whether another member
    // begins (its two magic bytes, which may come in separate pieces), and then starts it. Consumes the
    // first magic byte it keeps, and all the bytes once they are not a member.
    bool nextMemberBegins(const uint8_t*& bytes, size_t& length) {
        if (!_membersMayFollow) {
            length = 0;
            return false;
        }
        if (!_sawFirstMagicByte) {
            if (bytes[0] != 0x1f) return trailingBytes(length);
            _sawFirstMagicByte = true;
            ++bytes;
            if (--length == 0) return false;
        }
        if (bytes[0] != 0x8b) return trailingBytes(length);
        ++bytes;
        --length;
        _sawFirstMagicByte = false;
        inflateReset(&_z);
        _ended = false;
        return true;
    }
    bool trailingBytes(size_t& length) {
        _membersMayFollow = false;
        length = 0;
        return false;
    }

    z_stream _z{};
    bool _started = false, _mayBeRaw = false, _received = false, _ended = false;
    bool _membersMayFollow = false, _sawFirstMagicByte = false;
};

struct Transfer {
    CurlEngine::TransferId id = 0;
    TransferOrder order;
    std::string hostKey;   // scheme://host:port, what a pool's per-host limit counts
    bool counted = false;  // started, and counted in its pool's running transfers
    std::shared_ptr<TransferEvents> events;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::shared_ptr<const Data> body;
    Ref<InputStream> stream;
    bool streamFailed = false;
    ResponseHead head;
    std::unique_ptr<BodyDecoder> decoder;
    bool decodeFailed = false;
    bool conflictingLength = false;
    size_t headBytes = 0, headLines = 0;  // of the response head being read
    std::string lastFieldName;  // of the head's latest field line, which a folded line continues
    bool headTooLarge = false;
    bool inHead = false;
    bool headDelivered = false;
    bool trustRejected = false;
    TrustFailure trustFailure = TrustFailure::None;
    int64_t uploadReported = 0;
    curl_off_t lastDown = 0, lastUp = 0;
    Clock::time_point lastActivity = Clock::now();
    double timeout = 60;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
        if (headers) curl_slist_free_all(headers);
        if (stream) stream->close();
    }
    void touch() { lastActivity = Clock::now(); }
};

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return std::string(s);
}

// Content-Length fields (and comma-separated values within one) must all give the same number.
bool lengthsAgree(const std::optional<std::string>& earlier, std::string_view value) {
    std::string all = earlier ? *earlier + "," + std::string(value) : std::string(value);
    std::string seen;
    size_t start = 0;
    while (start <= all.size()) {
        size_t comma = all.find(',', start);
        if (comma == std::string::npos) comma = all.size();
        const std::string one = trim(std::string_view(all).substr(start, comma - start));
        if (seen.empty()) seen = one;
        else if (one != seen) return false;
        start = comma + 1;
    }
    return true;
}

// How long a streamed body is: the stream's own length, else the request's Content-Length, else -1 (sent
// chunked). Sent chunked, a body under a Content-Length of its sender's would go out framed twice, a request
// servers refuse.
int64_t streamBodyLength(const URLRequest& request, const InputStream& stream) {
    if (const int64_t known = stream.length(); known >= 0) return known;
    const std::string declared = trim(request.valueForHTTPHeaderField("Content-Length").value_or(""));
    int64_t length = -1;
    const auto [end, error] = std::from_chars(declared.data(), declared.data() + declared.size(), length);
    return error == std::errc() && end == declared.data() + declared.size() && length >= 0 ? length : -1;
}

// The largest response head taken in (browsers and servers take less).
constexpr size_t kMaximumHeadBytes = size_t(256) << 10;
constexpr size_t kMaximumHeadLines = 1000;

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    t->touch();
    std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        t->head = ResponseHead();
        t->inHead = true;
        t->headBytes = 0;
        t->headLines = 0;
        t->lastFieldName.clear();
        size_t space = line.find(' ');
        t->head.version = std::string(line.substr(5, space == std::string_view::npos ? 0 : space - 5));
        if (space != std::string_view::npos) t->head.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        return length;
    }
    if (!t->inHead) return length;
    // A head without end would grow the response (and its field look-ups) for as long as the server sends.
    t->headBytes += length;
    if (t->headBytes > kMaximumHeadBytes || ++t->headLines > kMaximumHeadLines) {
        t->headTooLarge = true;
        return 0;
    }
    std::string text = trim(line);
    // Only a bare line break ends the head; a line of blanks is a folded line with no text.
    const bool folded = line[0] == ' ' || line[0] == '\t';
    if (text.empty() && !folded) {
        t->inHead = false;
        // Interim answers (100 Continue) are not the response.
        if (t->head.status >= 100 && t->head.status < 200 && t->head.status != 101) return length;
        t->headDelivered = true;
        t->decoder.reset();
        if (auto coding = t->head.headers.value("Content-Encoding")) t->decoder = BodyDecoder::forCoding(*coding);
        {
            CallingOut out;
            t->events->onResponseHead(std::move(t->head));
        }
        t->head = ResponseHead();
        return length;
    }
    if (folded && text.empty()) return length;
    if (folded && !t->lastFieldName.empty()) {
        // A folded continuation of the previous field line. A repeated name joined that line to its
        // name's first field, which is not the last one kept; the line's text ends that field's value.
        const std::string& name = t->lastFieldName;
        t->head.headers.set(name, t->head.headers.value(name).value_or("") + " " + text);
        if (HTTPHeaders::namesEqual(name, "Set-Cookie") && !t->head.setCookies.empty())
            t->head.setCookies.back() += " " + text;
        return length;
    }
    size_t colon = text.find(':');
    if (colon == std::string::npos) return length;
    std::string name = trim(std::string_view(text).substr(0, colon));
    std::string value = trim(std::string_view(text).substr(colon + 1));
    if (HTTPHeaders::namesEqual(name, "Set-Cookie")) t->head.setCookies.push_back(value);
    if (HTTPHeaders::namesEqual(name, "Content-Length") && !lengthsAgree(t->head.headers.value("Content-Length"), value)) {
        // Two lengths that differ leave the body's end unknown: the reply is unusable.
        t->conflictingLength = true;
        return 0;
    }
    t->head.headers.add(name, value);
    t->lastFieldName = name;
    return length;
}

size_t onWrite(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t length = size * count;
    t->touch();
    if (!t->headDelivered) return length;  // a body without a head: nothing to tell
    if (t->decoder) {
        const bool ok = t->decoder->feed(reinterpret_cast<const uint8_t*>(data), length,
                                         [t](const uint8_t* bytes, size_t n) {
                                             CallingOut out;
                                             t->events->onData(bytes, n);
                                         });
        if (!ok) {
            t->decodeFailed = true;
            return 0;
        }
        return length;
    }
    CallingOut out;
    t->events->onData(reinterpret_cast<const uint8_t*>(data), length);
    return length;
}

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    t->touch();
    ssize_t n;
    {
        CallingOut out;
        n = t->stream->read(reinterpret_cast<uint8_t*>(buffer), size * count);
    }
    if (n < 0) {
        t->streamFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return static_cast<size_t>(n);
}

int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* t = static_cast<Transfer*>(user);
    if (dlnow != t->lastDown || ulnow != t->lastUp) t->touch();
    t->lastDown = dlnow;
    t->lastUp = ulnow;
    if (ulnow > t->uploadReported) {
        int64_t expected = ultotal > 0 ? ultotal : -1;
        if (t->body) expected = static_cast<int64_t>(t->body->size());
        else if (t->stream) expected = t->stream->length();
        CallingOut out;
        t->events->onBodySent(ulnow - t->uploadReported, ulnow, expected);
        t->uploadReported = ulnow;
    }
    return 0;
}

// Replaces the whole chain verification of a TLS connection: the transfer's
// owner judges the peer before a single request byte is sent.
int onVerify(X509_STORE_CTX* ctx, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    std::vector<Certificate> chain;
    if (X509* leaf = X509_STORE_CTX_get0_cert(ctx)) chain.push_back(Certificate::fromNative(leaf));
    if (STACK_OF(X509)* rest = X509_STORE_CTX_get0_untrusted(ctx)) {
        for (int i = 0; i < sk_X509_num(rest); ++i) {
            X509* x = sk_X509_value(rest, i);
            if (chain.empty() || X509_cmp(x, chain[0].native()) != 0) chain.push_back(Certificate::fromNative(x));
        }
    }
    const URL& url = *t->order.request.url();
    Ref<ServerTrust> trust = ServerTrust::create(std::move(chain), TrustPolicy::ssl(url.host()));
    TrustFailure failure = TrustFailure::None;
    bool ok = false;
    try {
        CallingOut out;
        ok = t->events->onServerTrust(trust, &failure);
    } catch (...) {
        ok = false;
    }
    t->touch();
    if (!ok) {
        t->trustRejected = true;
        t->trustFailure = failure;
        X509_STORE_CTX_set_error(ctx, X509_V_ERR_APPLICATION_VERIFICATION);
        return 0;
    }
    X509_STORE_CTX_set_error(ctx, X509_V_OK);
    return 1;
}

CURLcode onSSLContext(CURL*, void* sslctx, void* user) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), onVerify, user);
    return CURLE_OK;
}

}  // namespace

struct PoolState {
    // The connections (and resolved names), made on first use and closed
    // when the pool has gone idle. No transfer's handle is attached to it
    // while none runs, so it can go on any thread with the pool.
    CURLSH* share = nullptr;
    int running = 0;
    std::map<std::string, int> runningPerHost;
    Clock::time_point lastUsed = Clock::now();

    ~PoolState() { close(); }
    CURLSH* open() {
        if (!share) {
            share = curl_share_init();
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
            curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
        return share;
    }
    // Closes every connection of the pool.
    void close() {
        if (share) curl_share_cleanup(share);
        share = nullptr;
    }
};

ConnectionPool::ConnectionPool(int maxPerHost, double idleTimeout)
    : _maxPerHost(maxPerHost), _idleTimeout(idleTimeout), _state(std::make_unique<PoolState>()) {}

ConnectionPool::~ConnectionPool() = default;

const std::shared_ptr<ConnectionPool>& ConnectionPool::sharedPlain() {
    // Never destroyed: the network thread may still use it while the process exits.
    static const auto* pool = new std::shared_ptr<ConnectionPool>(std::make_shared<ConnectionPool>(6));
    return *pool;
}

struct CurlEngine::Impl {
    CURLM* multi = nullptr;
    std::thread thread;
    std::thread::id threadId;
    // Wakes the network thread out of its poll: an eventfd written only when no earlier write is
    // still unread, so a start or cancel while a wake-up is pending costs no system call.
    int wakeFd = -1;
    std::atomic<bool> wakePending{false};

    // Set by the exit handler: the network thread stops touching curl and TLS state and says so.
    std::atomic<bool> exiting{false};
    std::mutex parkMutex;
    std::condition_variable parkedChanged;
    bool parked = false;  // guarded by parkMutex

    std::mutex mutex;
    // Guarded by mutex:
    std::deque<std::unique_ptr<Transfer>> toStart;
    std::vector<TransferId> toCancel;
    TransferId nextId = 1;

    // Network thread only:
    std::map<TransferId, std::unique_ptr<Transfer>> running;
    // Held back by their pool's per-host limit, in the order started.
    std::deque<std::unique_ptr<Transfer>> waiting;
    // Handles of ended transfers, reset, for the next ones.
    std::vector<CURL*> spareHandles;
    // Pools that may hold open connections, for closing them when idle.
    std::vector<std::weak_ptr<ConnectionPool>> openPools;

    void run();
    // Any thread: the network thread takes what was queued before this in its next turn.
    void wake();
    // Network thread: waits for traffic, a wake-up or waitMs, whichever comes first.
    void poll(int waitMs);
    void startTransfer(std::unique_ptr<Transfer> t);
    void launch(std::unique_ptr<Transfer> t);
    void finish(TransferId id, TransferResult result);
    // Takes an ended transfer off the multi handle and out of its pool's count,
    // keeps its handle for reuse and starts what was waiting for its place.
    void release(Transfer& t);
    void startWaiting();
    void closeIdlePools(Clock::time_point now);
    // Network thread: stays here for the rest of the process.
    [[noreturn]] void park();
    // Any other thread: waits, a bounded time, for the network thread to park.
    void parkForExit();
};

long connectTimeoutMilliseconds(double seconds) noexcept {
    // NaN fails every comparison, so it lands on the floor.
    const double ms = seconds * 1000;
    if (!(ms >= 1)) return 1;
    return static_cast<long>(std::min(ms, double(INT32_MAX)));
}

std::string noProxyHosts() {
    const std::string own = "localhost,127.0.0.1,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"}) {
        const char* v = std::getenv(name);
        if (!v || !*v) continue;
        // The transfer takes "*" for every host only when it is the whole list.
        return std::string_view(v) == "*" ? std::string(v) : own + "," + v;
    }
    return own;
}

CurlEngine& CurlEngine::shared() {
    static CurlEngine* engine = new CurlEngine();  // lives for the process
    return *engine;
}

CurlEngine::CurlEngine() : _impl(new Impl()) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The TLS library frees its tables in an exit handler that it registered by now; this one,
    // registered later, runs first and holds the network thread still, so no handshake under way
    // reads freed tables while the process exits.
    std::atexit([] { CurlEngine::shared()._impl->parkForExit(); });
    _impl->multi = curl_multi_init();
    _impl->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_impl->wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    _impl->thread = std::thread([impl = _impl] {
        pthread_setname_np(pthread_self(), "base.network");
        impl->run();
    });
    _impl->threadId = _impl->thread.get_id();
    _impl->thread.detach();
}

CurlEngine::TransferId CurlEngine::start(TransferOrder order, std::shared_ptr<TransferEvents> events) {
    auto t = std::make_unique<Transfer>();
    t->order = std::move(order);
    t->events = std::move(events);
    TransferId id;
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        id = t->id = _impl->nextId++;
        _impl->toStart.push_back(std::move(t));
    }
    _impl->wake();
    return id;
}

void CurlEngine::cancel(TransferId id) {
    {
        std::lock_guard<std::mutex> lock(_impl->mutex);
        for (auto it = _impl->toStart.begin(); it != _impl->toStart.end(); ++it) {
            if ((*it)->id == id) {
                _impl->toStart.erase(it);
                return;
            }
        }
        _impl->toCancel.push_back(id);
    }
    _impl->wake();
}

void CurlEngine::Impl::startTransfer(std::unique_ptr<Transfer> t) {
    const URL& url = *t->order.request.url();
    t->hostKey = url.scheme() + "://" + url.host() + ":" + std::to_string(url.effectivePort());
    if (const auto& pool = t->order.pool; pool && pool->maxPerHost() > 0) {
        auto& perHost = pool->state().runningPerHost;
        auto it = perHost.find(t->hostKey);
        if (!waiting.empty() || (it != perHost.end() && it->second >= pool->maxPerHost())) {
            waiting.push_back(std::move(t));
            startWaiting();
            return;
        }
    }
    launch(std::move(t));
}

void CurlEngine::Impl::startWaiting() {
    for (auto it = waiting.begin(); it != waiting.end();) {
        Transfer& t = **it;
        const auto& pool = t.order.pool;
        auto& perHost = pool->state().runningPerHost;
        auto host = perHost.find(t.hostKey);
        if (host != perHost.end() && host->second >= pool->maxPerHost()) {
            ++it;
            continue;
        }
        std::unique_ptr<Transfer> next = std::move(*it);
        it = waiting.erase(it);
        launch(std::move(next));
    }
}

void CurlEngine::Impl::launch(std::unique_ptr<Transfer> t) {
    const URLRequest& r = t->order.request;
    // A stream that an earlier reader opened (another transfer of one request, started just before this one, or
    // one that ended) goes from its start again.
    t->stream = InputStream::unread(t->order.bodyStream ? t->order.bodyStream : r.HTTPBodyStream());
    if (t->stream && t->stream->status() != InputStream::Status::NotOpen &&
        t->stream->status() != InputStream::Status::Open) {
        // Read already and not to be copied: the request would go out without its body. Nothing is sent.
        auto events = t->events;
        t.reset();
        TransferResult result;
        result.curlCode = CURLE_READ_ERROR;
        result.bodyStreamFailed = true;
        result.message = "the body stream was already read";
        CallingOut out;
        events->onComplete(std::move(result));
        return;
    }
    CURL* e;
    if (!spareHandles.empty()) {
        e = spareHandles.back();
        spareHandles.pop_back();
    } else {
        e = curl_easy_init();
    }
    t->easy = e;
    t->timeout = r.timeoutInterval() > 0 ? r.timeoutInterval() : URLRequest::kDefaultTimeoutInterval;
    curl_easy_setopt(e, CURLOPT_URL, r.url()->absoluteStringWithoutFragment().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // The machine's own addresses are never reached through a proxy (the
    // option replaces the environment's list, so that list is kept in it).
    // Never destroyed: the network thread may still start transfers while the
    // process runs its exit handlers.
    static const std::string& noProxy = *new std::string(noProxyHosts());
    curl_easy_setopt(e, CURLOPT_NOPROXY, noProxy.c_str());
    // A proxy's answer to the CONNECT of an https tunnel is no response to the request: told, it reached the
    // owner as one before the server's own.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects go through the owner
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    if (const auto& pool = t->order.pool) {
        PoolState& state = pool->state();
        if (!state.share) openPools.push_back(pool);
        curl_easy_setopt(e, CURLOPT_SHARE, state.open());
        curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, std::max(1L, static_cast<long>(pool->idleTimeout())));
        ++state.running;
        ++state.runningPerHost[t->hostKey];
        t->counted = true;
    }
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMilliseconds(t->timeout));

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());

    // TLS: the owner decides on every new connection, so no session resumption
    // may skip the decision, and no name check of curl's replaces the owner's.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());

    // Body and method.
    const std::string& method = r.HTTPMethod();
    t->body = t->stream ? nullptr : r.HTTPBody();
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (t->body || t->stream || method == "POST" || method == "PUT" || method == "PATCH") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        if (t->stream) {
            // A stream cannot be rewound: a connection the peer closed while idle would
            // fail the request instead of letting libcurl send it again on a new one.
            curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
            t->stream->open();
            curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
            curl_easy_setopt(e, CURLOPT_READDATA, t.get());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(streamBodyLength(r, *t->stream)));
        } else {
            static const char kEmpty[] = "";
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->body ? t->body->size() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->body && !t->body->empty() ? reinterpret_cast<const char*>(t->body->data()) : kEmpty);
        }
        if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Header fields. Content decoding follows the request's own
    // Accept-Encoding, or every coding libcurl knows.
    std::optional<std::string> acceptEncoding;
    for (const auto& [name, value] : r.allHTTPHeaderFields().fields()) {
        if (HTTPHeaders::namesEqual(name, "Accept-Encoding")) {
            acceptEncoding = value;
            continue;
        }
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    if (!r.allHTTPHeaderFields().contains("Expect")) t->headers = curl_slist_append(t->headers, "Expect:");
    // A body without a type of its sender's goes out as a form, as the platform sends it.
    if (!r.allHTTPHeaderFields().contains("User-Agent")) curl_easy_setopt(e, CURLOPT_USERAGENT, "Darir base/net");
    if (t->order.cookieHeader && !r.allHTTPHeaderFields().contains("Cookie"))
        t->headers = curl_slist_append(t->headers, ("Cookie: " + *t->order.cookieHeader).c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    // Bodies are decoded here (BodyDecoder), so only the codings it reads are asked for.
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, acceptEncoding ? acceptEncoding->c_str() : "gzip, deflate");
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    if (t->order.basicAuth) {
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(e, CURLOPT_USERNAME, t->order.basicAuth->first.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, t->order.basicAuth->second.c_str());
    }

    t->touch();
    TransferId id = t->id;
    Transfer* raw = t.get();
    running.emplace(id, std::move(t));
    if (curl_multi_add_handle(multi, raw->easy) != CURLM_OK) {
        TransferResult result;
        result.curlCode = CURLE_FAILED_INIT;
        result.message = "could not start the transfer";
        finish(id, std::move(result));
    }
}

void CurlEngine::Impl::finish(TransferId id, TransferResult result) {
    auto it = running.find(id);
    if (it == running.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    running.erase(it);
    release(*t);
    result.trustRejected = t->trustRejected;
    result.trustFailure = t->trustFailure;
    result.bodyStreamFailed = t->streamFailed;
    if (t->conflictingLength) {
        result.curlCode = CURLE_WEIRD_SERVER_REPLY;
        result.message = "Content-Length fields that differ";
    } else if (t->headTooLarge) {
        result.curlCode = CURLE_WEIRD_SERVER_REPLY;
        result.message = "a response head larger than 256 KiB or of more than 1000 lines";
    } else if (t->decodeFailed || (result.curlCode == CURLE_OK && t->decoder && !t->decoder->complete())) {
        result.curlCode = CURLE_BAD_CONTENT_ENCODING;
        result.message = t->decodeFailed ? "a body that is not the coding it claims" : "a compressed body cut short";
    }
    if (result.message.empty()) result.message = t->errorBuffer;
    auto events = t->events;
    t.reset();
    {
        CallingOut out;
        events->onComplete(std::move(result));
    }
    startWaiting();
}

void CurlEngine::Impl::release(Transfer& t) {
    if (!t.easy) return;
    curl_multi_remove_handle(multi, t.easy);
    if (t.counted) {
        PoolState& state = t.order.pool->state();
        --state.running;
        if (--state.runningPerHost[t.hostKey] <= 0) state.runningPerHost.erase(t.hostKey);
        state.lastUsed = Clock::now();
        t.counted = false;
    }
    // Detached from the pool first, so that the pool may close without it.
    curl_easy_setopt(t.easy, CURLOPT_SHARE, nullptr);
    constexpr size_t kMaxSpareHandles = 16;
    if (spareHandles.size() < kMaxSpareHandles) {
        curl_easy_reset(t.easy);
        spareHandles.push_back(t.easy);
    } else {
        curl_easy_cleanup(t.easy);
    }
    t.easy = nullptr;
}

void CurlEngine::Impl::closeIdlePools(Clock::time_point now) {
    for (auto it = openPools.begin(); it != openPools.end();) {
        std::shared_ptr<ConnectionPool> pool = it->lock();
        if (pool) {
            PoolState& state = pool->state();
            const bool idle = state.running == 0 &&
                              std::chrono::duration<double>(now - state.lastUsed).count() >= pool->idleTimeout();
            if (!idle && state.share) {
                ++it;
                continue;
            }
            if (idle) state.close();
        }
        it = openPools.erase(it);
    }
}

void CurlEngine::Impl::park() {
    {
        std::lock_guard<std::mutex> lock(parkMutex);
        parked = true;
    }
    parkedChanged.notify_all();
    std::mutex never;
    std::unique_lock<std::mutex> lock(never);
    std::condition_variable forever;
    for (;;) forever.wait(lock);
}

void CurlEngine::Impl::parkForExit() {
    if (std::this_thread::get_id() == threadId) return;
    exiting = true;
    wake();
    // Work inside curl and the TLS library ends by itself, though a handshake loading the trust store
    // takes seconds on a loaded machine: it is waited for up to ten seconds. A call into a transfer's
    // owner may wait for this thread: a second of those is enough.
    using namespace std::chrono_literals;
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    Clock::duration calledOut{};
    std::unique_lock<std::mutex> lock(parkMutex);
    while (!parkedChanged.wait_for(lock, 20ms, [this] { return parked; })) {
        const Clock::time_point now = Clock::now();
        if (gCallsOut.load() > 0) calledOut += now - last;
        last = now;
        if (calledOut >= 1s || now - start >= 10s) return;
    }
}

void CurlEngine::Impl::run() {
    for (;;) {
        if (exiting) park();
        runThreadHook();
        std::deque<std::unique_ptr<Transfer>> starting;
        std::vector<TransferId> cancelling;
        {
            std::lock_guard<std::mutex> lock(mutex);
            starting.swap(toStart);
            cancelling.swap(toCancel);
        }
        for (TransferId id : cancelling) {
            auto it = running.find(id);
            if (it == running.end()) {
                auto held = std::find_if(waiting.begin(), waiting.end(), [id](const auto& t) { return t->id == id; });
                if (held != waiting.end()) waiting.erase(held);
                continue;
            }
            std::unique_ptr<Transfer> t = std::move(it->second);
            running.erase(it);
            release(*t);
        }
        if (!cancelling.empty()) startWaiting();
        for (auto& t : starting) startTransfer(std::move(t));

        int still = 0;
        curl_multi_perform(multi, &still);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            Transfer* t = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
            TransferResult result;
            result.curlCode = msg->data.result;
            long osErrno = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_OS_ERRNO, &osErrno);
            result.osErrno = static_cast<int>(osErrno);
            if (result.curlCode == CURLE_OK && !t->headDelivered) {
                result.curlCode = CURLE_WEIRD_SERVER_REPLY;
                result.message = "no response head";
            }
            finish(t->id, std::move(result));
        }

        // The time-out counts from the last traffic, as the platform's does.
        auto now = Clock::now();
        std::vector<TransferId> idle;
        for (auto& [id, t] : running)
            if (std::chrono::duration<double>(now - t->lastActivity).count() > t->timeout) idle.push_back(id);
        for (TransferId id : idle) {
            TransferResult result;
            result.curlCode = CURLE_OPERATION_TIMEDOUT;
            result.timedOut = true;
            result.message = "the request timed out";
            finish(id, std::move(result));
        }

        closeIdlePools(now);

        poll(running.empty() ? 1000 : 50);
    }
}

void CurlEngine::Impl::wake() {
    if (wakePending.exchange(true, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) still wakes the thread; nothing else can fail.
    [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
}

void CurlEngine::Impl::poll(int waitMs) {
    curl_waitfd extra{wakeFd, CURL_WAIT_POLLIN, 0};
    curl_multi_poll(multi, &extra, 1, waitMs, nullptr);
    if (extra.revents & CURL_WAIT_POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
        // Cleared after the read, never before: a write between the two would be read here while
        // its flag stayed set, and the next start would then skip its write while this thread
        // sleeps. What was queued before a skipped write is taken at the top of the next turn.
        wakePending.exchange(false, std::memory_order_acq_rel);
    }
}

}  // namespace base::netdetail
