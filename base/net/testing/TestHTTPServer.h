// An HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS, answering from scripted routes and keeping every request.
// Any thread; requests are served on the server's own threads.
// Owned by the test; stopped and joined when destroyed (waits and drips in progress end at once).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/core/testing/HangBound.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/URL.h"
#include "base/net/testing/TestPKI.h"

namespace httplib {
class Server;
}

namespace base::testing {

struct CapturedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::string path;
    HTTPHeaders headers;
    std::string body;
    // The client's port: requests that came on one connection share it.
    int remotePort = -1;

    // The query's name=value pairs, decoded ('+' is a space); a name seen
    // twice keeps its last value.
    [[nodiscard]] std::map<std::string, std::string> queryItems() const;
    // The same for a form-encoded body.
    [[nodiscard]] std::map<std::string, std::string> formFields() const;
};

// Opened by the test. A body held by it stops after its first piece until
// then, so a test can act on a transfer known to be in flight.
class TestGate {
public:
    void open() { _open = true; }
    [[nodiscard]] bool isOpen() const { return _open; }

private:
    std::atomic<bool> _open = false;
};

// What one route answers. The fields combine: a route may be delayed,
// gzipped and conditional at once.
struct TestRoute {
    int status = 200;
    std::string body{};
    std::string contentType = "text/plain";
    HTTPHeaders headers{};  // added to the answer

    double delay = 0;            // seconds before anything is sent
    bool chunked = false;        // no Content-Length, chunked coding
    bool closeDelimited = false;  // no Content-Length and no coding: the body ends as the server closes
    size_t dripSize = 0;         // send the body in pieces of this size...
    double dripInterval = 0;     // ...this many seconds apart
    std::optional<size_t> closeAfter{};  // announce the whole body, send this many bytes, drop the connection
    std::shared_ptr<TestGate> holdAfterFirstPiece{};  // the rest (a chunked body's end too) waits until the gate opens
    bool gzip = false;           // gzip the body, with Content-Encoding

    std::optional<std::string> location{};  // a redirect: sets "Location" (use status 301/302/303/307/308)

    // Answers 401 with `WWW-Authenticate: Basic realm=...` unless the request
    // carries these credentials.
    std::optional<std::pair<std::string, std::string>> basicAuth{};
    std::string realm = "test";

    // With an ETag: If-None-Match equal to it gives 304; a "Range: bytes=N-" or
    // "bytes=N-M" (whose If-Range, when sent, matches) gives 206 from byte N, or
    // 416 when N is at or past the end.
    std::string etag{};
    bool honourRange = false;

    // Called with each request before the rest; may change the answer.
    std::function<void(const CapturedRequest&, TestRoute&)> handler{};
};

// Bodies of 1 MiB in each way a server can send one past a client's bound (announced, chunked
// without end, a small gzip body that inflates), and "/small" whose body "fits" in 64 KiB.
inline std::vector<std::pair<std::string, TestRoute>> oversizedBodyRoutes() {
    const std::string large(1 << 20, 'x');
    return {
        {"/announced", {.body = large}},
        {"/chunked", {.body = large, .chunked = true, .dripSize = 16 * 1024}},
        {"/inflating", {.body = large, .gzip = true}},
        {"/small", {.body = "fits"}},
    };
}

class TestHTTPServer {
public:
    // How long a connection may wait for its next request before the server closes it.
    static constexpr int kKeepAliveSeconds = 2;

    // A plain server.
    TestHTTPServer() : TestHTTPServer(kKeepAliveSeconds) {}
    explicit TestHTTPServer(int keepAliveSeconds);
    // A TLS server presenting `identity`'s chain.
    explicit TestHTTPServer(const TestPKI::Identity& identity);
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    // Routes match the path exactly (without the query); an empty method
    // matches every method. Unknown paths answer 404.
    void route(const std::string& path, TestRoute route) { this->route("", path, std::move(route)); }
    void route(const std::string& method, const std::string& path, TestRoute route);

    [[nodiscard]] int port() const { return _port; }
    // "http://127.0.0.1:<port>" + pathAndQuery (https for a TLS server);
    // `host` may be "localhost".
    [[nodiscard]] URL url(std::string_view pathAndQuery, std::string_view host = "127.0.0.1") const;

    [[nodiscard]] std::vector<CapturedRequest> requests() const;
    [[nodiscard]] size_t requestCount(std::string_view path) const;
    // Waits until at least n requests arrived; false when `seconds` pass first (by default a hang).
    bool waitForRequests(size_t n, double seconds = kHangSeconds) const;
    void clearRequests();

    // Connections accepted and not yet closed (by either side).
    [[nodiscard]] size_t openConnections() const;
    // Waits until exactly n connections are open; false when `seconds` pass first (by default a hang).
    bool waitForOpenConnections(size_t n, double seconds = kHangSeconds) const;

    // The gzip bytes of `text` (for comparing and for hand-made bodies).
    [[nodiscard]] static std::string gzip(std::string_view text) { return compressed(text, 31); }
    // `text` compressed with zlib in the wrapper windowBits names: 15 zlib ("deflate" as HTTP names
    // it), -15 none (raw), 31 gzip.
    [[nodiscard]] static std::string compressed(std::string_view text, int windowBits);
    // The text inside gzip bytes; empty when they are not gzip.
    [[nodiscard]] static std::optional<std::string> gunzip(std::string_view bytes);

private:
    class CountingQueue;
    void start(int keepAliveSeconds);
    // Shuts down the connections the server accepted, so that none waits out its keep-alive.
    void shutDownConnections() const;
    void handle(const void* request, void* response);
    bool sleepFor(double seconds) const;  // false when stopping
    bool waitFor(const TestGate& gate) const;  // false when stopping

    std::unique_ptr<httplib::Server> _server;
    bool _tls = false;
    int _port = 0;
    std::unique_ptr<std::thread> _thread;

    mutable std::mutex _mutex;
    mutable std::condition_variable _changed;
    // Guarded by _mutex:
    std::map<std::pair<std::string, std::string>, TestRoute> _routes;
    std::vector<CapturedRequest> _requests;
    bool _stopping = false;
    size_t _openConnections = 0;
};

}  // namespace base::testing
