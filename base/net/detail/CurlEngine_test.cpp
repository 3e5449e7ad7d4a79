#include "base/net/detail/CurlEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>
#include <openssl/ssl.h>

#include "base/core/testing/ScopedEnv.h"
#include "base/net/testing/RawPeer.h"
#include "base/net/testing/TestHTTPServer.h"

namespace base::netdetail {
namespace {

using testing::RawPeer;
using testing::TestHTTPServer;
using testing::TestPKI;

// Waits for one transfer's end and keeps its status and body.
class Outcome final : public TransferEvents {
public:
    // Whom the owner trusts: no peer, every peer, or what the system's roots vouch for (the default handling).
    enum class Trusts { Nobody, EveryPeer, WhatTheSystemTrusts };
    explicit Outcome(Trusts trusts = Trusts::Nobody) : _trusts(trusts) {}
    bool onServerTrust(Ref<ServerTrust> trust, TrustFailure*) override {
        return _trusts == Trusts::EveryPeer || (_trusts == Trusts::WhatTheSystemTrusts && trust->isTrusted());
    }
    void onResponseHead(ResponseHead head) override {
        _status = head.status;
        _head = std::move(head);
        ++_heads;
    }
    void onData(const uint8_t* bytes, size_t length) override { _body.append(bytes, bytes + length); }
    void onBodySent(int64_t, int64_t, int64_t) override {}
    void onComplete(TransferResult result) override {
        std::lock_guard lock(_mutex);
        _result = std::move(result);
        _done = true;
        _changed.notify_all();
    }

    // The body when the transfer ended with 200; empty otherwise or on time-out.
    std::string wait() {
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, base::testing::kHang, [&] { return _done; })) return {};
        return _result.curlCode == 0 && _status == 200 ? _body : std::string();
    }

    // The response head, and how many were told; read after wait().
    const ResponseHead& head() const { return _head; }
    int heads() const { return _heads; }
    // How the transfer ended; read after wait().
    const TransferResult& result() const { return _result; }

private:
    const Trusts _trusts;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _done = false;
    TransferResult _result;
    int _status = 0;  // network thread until _done
    int _heads = 0;   // likewise
    ResponseHead _head;
    std::string _body;
};

std::shared_ptr<Outcome> start(const URL& url, const std::shared_ptr<ConnectionPool>& pool,
                               Outcome::Trusts trusts = Outcome::Trusts::Nobody) {
    auto outcome = std::make_shared<Outcome>(trusts);
    TransferOrder order;
    order.request = URLRequest(url);
    order.pool = pool;
    CurlEngine::shared().start(std::move(order), outcome);
    return outcome;
}

std::set<int> clientPorts(const TestHTTPServer& server) {
    std::set<int> ports;
    for (const auto& request : server.requests()) ports.insert(request.remotePort);
    return ports;
}

TEST(ConnectionPoolTest, KeepsAConnectionForTheNextRequestsAndClosesItWhenIdle) {
    // The server would keep an idle connection far longer than the pools do.
    TestHTTPServer server(60);
    server.route("/a", {.body = "a"});
    auto pool = std::make_shared<ConnectionPool>();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(start(server.url("/a"), pool)->wait(), "a");
    EXPECT_EQ(clientPorts(server).size(), 1u) << "three requests, one after another, on one connection";

    pool = std::make_shared<ConnectionPool>(0, 0.2);
    ASSERT_EQ(start(server.url("/a"), pool)->wait(), "a");
    EXPECT_TRUE(server.waitForOpenConnections(0)) << "both pools' connections closed: one gone, one idle";
    ASSERT_EQ(start(server.url("/a"), pool)->wait(), "a") << "a pool goes on after closing its connections";
}

TEST(ConnectionPoolTest, PoolsNeverShareConnections) {
    TestHTTPServer server;
    server.route("/a", {.body = "a"});
    auto first = std::make_shared<ConnectionPool>();
    auto second = std::make_shared<ConnectionPool>();
    ASSERT_EQ(start(server.url("/a"), first)->wait(), "a");
    ASSERT_EQ(start(server.url("/a"), second)->wait(), "a");
    ASSERT_EQ(start(server.url("/a"), first)->wait(), "a");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[0].remotePort, requests[1].remotePort);
    EXPECT_EQ(requests[0].remotePort, requests[2].remotePort);
}

