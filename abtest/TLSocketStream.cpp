#include "abtest/TLSocketStream.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "base/fs/SigpipeGuard.h"
#include "base/net/ServerTrust.h"
#include "base/net/URLError.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"


namespace {

base::Error posixError(int code) {
    return base::Error::withDescription(std::string(base::POSIXErrorDomain), code, std::strerror(code));
}

base::Error tlsError(const std::string& what) {
    unsigned long e = ERR_get_error();
    char text[256] = "";
    if (e) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return base::Error::withDescription("com.tally.error.TLS", static_cast<int64_t>(e),
                                        what + (e ? std::string(": ") + text : std::string()));
}

constexpr size_t kReadChunk = 2048;
// The most a TLS record carries; what SSL_write is offered at once, so that a sealed chunk's copy stays small.
constexpr size_t kTLSRecord = 16 * 1024;

std::vector<base::Certificate> chainOf(SSL* ssl) {
    std::vector<base::Certificate> chain;
    if (STACK_OF(X509)* peer = SSL_get_peer_cert_chain(ssl)) {
        for (int i = 0; i < sk_X509_num(peer); ++i) chain.push_back(base::Certificate::fromNative(sk_X509_value(peer, i)));
    }
    return chain;
}

std::mutex gResolverMutex;
TLSocketStream::Resolver gResolver;  // guarded by gResolverMutex

// The system's addresses of host, in the order it gives them.
std::vector<TLSocketStream::Address> resolve(const std::string& host, uint16_t port) {
    TLSocketStream::Resolver resolver;
    {
        std::lock_guard lock(gResolverMutex);
        resolver = gResolver;
    }
    if (resolver) return resolver(host, port);  // outside the lock: lookups run side by side
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<TLSocketStream::Address> addresses;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
        TLSocketStream::Address address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

// TLS writes to its socket with write(), which raises SIGPIPE on a connection the peer closed: each TLS call
// below holds it back with a base::SigpipeGuard.

}  // namespace

base::Ref<TLSocketStream> TLSocketStream::create(std::string host, uint16_t port, bool secure, bool validatesChain) {
    return base::Ref<TLSocketStream>::adopt(new TLSocketStream(std::move(host), port, secure, validatesChain));
}

TLSocketStream::TLSocketStream(std::string host, uint16_t port, bool secure, bool validatesChain)
    : _host(std::move(host)), _port(port), _secure(secure), _validatesChain(validatesChain) {}

TLSocketStream::~TLSocketStream() {
    std::lock_guard lock(_mutex);
    closeLocked();
}

base::RunLoop* TLSocketStream::networkRunLoop() {
    // Kept for the life of the process, as every socket may still need it.
    static auto* thread = new base::Ref<base::Thread>(base::Thread::detachRunLoopThread("com.tally.WebSocket.NetworkThread"));
    return (*thread)->runLoop();
}

void TLSocketStream::open(Events events) {
    {
        std::lock_guard lock(_mutex);
        if (_phase != Phase::Idle) return;
        _events = std::move(events);
        _phase = Phase::Connecting;
    }
    // The lookup takes as long as the name server does: on a worker, so the network thread that every socket
    // shares goes on, and outside the lock, so a close need not wait for it.
    base::Weak<TLSocketStream> weak(this);
    base::DispatchQueue::globalQueue()->async([weak, host = _host, port = _port] {
        networkRunLoop()->perform([weak, addresses = resolve(host, port)]() mutable {
            if (auto self = weak.lock()) self->startConnect(std::move(addresses));
        });
    });
}

void TLSocketStream::watch(unsigned events) {
    if (_watch) {
        networkRunLoop()->updateWatch(_watch, events);
        return;
    }
    base::Weak<TLSocketStream> weak(this);
    _watch = networkRunLoop()->addWatch(_fd, events, [weak](unsigned ready) {
        if (auto self = weak.lock()) self->onReady(ready);
    });
}

void TLSocketStream::startConnect(std::vector<Address> addresses) {
    std::unique_lock lock(_mutex);
    if (_phase != Phase::Connecting) return;  // closed while the host was looked up
    _addresses = std::move(addresses);
    if (_addresses.empty()) return failLocked(lock, base::makeURLError(base::NSURLErrorCannotFindHost, std::nullopt));
    connectNext(lock);
}

void TLSocketStream::connectNext(std::unique_lock<std::mutex>& lock) {
    // A connection under way reports its outcome once writable; one that fails there (the peer refuses
    // on this address, say IPv6) leads on to the next address as one failing at once does.
    while (_nextAddress < _addresses.size()) {
        const Address& address = _addresses[_nextAddress++];
        const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            _connectError = errno;
            continue;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0 || errno == EINPROGRESS) {
            _fd = fd;
            int one = 1;
            setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return watch(base::RunLoop::Writable);
        }
        _connectError = errno;
        ::close(fd);
    }
    _addresses.clear();
    failLocked(lock, posixError(_connectError));
}

