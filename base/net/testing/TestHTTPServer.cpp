/*
 * Runs an httplib server on a loopback port, records each request that reaches its handler and
 * answers from a table of scripted routes. Library threads all end up in handle(), which copies
 * the matching route and then applies its delay, authentication, validators, range, compression
 * and pacing in that order. One mutex guards the routes, the recorded requests, the connection
 * count and the stopping flag, and one condition variable announces changes to the last three.
 * Waits inside a reply go through sleepFor(), so that destroying the server cuts them short.
 */
#include "base/net/testing/TestHTTPServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace base::testing {

namespace {

// EVP_EncodeBlock writes four characters for every three bytes begun, then a terminating NUL,
// which the extra byte makes room for and the resize drops. Five bytes reserve 4 * 2 + 1 = 9 and
// keep 8.
std::string base64(std::string_view in) {
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Carries a form's content type from the pre-routing handler to handle(), which gives it its real
// name back.
constexpr const char* kFormTypeHeader = "X-Test-Peer-Form-Type";

// Splits on the separators before decoding, so an escaped "&" or "=" stays part of its name or
// value. A repeated name keeps its last value: "a=1&a=2+3" gives only a = "2 3".
std::map<std::string, std::string> decodePairs(std::string_view text) {
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string pair(text.substr(0, amp));
        text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        if (pair.empty()) continue;
        // Must come before percent-decoding, or a plus sign sent as "%2B" would turn into a space
        // too.
        for (char& c : pair)
            if (c == '+') c = ' ';
        size_t eq = pair.find('=');
        std::string name = pair.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : pair.substr(eq + 1);
        // Text that does not decode is kept as it was sent.
        out[percentDecode(name).value_or(name)] = percentDecode(value).value_or(value);
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> CapturedRequest::queryItems() const {
    size_t q = target.find('?');
    return q == std::string::npos ? std::map<std::string, std::string>() : decodePairs(std::string_view(target).substr(q + 1));
}

std::map<std::string, std::string> CapturedRequest::formFields() const { return decodePairs(body); }

std::optional<std::string> TestHTTPServer::gunzip(std::string_view bytes) {
    z_stream z{};
    // 31 is zlib's largest window (15) plus 16, which makes it accept a gzip wrapper only.
    if (inflateInit2(&z, 31) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buffer[16384];
    int rc;
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // Input that stops early ends here as well: with nothing left to read, inflate reports
        // Z_BUF_ERROR instead of Z_OK, so a truncated stream gives nullopt and not a partial text.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&z);
            return std::nullopt;
        }
        out.append(buffer, sizeof buffer - z.avail_out);
    } while (rc != Z_STREAM_END);
    inflateEnd(&z);
    return out;
}

// The sign and size of windowBits choose the wrapper, as zlib defines it: 8 to 15 for zlib,
// negative for raw deflate, 16 more for gzip.
std::string TestHTTPServer::compressed(std::string_view text, int windowBits) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    // With room for the worst case, the single deflate call with Z_FINISH below can write the
    // whole stream; total_out then gives its real length.
    std::string out(deflateBound(&z, text.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Serves connections on more threads than the library's default, since clients now keep theirs
// open between requests, and counts the connections open.
class TestHTTPServer::CountingQueue final : public httplib::TaskQueue {
public:
    explicit CountingQueue(TestHTTPServer& server) : _server(server), _pool(kThreads) {}
    // Counts a connection as soon as it is accepted, so one still waiting for a free thread is
    // open too. The count drops when its job returns.
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(_server._mutex);
            ++_server._openConnections;
        }
        _server._changed.notify_all();
        _pool.enqueue([this, fn = std::move(fn)] {
            fn();  // serves the connection until it closes
            {
                std::lock_guard<std::mutex> lock(_server._mutex);
                --_server._openConnections;
            }
            _server._changed.notify_all();
        });
    }
    void shutdown() override { _pool.shutdown(); }

private:
    // A kept-alive connection occupies its thread until it closes, so this is also how many can be
    // served at once.
    static constexpr size_t kThreads = 32;
    TestHTTPServer& _server;
    httplib::ThreadPool _pool;
};

TestHTTPServer::TestHTTPServer(int keepAliveSeconds) : _server(std::make_unique<httplib::Server>()) {
    start(keepAliveSeconds);
}

TestHTTPServer::TestHTTPServer(const TestPKI::Identity& identity) : _tls(true) {
    // A callback that returns false leaves the server invalid, which start() turns into an
    // exception.
    _server = std::make_unique<httplib::SSLServer>([identity](SSL_CTX& ctx) { return identity.serveIn(ctx); });
    start(kKeepAliveSeconds);
}

void TestHTTPServer::start(int keepAliveSeconds) {
    if (!_server->is_valid()) throw std::runtime_error("TestHTTPServer: server set-up failed");
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(&req, &res); };
    // The library sends HEAD requests through the Get handlers too, which is why handle() checks
    // for that method.
    _server->Get(".*", handler);
    _server->Post(".*", handler);
    _server->Put(".*", handler);
    _server->Patch(".*", handler);
    _server->Delete(".*", handler);
    _server->Options(".*", handler);
    _server->set_keep_alive_timeout(keepAliveSeconds);
    // Waits for the client within a request (a TLS handshake whose client asks its owner about the server's
    // certificate first, a body sent or read slowly) end only a hang: the library's 5 s dropped handshakes
    // whose trust answer took that long on a loaded machine.
    _server->set_read_timeout(kHang);
    _server->set_write_timeout(kHang);
    _server->set_keep_alive_max_count(1000);
    // A reply goes out in two writes (head, body): without this the second waits for the
    // client's delayed acknowledgement on every reused connection.
    _server->set_tcp_nodelay(true);
    // The library owns the queue it gets here and deletes it when listening ends.
    _server->new_task_queue = [this] { return new CountingQueue(*this); };
    // The library refuses form bodies above 8 KB before any handler sees
    // them, and takes multipart bodies apart; the type is set aside here and
    // given back in the captured request, which keeps the body as sent.
    _server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        auto& headers = const_cast<httplib::Request&>(req).headers;
        auto it = headers.find("Content-Type");
        if (it != headers.end() && (it->second.starts_with("application/x-www-form-urlencoded") ||
                                    it->second.starts_with("multipart/form-data"))) {
            // Copied before the erase, which destroys the string the iterator refers to.
            std::string type = it->second;
            headers.erase(it);
            headers.emplace(kFormTypeHeader, type);
        }
        // Lets the library go on to read the body and call the handler, now without the type it
        // would act on.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Binding on the constructor's own thread means the port is known, and a failure can be
    // thrown, before any listening starts.
    _port = _server->bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("TestHTTPServer: cannot bind");
    _thread = std::make_unique<std::thread>([this] { _server->listen_after_bind(); });
    // stop() only reaches a server that is already listening.
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The order matters. The flag first wakes replies held in sleepFor() or waitFor(), then stop()
// ends the accepting, then shutting the sockets down frees threads that wait on idle clients. Only
// then can the listening thread finish and the join return.
TestHTTPServer::~TestHTTPServer() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the mutex, so a waiter that has just checked the flag cannot miss the
        // notification.
        _stopping = true;
    }
    _changed.notify_all();
    _server->stop();
    shutDownConnections();
    if (_thread && _thread->joinable()) _thread->join();
}