TEST(ConnectionPoolTest, HoldsTransfersBeyondItsLimitPerHostUntilOneEnds) {
    // Every answer takes a while, so that transfers started together overlap.
    TestHTTPServer server;
    server.route("/slow", {.body = "s", .delay = 0.1});
    auto pool = std::make_shared<ConnectionPool>(2);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 5; ++i) outcomes.push_back(start(server.url("/slow"), pool));
    // Another host (here: another name for the same server) has a limit of its own.
    auto other = start(server.url("/slow", "localhost"), pool);
    for (auto& outcome : outcomes) EXPECT_EQ(outcome->wait(), "s");
    EXPECT_EQ(other->wait(), "s");

    std::set<int> ports;
    for (const auto& request : server.requests())
        if (request.headers.value("Host") != "localhost:" + std::to_string(server.port())) ports.insert(request.remotePort);
    EXPECT_EQ(ports.size(), 2u) << "five requests to one host over no more than two connections";
}

TEST(ConnectionPoolTest, ACancelledTransferWaitingForItsTurnNeverStarts) {
    TestHTTPServer server;
    server.route("/slow", {.body = "s", .delay = 0.2});
    server.route("/never", {.body = "n"});
    auto pool = std::make_shared<ConnectionPool>(1);
    auto first = start(server.url("/slow"), pool);
    ASSERT_TRUE(server.waitForRequests(1));
    auto held = std::make_shared<Outcome>();
    TransferOrder order;
    order.request = URLRequest(server.url("/never"));
    order.pool = pool;
    CurlEngine::shared().cancel(CurlEngine::shared().start(std::move(order), held));
    auto last = start(server.url("/slow"), pool);
    EXPECT_EQ(first->wait(), "s");
    EXPECT_EQ(last->wait(), "s");
    EXPECT_EQ(server.requestCount("/never"), 0u);
}

TEST(CurlEngine, AFoldedLineContinuesTheFieldOfTheLineBeforeIt) {
    RawPeer peer(
        "HTTP/1.1 200 OK\r\n"
        "X-Tag: one\r\n"
        "X-Other: plain\r\n"
        "   \r\n"  // a folded line of blanks adds nothing, and does not end the head
        "X-Tag: two\r\n"
        "\tthree\r\n"
        "Set-Cookie: a=1\r\n"
        "Set-Cookie: b=2;\r\n"
        "  Path=/\r\n"
        "\t\r\n"
        "Content-Length: 2\r\n"
        "Connection: close\r\n"
        "\r\n"
        "ok");
    ASSERT_TRUE(peer.listening());
    auto outcome = start(peer.url(), std::make_shared<ConnectionPool>());
    ASSERT_EQ(outcome->wait(), "ok");
    const ResponseHead& head = outcome->head();
    EXPECT_EQ(head.headers.value("X-Tag"), "one, two three");
    EXPECT_EQ(head.headers.value("X-Other"), "plain");
    EXPECT_EQ(head.setCookies, (std::vector<std::string>{"a=1", "b=2; Path=/"}));
}