void TLSocketStream::setResolverForTesting(Resolver resolver) {
    std::lock_guard lock(gResolverMutex);
    gResolver = std::move(resolver);
}

void TLSocketStream::onReady(unsigned ready) {
    std::unique_lock lock(_mutex);
    switch (_phase) {
    case Phase::Connecting: {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(_fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error) {
            networkRunLoop()->removeWatch(std::exchange(_watch, 0));
            ::close(std::exchange(_fd, -1));
            _connectError = error;
            return connectNext(lock);
        }
        _addresses.clear();
        if (!_secure) return becomeOpen(lock);
        _ctx = SSL_CTX_new(TLS_client_method());
        _ssl = _ctx ? SSL_new(_ctx) : nullptr;
        if (!_ssl) return failLocked(lock, tlsError("TLS set-up failed"));
        // On the connection itself: it copied the context's settings when it was made.
        SSL_set_min_proto_version(_ssl, TLS1_2_VERSION);
        // The chain is judged below by ServerTrust, so that one policy decides for the whole code base.
        SSL_set_verify(_ssl, SSL_VERIFY_NONE, nullptr);
        SSL_set_mode(_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        SSL_set_tlsext_host_name(_ssl, _host.c_str());
        SSL_set_fd(_ssl, _fd);
        SSL_set_connect_state(_ssl);
        _phase = Phase::Handshaking;
        return continueHandshake(lock);
    }
    case Phase::Handshaking:
        return continueHandshake(lock);
    case Phase::Open: {
        if (ready & base::RunLoop::Writable) {
            const int flushed = _ssl ? flushSealed() : 1;
            if (flushed < 0) return failAfterReading(lock, tlsError("TLS write failed"));
        }
        if ((ready & base::RunLoop::Writable) && _sealed.empty()) {
            _wantsSpace = false;
            watch(base::RunLoop::Readable);
            auto space = _events.space;
            lock.unlock();
            if (space) space();
            lock.lock();
            if (_phase != Phase::Open) return;
        }
        if (ready & (base::RunLoop::Readable | base::RunLoop::Error)) readAvailable(lock);
        return;
    }
    default:
        return;
    }
}

void TLSocketStream::continueHandshake(std::unique_lock<std::mutex>& lock) {
    int result;
    {
        base::SigpipeGuard guard;
        result = SSL_do_handshake(_ssl);
    }
    if (result != 1) {
        int code = SSL_get_error(_ssl, result);
        if (code == SSL_ERROR_WANT_READ) return watch(base::RunLoop::Readable);
        if (code == SSL_ERROR_WANT_WRITE) return watch(base::RunLoop::Writable);
        return failLocked(lock, tlsError("TLS handshake failed"));
    }
    if (_validatesChain) {
        auto trust = base::ServerTrust::create(chainOf(_ssl), base::TrustPolicy::ssl(_host));
        if (!trust->isTrusted()) {
            return failLocked(lock, base::makeURLError(base::NSURLErrorServerCertificateUntrusted, std::nullopt));
        }
    }
    becomeOpen(lock);
}

void TLSocketStream::becomeOpen(std::unique_lock<std::mutex>& lock) {
    _phase = Phase::Open;
    _wantsSpace = true;
    watch(base::RunLoop::Readable | base::RunLoop::Writable);
    auto opened = _events.opened;
    lock.unlock();
    if (opened) opened();
    lock.lock();
    // TLS may already hold decrypted bytes that no readiness event will announce.
    if (_phase == Phase::Open && _ssl && SSL_pending(_ssl) > 0) readAvailable(lock);
}

void TLSocketStream::readAvailable(std::unique_lock<std::mutex>& lock) {
    std::vector<uint8_t> received;
    bool ended = false;
    base::Error error;
    uint8_t chunk[kReadChunk];
    for (;;) {
        long n;
        if (_ssl) {
            ERR_clear_error();
            {
                base::SigpipeGuard guard;
                n = SSL_read(_ssl, chunk, sizeof chunk);
            }
            if (n <= 0) {
                int code = SSL_get_error(_ssl, static_cast<int>(n));
                if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) break;
                if (code == SSL_ERROR_ZERO_RETURN || (code == SSL_ERROR_SYSCALL && errno == 0) ||
                    (code == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
                    ERR_clear_error();
                    ended = true;
                    break;
                }
                error = tlsError("TLS read failed");
                break;
            }
        } else {
            n = ::recv(_fd, chunk, sizeof chunk, 0);
            if (n == 0) {
                ended = true;
                break;
            }
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                error = posixError(errno);
                break;
            }
        }
        received.insert(received.end(), chunk, chunk + n);
    }
    auto bytes = _events.bytes;
    if (error) {
        // What arrived before the failure is still handed on.
        if (!received.empty() && bytes) {
            lock.unlock();
            bytes(std::move(received));
            lock.lock();
            if (_phase != Phase::Open) return;
        }
        return failLocked(lock, std::move(error));
    }
    auto end = _events.end;
    if (ended) {
        closeLocked();
        _events = {};
    }
    lock.unlock();
    if (!received.empty() && bytes) bytes(std::move(received));
    if (ended && end) end();
}