void TestHTTPServer::shutDownConnections() const {
    // The library waits out an idle connection's keep-alive before it stops; clients in this
    // process keep theirs open. The server's own ends are the sockets whose local port is ours.
    std::error_code error;
    // If the directory cannot be opened, the error code keeps this from throwing and the loop has
    // nothing to visit.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        // Fails for descriptors that are not sockets, which skips plain files and pipes.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 || local.sin_family != AF_INET) continue;
        // A client's end in this process has the server's port as its peer's, not as its own, and
        // so is left alone.
        if (ntohs(local.sin_port) != _port) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;  // not a connection
        ::shutdown(fd, SHUT_RDWR);
    }
}

size_t TestHTTPServer::openConnections() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _openConnections;
}

// Waits for exactly n, so it can also wait for connections to go away. False means the time ran
// out first.
bool TestHTTPServer::waitForOpenConnections(size_t n, double seconds) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _openConnections == n; });
}

// Replaces an earlier route for the same pair. An empty method serves any method that has no route
// of its own for the path.
void TestHTTPServer::route(const std::string& method, const std::string& path, TestRoute route) {
    std::lock_guard<std::mutex> lock(_mutex);
    _routes[{method, path}] = std::move(route);
}

// The path is appended as given, so it needs its leading slash; text that makes no valid URL must
// not be passed, since the result is dereferenced unchecked.
URL TestHTTPServer::url(std::string_view pathAndQuery, std::string_view host) const {
    std::string text = std::string(_tls ? "https://" : "http://") + std::string(host) + ":" + std::to_string(_port) +
                       std::string(pathAndQuery);
    return *URL::fromString(text);
}

