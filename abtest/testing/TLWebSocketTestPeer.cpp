/*
 * Runs a small WebSocket server on a loopback port, in plain TCP or TLS, for a test to steer and
 * observe. An accept thread gives each connection a serving thread, which answers the upgrade
 * request, then reads frames, queues them and, if asked, echoes them. The test's calls meet these
 * threads in state guarded by _mutex, and _changed wakes whoever waits for it. A newly accepted
 * connection replaces the current one, but the queue and the first request head carry over.
 */
#include "abtest/testing/TLWebSocketTestPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <stdexcept>

#include "abtest/TLWebSocket.h"
#include "abtest/TLWebSocketFrame.h"

namespace tltest {

// Shared by its serving thread and _current, so the socket is closed only when the last holder
// lets go.
struct TLWebSocketTestPeer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;       // set once, under sslMutex
    std::mutex sslMutex;      // one SSL object must not be used by two threads at once: the serving thread
                              // reads while a test writes, so each call takes it, and none waits under it
    std::mutex writeMutex;    // a write goes out whole, not interleaved with another thread's

    ~Connection() {
        if (ssl) SSL_free(ssl);
        // SSL_set_fd leaves ownership of the descriptor here, so SSL_free does not close it.
        if (fd >= 0) ::close(fd);
    }
    // Runs an SSL call on the non-blocking socket until it succeeds; waits for the socket outside the lock, a
    // little at a time (the other thread's call may take in what this one waits for). Its result, or -1.
    template <class Call>
    int tls(Call call) {
        for (;;) {
            int code;
            {
                std::lock_guard lock(sslMutex);
                const int n = call(ssl);
                if (n > 0) return n;
                code = SSL_get_error(ssl, n);
            }
            const short wanted = code == SSL_ERROR_WANT_READ ? POLLIN : code == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
            // Neither direction is wanted, so the stream has ended or failed and a retry would not
            // help.
            if (!wanted) return -1;
            pollfd ready{fd, wanted, 0};
            (void)::poll(&ready, 1, 20);
        }
    }
    bool startTLS(SSL_CTX* ctx) {
        {
            std::lock_guard lock(sslMutex);
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        // The socket must be non-blocking by now: a blocking SSL_accept would wait for the client
        // while holding sslMutex.
        return tls([](SSL* s) { return SSL_accept(s); }) == 1;
    }
    bool secure() {
        std::lock_guard lock(sslMutex);
        return ssl != nullptr;
    }
    // Fills all n bytes or returns false, perhaps after filling some of them. With n of 0 it
    // succeeds without touching the socket, which serve relies on for short frame lengths.
    bool readExact(uint8_t* out, size_t n) {
        const bool tlsOn = secure();
        while (n > 0) {
            long got = tlsOn ? tls([&](SSL* s) { return SSL_read(s, out, static_cast<int>(n)); }) : ::recv(fd, out, n, 0);
            if (got <= 0) return false;
            out += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    // Drops the rest silently if the connection fails; the serving thread learns of that from its
    // next read. Reads don't take writeMutex, so they go on while a write waits.
    void writeAll(const uint8_t* data, size_t n) {
        std::lock_guard lock(writeMutex);
        const bool tlsOn = secure();
        while (n > 0) {
            long put = tlsOn ? tls([&](SSL* s) { return SSL_write(s, data, static_cast<int>(n)); })
                             : ::send(fd, data, n, MSG_NOSIGNAL);
            if (put <= 0) return;
            data += put;
            n -= static_cast<size_t>(put);
        }
    }
    // Wakes a thread blocked on the socket but keeps the descriptor number taken, so that thread
    // cannot end up using a reused one.
    void shutdownBoth() { ::shutdown(fd, SHUT_RDWR); }
};

TLWebSocketTestPeer::TLWebSocketTestPeer() : TLWebSocketTestPeer(Options{}) {}

TLWebSocketTestPeer::TLWebSocketTestPeer(Options options) : _options(std::move(options)) {
    // The peer writes to connections the client may have closed (TLS writes cannot pass MSG_NOSIGNAL).
    std::signal(SIGPIPE, SIG_IGN);
    if (_options.identity) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        if (!_options.identity->serveIn(*ctx)) {
            SSL_CTX_free(ctx);
            throw std::runtime_error("TLWebSocketTestPeer: bad identity");
        }
        _ctx = ctx;
    }
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, which getsockname reads back below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_listenFd, 8) != 0) {
        throw std::runtime_error("TLWebSocketTestPeer: cannot listen");
    }
    socklen_t size = sizeof address;
    getsockname(_listenFd, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
    _acceptThread = std::thread([this] { acceptLoop(); });
}

TLWebSocketTestPeer::~TLWebSocketTestPeer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _changed.notify_all();
    }
    ::shutdown(_listenFd, SHUT_RDWR);
    // Joined before _threads is taken, so no connection can be added afterwards.
    _acceptThread.join();
    ::close(_listenFd);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(_mutex);
        // Earlier connections were already shut down when they were replaced, so only this one can
        // still hold up a join.
        if (_current) _current->shutdownBoth();
        threads.swap(_threads);
    }
    // Joined without _mutex, because a serving thread needs it to finish.
    for (auto& t : threads) t.join();
    if (_ctx) SSL_CTX_free(static_cast<SSL_CTX*>(_ctx));
}

