// The process's network thread: one libcurl multi handle that runs every
// transfer of connections and sessions. Transfer events arrive on that thread.
// start()/cancel() from any thread; the engine lives for the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/ServerTrust.h"
#include "base/net/URLRequest.h"

namespace base::netdetail {

struct PoolState;

// Connections that may be reused between transfers: a connection opened (and
// trusted) for one owner is never handed to another owner's transfer. A
// connection is kept alive after its transfer and closed once it has gone
// unused for idleTimeout seconds, or when the pool goes.
class ConnectionPool {
public:
    static constexpr double kDefaultIdleTimeout = 30;
    // maxPerHost: transfers to one host (scheme, name and port) that run at
    // once; later ones wait for one of them to end. 0 leaves it to the owner.
    explicit ConnectionPool(int maxPerHost = 0, double idleTimeout = kDefaultIdleTimeout);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // Plain-HTTP connections shared by every owner without a pool of its own
    // for them: no peer was judged for such a connection, so none is
    // trusted by one owner on another's behalf. At most 6 to a host at once.
    static const std::shared_ptr<ConnectionPool>& sharedPlain();

    [[nodiscard]] int maxPerHost() const { return _maxPerHost; }
    [[nodiscard]] double idleTimeout() const { return _idleTimeout; }
    // The engine's bookkeeping; network thread only.
    PoolState& state() { return *_state; }

private:
    const int _maxPerHost;
    const double _idleTimeout;
    std::unique_ptr<PoolState> _state;
};

struct ResponseHead {
    int status = 0;
    std::string version;  // "1.1"
    HTTPHeaders headers;  // repeated fields joined with ", "
    std::vector<std::string> setCookies;  // each Set-Cookie line apart
};

struct TransferResult {
    int curlCode = 0;  // CURLE_OK on success
    int osErrno = 0;
    bool timedOut = false;  // no traffic for the request's time-out
    bool trustRejected = false;
    TrustFailure trustFailure = TrustFailure::None;
    bool bodyStreamFailed = false;
    std::string message;
};

// Called on the network thread, in order: onServerTrust (per new TLS
// connection, may block), onResponseHead, onData..., onComplete. onBodySent
// any time before onComplete. Nothing is called after onComplete or after
// cancel() has returned on the network thread.
class TransferEvents {
public:
    virtual ~TransferEvents() = default;
    // Whether to go on with the peer. May block (bounded by the time-out).
    virtual bool onServerTrust(Ref<ServerTrust> trust, TrustFailure* failure) = 0;
    virtual void onResponseHead(ResponseHead head) = 0;
    virtual void onData(const uint8_t* bytes, size_t length) = 0;
    virtual void onBodySent(int64_t bytesSent, int64_t totalSent, int64_t totalExpected) = 0;
    virtual void onComplete(TransferResult result) = 0;
};

struct TransferOrder {
    URLRequest request;               // url, method, headers, body, time-out
    Ref<InputStream> bodyStream;      // overrides the request's, when set
    std::shared_ptr<ConnectionPool> pool;
    std::optional<std::string> cookieHeader;  // sent as "Cookie"
    std::optional<std::pair<std::string, std::string>> basicAuth;
};

// The connect time-out handed to the transfer for a request's time-out in seconds: at least 1 ms,
// and an infinite or huge one held at about 24 days instead of overflowing into 1 ms.
long connectTimeoutMilliseconds(double seconds) noexcept;
// The hosts never reached through a proxy, as a list for the transfer: the machine's own, and those the
// environment's no_proxy (or NO_PROXY) names; its lone "*", every host, stays alone.
std::string noProxyHosts();

class CurlEngine {
public:
    static CurlEngine& shared();

    using TransferId = uint64_t;
    // Queues the transfer; events go to `events` on the network thread.
    TransferId start(TransferOrder order, std::shared_ptr<TransferEvents> events);
    // Stops the transfer; no event of it starts after the network thread has
    // handled this (an event already running finishes). Any thread.
    void cancel(TransferId id);

    struct Impl;

private:
    CurlEngine();
    Impl* _impl;
};

}  // namespace base::netdetail