std::vector<CapturedRequest> TestHTTPServer::requests() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _requests;
}

size_t TestHTTPServer::requestCount(std::string_view path) const {
    std::lock_guard<std::mutex> lock(_mutex);
    size_t n = 0;
    for (const auto& r : _requests) n += r.path == path;
    return n;
}

// At least n, counted since the last clearRequests().
bool TestHTTPServer::waitForRequests(size_t n, double seconds) const {
    std::unique_lock<std::mutex> lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _requests.size() >= n; });
}

void TestHTTPServer::clearRequests() {
    std::lock_guard<std::mutex> lock(_mutex);
    _requests.clear();
}

// True after the full time, false as soon as the server stops. Other changes wake it too, but the
// predicate sends it back to waiting.
bool TestHTTPServer::sleepFor(double seconds) const {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _stopping; });
    return !_stopping;
}

// Polls, because opening a gate does not signal this server's condition variable; false means the
// server is stopping.
bool TestHTTPServer::waitFor(const TestGate& gate) const {
    while (!gate.isOpen()) {
        if (!sleepFor(0.002)) return false;
    }
    return true;
}

void TestHTTPServer::handle(const void* request, void* response) {
    const auto& req = *static_cast<const httplib::Request*>(request);
    auto& res = *static_cast<httplib::Response*>(response);
    // The route alone decides about ranges; the library would cut the body again.
    const_cast<httplib::Request&>(req).ranges.clear();

    CapturedRequest captured;
    captured.method = req.method;
    captured.target = req.target;
    captured.path = req.path;
    // Undoes the renaming done before routing, so tests see the header the client sent.
    for (const auto& [name, value] : req.headers) captured.headers.add(name == kFormTypeHeader ? "Content-Type" : name, value);
    captured.body = req.body;
    captured.remotePort = req.remote_port;

    TestRoute route;
    bool found = false;
    {
        // Held only to record the request and copy its route: handlers and delays below run
        // unlocked, and a test may change routes meanwhile.
        std::lock_guard<std::mutex> lock(_mutex);
        _requests.push_back(captured);
        // The exact method is tried first, then the empty one that stands for any.
        for (const auto& method : {req.method, std::string()}) {
            auto it = _routes.find({method, req.path});
            if (it != _routes.end()) {
                route = it->second;
                found = true;
                break;
            }
        }
    }
    // Sent before the reply is made, so a test can see a request arrive while its answer is still
    // held back.
    _changed.notify_all();
    if (!found) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    // Runs before the route's fields are used, and on this request's copy, so a field set there
    // does not carry over to the next request.
    if (route.handler) route.handler(captured, route);
    if (route.delay > 0 && !sleepFor(route.delay)) return;

    // Only a starting value: the authentication, validator and range steps below replace it with
    // 401, 304, 206 or 416.
    res.status = route.status;
    for (const auto& [name, value] : route.headers.fields()) res.set_header(name, value);
    if (route.location) res.set_header("Location", *route.location);

    if (route.basicAuth) {
        // For user "a" and password "b" the client must send exactly "Basic YTpi".
        std::string expected = "Basic " + base64(route.basicAuth->first + ":" + route.basicAuth->second);
        if (captured.headers.value("Authorization").value_or("") != expected) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"" + route.realm + "\"");
            res.set_content("unauthorized", "text/plain");
            return;
        }
    }

    std::string body = route.body;
    // Without an ETag the route answers neither conditional nor range requests and sends its whole
    // body.
    if (!route.etag.empty()) {
        res.set_header("ETag", route.etag);
        if (captured.headers.value("If-None-Match").value_or("") == route.etag) {
            res.status = 304;
            return;
        }
        auto range = captured.headers.value("Range");
        auto ifRange = captured.headers.value("If-Range");
        // An If-Range naming another ETag skips this block, so the client gets the whole new body
        // under the route's own status.
        if (route.honourRange && range && range->starts_with("bytes=") && (!ifRange || *ifRange == route.etag)) {
            // "bytes=N-" or "bytes=N-M" (a range ending before it starts is no range); one starting at or past the
            // end cannot be served.
            const size_t from = std::stoul(range->substr(6));
            const size_t dash = range->find('-', 6);
            std::optional<size_t> last;
            // "bytes=4-" has nothing after its dash and leaves last empty, meaning up to the end.
            if (dash != std::string::npos && dash + 1 < range->size()) last = std::stoul(range->substr(dash + 1));
            const bool valid = !last || *last >= from;
            // Also keeps an empty body out of the branch below, where size() - 1 would wrap
            // around.
            if (valid && from >= body.size()) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(body.size()));
                body.clear();
            } else if (valid) {
                // The end is inclusive and cut to the body. Of 10 bytes, both "bytes=4-" and
                // "bytes=4-20" give end 9, "bytes 4-9/10" and 9 + 1 - 4 = 6 bytes.
                const size_t end = std::min(last.value_or(body.size() - 1), body.size() - 1);
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(end) + "/" +
                                                    std::to_string(body.size()));
                body = body.substr(from, end + 1 - from);
            }
        }
    }
    // Comes after the range is cut, so Content-Range counts bytes of the uncompressed body.
    if (route.gzip) {
        body = gzip(body);
        res.set_header("Content-Encoding", "gzip");
    }
    if (req.method == "HEAD") {
        // The length a GET would have sent, after any range and compression.
        res.set_header("Content-Length", std::to_string(body.size()));
        return;
    }

    // An empty chunked body goes on, since its end still has to be sent as a chunk.
    if (body.empty() && !route.chunked) {
        res.set_content("", route.contentType);
        return;
    }
    // The providers run after this function has returned, so they share ownership of the body
    // instead of referring to a local.
    auto shared = std::make_shared<std::string>(std::move(body));
    // Without a drip size the whole body is one piece.
    size_t piece = route.dripSize ? route.dripSize : std::max<size_t>(shared->size(), 1);
    double interval = route.dripInterval;
    std::optional<size_t> closeAfter = route.closeAfter;
    std::shared_ptr<TestGate> gate = route.holdAfterFirstPiece;
    if (route.closeDelimited) {
        // Past the body the provider fails, which closes the connection at once: a body's end told by sink.done()
        // would wait for the connection's keep-alive to run out first, and the client with it.
        res.set_content_provider(route.contentType, [shared](size_t offset, httplib::DataSink& sink) {
            if (offset >= shared->size()) return false;
            sink.write(shared->data() + offset, shared->size() - offset);
            return true;
        });
        return;
    }
    if (route.chunked) {
        // Called again with the bytes written so far as the offset: 10 bytes in pieces of 4 come
        // as offsets 0, 4 and 8, and the call at 10 ends the body. The first piece waits for
        // neither gate nor interval.
        res.set_chunked_content_provider(route.contentType, [this, shared, piece, interval, gate](size_t offset, httplib::DataSink& sink) {
            if (offset >= shared->size()) {
                // The end is part of the rest: a body held after its only piece has not ended.
                if (offset > 0 && gate && !waitFor(*gate)) return false;
                sink.done();
                return true;
            }
            if (offset > 0 && gate && !waitFor(*gate)) return false;
            if (offset > 0 && interval > 0 && !sleepFor(interval)) return false;
            size_t n = std::min(piece, shared->size() - offset);
            sink.write(shared->data() + offset, n);
            return true;
        });
        return;
    }
    // A provider with a length keeps the body exactly as scripted (never recompressed).
    res.set_content_provider(shared->size(), route.contentType,
                             [this, shared, piece, interval, closeAfter, gate](size_t offset, size_t, httplib::DataSink& sink) {
                                 // Failing here drops the connection with fewer bytes sent than
                                 // Content-Length promised. It stands before the waits, so the cut
                                 // is not held by the gate.
                                 if (closeAfter && offset >= *closeAfter) return false;
                                 if (offset > 0 && gate && !waitFor(*gate)) return false;
                                 if (offset > 0 && interval > 0 && !sleepFor(interval)) return false;
                                 size_t n = std::min(piece, shared->size() - offset);
                                 // Cuts the piece to end right at the limit: with pieces of 4 and
                                 // a limit of 6, it sends 4, then 2, then fails. The check above
                                 // keeps the subtraction from wrapping.
                                 if (closeAfter) n = std::min(n, *closeAfter - offset);
                                 sink.write(shared->data() + offset, n);
                                 return true;
                             });
}

}  // namespace base::testing