long TLSocketStream::write(std::span<const uint8_t> bytes) {
    std::lock_guard lock(_mutex);
    if (_phase != Phase::Open) return _phase == Phase::Closed ? -1 : 0;
    if (bytes.empty()) return 0;
    long n;
    if (_ssl) {
        n = writeTLS(bytes);
        if (n < 0) return writeFailed(tlsError("TLS write failed"));
    } else {
        n = ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return writeFailed(posixError(errno));
            n = 0;
        }
    }
    if ((static_cast<size_t>(n) < bytes.size() || !_sealed.empty()) && !_wantsSpace) {
        _wantsSpace = true;
        watch(base::RunLoop::Readable | base::RunLoop::Writable);
    }
    return n;
}

long TLSocketStream::writeTLS(std::span<const uint8_t> bytes) {
    // Nothing new is sealed while an earlier record waits for the connection.
    const int flushed = flushSealed();
    if (flushed <= 0) return flushed;
    const std::span<const uint8_t> chunk = bytes.first(std::min(bytes.size(), kTLSRecord));
    const int n = offerTLS(chunk);
    if (n != 0) return n;
    // The chunk may be sealed into a record already, to go out as it is now: it counts as taken (the caller
    // may reuse its buffer), and this copy is what OpenSSL is offered again.
    _sealed.assign(chunk.begin(), chunk.end());
    return static_cast<long>(chunk.size());
}

int TLSocketStream::flushSealed() {
    while (!_sealed.empty()) {
        const int n = offerTLS(_sealed);
        if (n <= 0) return n;
        _sealed.erase(_sealed.begin(), _sealed.begin() + n);
    }
    return 1;
}

int TLSocketStream::offerTLS(std::span<const uint8_t> bytes) {
    ERR_clear_error();
    int n;
    {
        base::SigpipeGuard guard;
        n = SSL_write(_ssl, bytes.data(), static_cast<int>(bytes.size()));
    }
    if (n > 0) return n;
    const int code = SSL_get_error(_ssl, n);
    return code == SSL_ERROR_WANT_WRITE || code == SSL_ERROR_WANT_READ ? 0 : -1;
}

bool TLSocketStream::hasPendingOutput() const {
    std::lock_guard lock(_mutex);
    return !_sealed.empty();
}

bool TLSocketStream::isOpen() const {
    std::lock_guard lock(_mutex);
    return _phase == Phase::Open;
}

void TLSocketStream::close() {
    std::lock_guard lock(_mutex);
    closeLocked();
    _events = {};
}

std::vector<base::Certificate> TLSocketStream::peerChain() const {
    std::lock_guard lock(_mutex);
    return _ssl ? chainOf(_ssl) : std::vector<base::Certificate>{};
}

long TLSocketStream::writeFailed(base::Error error) {
    base::Weak<TLSocketStream> weak(this);
    networkRunLoop()->perform([weak, error = std::move(error)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::unique_lock lock(self->_mutex);
        if (self->_phase == Phase::Open) self->failAfterReading(lock, std::move(error));
    });
    return -1;
}

void TLSocketStream::failAfterReading(std::unique_lock<std::mutex>& lock, base::Error error) {
    // A connection that broke while we wrote may still hold what the peer sent before it went (its close frame,
    // say): that is handed on first, then the end the peer sent or else this failure.
    readAvailable(lock);
    if (!lock.owns_lock()) lock.lock();
    if (_phase == Phase::Open) failLocked(lock, std::move(error));
}

void TLSocketStream::failLocked(std::unique_lock<std::mutex>& lock, base::Error error) {
    auto report = _events.error;
    closeLocked();
    _events = {};
    lock.unlock();
    if (report) report(std::move(error));
}

void TLSocketStream::closeLocked() {
    if (_phase == Phase::Closed) return;
    _phase = Phase::Closed;
    _sealed.clear();
    if (_watch) {
        networkRunLoop()->removeWatch(_watch);
        _watch = 0;
    }
    if (_ssl) {
        base::SigpipeGuard guard;
        SSL_shutdown(_ssl);
        SSL_free(_ssl);
        _ssl = nullptr;
    }
    if (_ctx) {
        SSL_CTX_free(_ctx);
        _ctx = nullptr;
    }
    if (_fd >= 0) {
        ::close(_fd);
        _fd = -1;
    }
}