std::string TLWebSocketTestPeer::url(const std::string& path) const {
    return std::string(_ctx ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(_port) + path;
}

void TLWebSocketTestPeer::acceptLoop() {
    while (!_stopping) {
        int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (_stopping) return;
            continue;
        }
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        std::lock_guard lock(_mutex);
        // The old serving thread's read now fails. By then _current has changed, so its ended()
        // leaves _clientEnded alone for the new connection.
        if (_current) _current->shutdownBoth();
        _current = connection;
        _clientEnded = false;
        _threads.emplace_back([this, connection] { serve(connection); });
    }
}

// Each line in extraHeaders must bring its own CRLF, since the blank line that ends the head is
// added straight after. Without a key field in exactly this spelling, the accept value is computed
// from an empty key.
std::string TLWebSocketTestPeer::acceptResponse(const std::string& requestHead, const std::string& extraHeaders) {
    std::string key;
    const std::string field = "Sec-WebSocket-Key: ";
    if (auto at = requestHead.find(field); at != std::string::npos) {
        auto end = requestHead.find("\r\n", at);
        // The field name takes 19 characters: found at 100 with the line end at 143, it leaves 143
        // - 100 - 19 = 24 for the key.
        key = requestHead.substr(at + field.size(), end - at - field.size());
    }
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           TLWebSocket::acceptValueForKey(key) + "\r\n" + extraHeaders + "\r\n";
}