// An HTTP proxy on 127.0.0.1 that tunnels its first connection's CONNECT to 127.0.0.1:`port`, whatever host
// the request names, and then relays bytes both ways until either side closes. Given an identity, it is an https
// proxy: the client speaks TLS with it, and the tunnel runs inside that TLS.
class TunnelProxy {
public:
    explicit TunnelProxy(int port, const TestPKI::Identity* identity = nullptr)
        : _listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address = loopback(0);
        socklen_t size = sizeof address;
        if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_listener, 1) != 0 || ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        if (identity) {
            _tls = SSL_CTX_new(TLS_server_method());
            if (!_tls || !identity->serveIn(*_tls)) return;
        }
        _port = ntohs(address.sin_port);
        _thread = std::thread([this, port] { relay(port); });
    }
    ~TunnelProxy() {
        for (int fd : {_listener, _client.load(), _origin.load()})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);  // ends an accept or a relay still waiting
        if (_thread.joinable()) _thread.join();
        for (int fd : {_listener, _client.load(), _origin.load()})
            if (fd >= 0) ::close(fd);
        SSL_CTX_free(_tls);
    }
    TunnelProxy(const TunnelProxy&) = delete;
    TunnelProxy& operator=(const TunnelProxy&) = delete;

    [[nodiscard]] std::string address() const {
        return (_tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(_port);
    }
    [[nodiscard]] bool listening() const { return _port != 0; }
    // Whether a client asked for a tunnel (over TLS, once the handshake passed).
    [[nodiscard]] bool tunnelAsked() const { return _tunnelAsked; }

private:
    static sockaddr_in loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        return address;
    }
    // The client's side, in the clear or through TLS.
    ssize_t receive(SSL* ssl, char* buffer, size_t size) {
        return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(_client, buffer, size, 0);
    }
    bool sendAll(SSL* ssl, const char* bytes, size_t size) {
        return ssl ? SSL_write(ssl, bytes, static_cast<int>(size)) == static_cast<int>(size)
                   : ::send(_client, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
    }
    void relay(int port) {
        _client = ::accept(_listener, nullptr, nullptr);
        if (_client < 0) return;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(_tls ? SSL_new(_tls) : nullptr, SSL_free);
        if (!_tls || (ssl && SSL_set_fd(ssl.get(), _client) == 1 && SSL_accept(ssl.get()) == 1)) tunnel(port, ssl.get());
        // However the tunnel ended (either side closed, or none was made), both connections end with it: left open,
        // the client would wait out its time-out for what never comes, and any failure would look like one.
        for (int fd : {_client.load(), _origin.load()})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    void tunnel(int port, SSL* ssl) {
        std::string head;
        char byte;
        while (!head.ends_with("\r\n\r\n") && receive(ssl, &byte, 1) == 1) head.push_back(byte);
        if (!head.starts_with("CONNECT ")) return;
        _tunnelAsked = true;
        _origin = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in origin = loopback(port);
        if (::connect(_origin, reinterpret_cast<const sockaddr*>(&origin), sizeof origin) != 0) return;
        const std::string established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n";
        if (!sendAll(ssl, established.data(), established.size())) return;
        pollfd fds[2] = {{_client, POLLIN, 0}, {_origin, POLLIN, 0}};
        char buffer[16384];
        for (;;) {
            // Bytes TLS has already taken off the socket wait in the session, not in the socket.
            if (!(ssl && SSL_pending(ssl) > 0) && ::poll(fds, 2, -1) <= 0) return;
            if ((ssl && SSL_pending(ssl) > 0) || fds[0].revents) {
                const ssize_t n = receive(ssl, buffer, sizeof buffer);
                if (n <= 0 || ::send(_origin, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
            }
            if (fds[1].revents) {
                const ssize_t n = ::recv(_origin, buffer, sizeof buffer, 0);
                if (n <= 0 || !sendAll(ssl, buffer, static_cast<size_t>(n))) return;
            }
            fds[0].revents = fds[1].revents = 0;
        }
    }

    int _listener;
    SSL_CTX* _tls = nullptr;
    std::atomic<int> _client{-1}, _origin{-1};
    std::atomic<bool> _tunnelAsked{false};
    int _port = 0;
    std::thread _thread;
};

// The server's `path` at 127.0.0.2: 127.0.0.1 never goes through a proxy; another loopback address does, and the
// test proxies tunnel it to the server.
URL throughProxy(const TestHTTPServer& server, const char* path) {
    return *URL::fromString("https://127.0.0.2:" + std::to_string(server.port()) + path);
}

// Hosts the environment says to reach directly may include the test's, which then never meets the proxy.
bool environmentBypassesProxies() {
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const char* hosts = std::getenv(name); hosts && *hosts) return true;
    return false;
}

TEST(CurlEngine, AProxysAnswerToItsTunnelIsNoResponse) {
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/a", {.body = "a", .headers = {{"X-Origin", "yes"}}});
    if (environmentBypassesProxies()) GTEST_SKIP() << "the environment names hosts to reach directly";
    TunnelProxy proxy(server.port());
    ASSERT_TRUE(proxy.listening());
    testing::ScopedEnv viaProxy("https_proxy", proxy.address().c_str());
    auto outcome = start(throughProxy(server, "/a"), std::make_shared<ConnectionPool>(), Outcome::Trusts::EveryPeer);
    ASSERT_EQ(outcome->wait(), "a");
    EXPECT_EQ(outcome->heads(), 1) << "the proxy's answer to CONNECT is told as a response of its own";
    EXPECT_EQ(outcome->head().headers.value("X-Origin"), "yes");
    EXPECT_FALSE(outcome->head().headers.value("Proxy-Agent"));
}

// The certificate of an https proxy is checked before the tunnel is asked for: a proxy whose certificate does not
// verify, or names another host, never hears where the client goes, and the load fails in the handshake.
TEST(CurlEngine, AnHttpsProxyWhoseCertificateFailsGetsNoTunnel) {
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/a", {.body = "a"});
    if (environmentBypassesProxies()) GTEST_SKIP() << "the environment names hosts to reach directly";
    ServerTrust::setSystemAnchors(std::vector<Certificate>{TestPKI::shared().root()});
    const std::pair<const char*, const TestPKI::Identity*> proxies[] = {
        {"self-signed", &TestPKI::shared().selfSigned()},
        {"expired", &TestPKI::shared().expired()},
        {"for another host", &TestPKI::shared().otherHost()},
    };
    for (const auto& [what, identity] : proxies) {
        TunnelProxy proxy(server.port(), identity);
        EXPECT_TRUE(proxy.listening()) << what;
        testing::ScopedEnv viaProxy("https_proxy", proxy.address().c_str());
        auto outcome =
            start(throughProxy(server, "/a"), std::make_shared<ConnectionPool>(), Outcome::Trusts::WhatTheSystemTrusts);
        EXPECT_EQ(outcome->wait(), "") << what;
        EXPECT_EQ(outcome->result().curlCode, CURLE_PEER_FAILED_VERIFICATION) << what << ": " << outcome->result().message;
        EXPECT_FALSE(proxy.tunnelAsked()) << what;
    }
    ServerTrust::setSystemAnchors(std::nullopt);
    EXPECT_EQ(server.requestCount("/a"), 0u);
}

// An origin that drops the connection part-way through a tunnel ends the transfer with the failure, as a direct one.
TEST(CurlEngine, AnOriginDroppingATunnelEndsTheTransfer) {
    TestHTTPServer server(TestPKI::shared().localhost());
    server.route("/cut", {.body = std::string(1000, 'c'), .closeAfter = 10});
    if (environmentBypassesProxies()) GTEST_SKIP() << "the environment names hosts to reach directly";
    TunnelProxy proxy(server.port());
    ASSERT_TRUE(proxy.listening());
    testing::ScopedEnv viaProxy("https_proxy", proxy.address().c_str());
    auto outcome = start(throughProxy(server, "/cut"), std::make_shared<ConnectionPool>(), Outcome::Trusts::EveryPeer);
    EXPECT_EQ(outcome->wait(), "");
    EXPECT_NE(outcome->result().curlCode, 0);
    EXPECT_FALSE(outcome->result().timedOut) << "ended by the drop, not by waiting for more";
}

}  // namespace

// Only a list that is a lone "*" names every host: one with more in it reaches the hosts it names through the proxy.
TEST(CurlEngine, TheHostsReachedWithoutAProxyKeepTheEnvironmentsEveryHost) {
    const std::string own = "localhost,127.0.0.1,::1";
    struct Case {
        const char* lower;
        const char* upper;
        std::string hosts;
    };
    for (const auto& c : std::vector<Case>{{nullptr, nullptr, own},
                                           {"example.com,.test", nullptr, own + ",example.com,.test"},
                                           {nullptr, "example.com", own + ",example.com"},
                                           {"*", nullptr, "*"},
                                           {nullptr, "*", "*"}}) {
        testing::ScopedEnv lower("no_proxy", c.lower), upper("NO_PROXY", c.upper);
        EXPECT_EQ(noProxyHosts(), c.hosts) << (c.lower ? c.lower : "") << " / " << (c.upper ? c.upper : "");
    }
}

TEST(CurlEngine, ConnectTimeoutTakesAnyRequestTimeout) {
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [seconds, milliseconds] : std::vector<std::pair<double, long>>{
             {60, 60000}, {0.0004, 1}, {0, 1}, {-5, 1}, {std::nan(""), 1}, {infinity, INT32_MAX}, {1e300, INT32_MAX}})
        EXPECT_EQ(connectTimeoutMilliseconds(seconds), milliseconds) << seconds;
}

}  // namespace base::netdetail