void TLWebSocketTestPeer::serve(std::shared_ptr<Connection> connection) {
    auto ended = [&] {
        std::lock_guard lock(_mutex);
        if (_current == connection) _clientEnded = true;
        _changed.notify_all();
    };
    if (_ctx) {
        if (!connection->startTLS(static_cast<SSL_CTX*>(_ctx))) return ended();
    }
    std::string head;
    uint8_t byte;
    // One byte at a time, so that frames sent right after the head are not swallowed with it.
    while (head.size() < 65536 && !head.ends_with("\r\n\r\n")) {
        if (!connection->readExact(&byte, 1)) return ended();
        head.push_back(static_cast<char>(byte));
    }
    {
        std::lock_guard lock(_mutex);
        // Only the first head is kept; a reconnect does not replace it.
        if (!_requestHead) _requestHead = head;
        _changed.notify_all();
    }
    const std::string response = _options.handshake ? _options.handshake(head) : acceptResponse(head);
    connection->writeAll(reinterpret_cast<const uint8_t*>(response.data()), response.size());

    for (;;) {
        {
            std::unique_lock lock(_mutex);
            // Checked between frames only: a thread already waiting in a read still takes in one
            // more frame after pauseReading.
            _changed.wait(lock, [&] { return !_readingPaused || _stopping; });
        }
        uint8_t start[2];
        if (!connection->readExact(start, 2)) return ended();
        ReceivedFrame frame;
        frame.fin = start[0] & 0x80;
        frame.opcode = start[0] & 0x0F;
        frame.masked = start[1] & 0x80;
        uint64_t length = start[1] & 0x7F;
        // Lengths up to 125 sit in the second byte itself; 126 and 127 announce 2 or 8 further
        // bytes.
        size_t extended = length == 127 ? 8 : length == 126 ? 2 : 0;
        uint8_t extra[8];
        if (!connection->readExact(extra, extended)) return ended();
        if (extended) {
            length = 0;
            // Most significant byte first: 0x01 0x2C gives 1 * 256 + 44 = 300.
            for (size_t i = 0; i < extended; ++i) length = (length << 8) | extra[i];
        }
        std::array<uint8_t, 4> key{};
        if (frame.masked && !connection->readExact(key.data(), 4)) return ended();
        frame.payload.resize(length);
        if (!connection->readExact(frame.payload.data(), length)) return ended();
        if (frame.masked) tlws::applyMask(frame.payload, key, 0);
        if (_options.echo) {
            uint8_t answer = frame.opcode == tlws::OpcodePing ? uint8_t(tlws::OpcodePong) : frame.opcode;
            if (frame.opcode != tlws::OpcodePong) {
                // Must come before the frame is moved into _frames, which takes its payload away.
                auto out = tlws::encodeServerFrame(answer, frame.payload);
                connection->writeAll(out.data(), out.size());
            }
        }
        const bool close = frame.opcode == tlws::OpcodeClose;
        {
            std::lock_guard lock(_mutex);
            _frames.push_back(std::move(frame));
            _changed.notify_all();
        }
        // Without echo a close frame is merely queued, and reading goes on until the connection
        // ends.
        if (close && _options.echo) {
            connection->shutdownBoth();
            return ended();
        }
    }
}

// Leaves the head in place, so later calls get it again; nullopt if none came in time.
std::optional<std::string> TLWebSocketTestPeer::requestHead(double seconds) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _requestHead.has_value(); });
    return _requestHead;
}

// Hands out frames in order of arrival, each once; nullopt if none came in time.
std::optional<ReceivedFrame> TLWebSocketTestPeer::nextFrame(double seconds) {
    std::unique_lock lock(_mutex);
    if (!_changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return !_frames.empty(); })) {
        return std::nullopt;
    }
    ReceivedFrame frame = std::move(_frames.front());
    _frames.pop_front();
    return frame;
}

// Sends the bytes as they are, without framing them; does nothing before the first connection.
void TLWebSocketTestPeer::sendRaw(const std::vector<uint8_t>& bytes) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard lock(_mutex);
        // Copied so that the write runs without _mutex, which the serving thread needs to queue
        // frames; the copy also keeps the socket open meanwhile.
        connection = _current;
    }
    if (connection) connection->writeAll(bytes.data(), bytes.size());
}

// Ends the connection without a close frame. The serving thread then sees its read fail, so
// waitForClientEnd comes true here too.
void TLWebSocketTestPeer::dropConnection() {
    std::lock_guard lock(_mutex);
    if (_current) _current->shutdownBoth();
}

// Unread bytes then pile up in the socket buffers, until a client that keeps sending can send no
// more.
void TLWebSocketTestPeer::pauseReading() {
    std::lock_guard lock(_mutex);
    _readingPaused = true;
}

void TLWebSocketTestPeer::resumeReading() {
    std::lock_guard lock(_mutex);
    _readingPaused = false;
    _changed.notify_all();
}

// Also true after a failed TLS handshake or an echoed close, and stays so until the next
// connection is accepted.
bool TLWebSocketTestPeer::waitForClientEnd(double seconds) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return _clientEnded; });
}

}  // namespace tltest
