// A TCP connection, optionally over TLS, driven by the shared web-socket network thread.
// Events run on that thread; write/close/peerChain from any thread. Owned by its socket.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/socket.h>

#include <openssl/ssl.h>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/Certificate.h"
#include "base/thread/RunLoop.h"
#include "base/value/Error.h"


class TLSocketStream : public base::Object {
public:
    struct Events {
        std::function<void()> opened;                       // connected (and TLS handshake done)
        std::function<void(std::vector<uint8_t>)> bytes;    // data arrived
        std::function<void()> space;                        // writing may go on
        std::function<void(base::Error)> error;             // the connection failed; no more events
        std::function<void()> end;                          // the peer closed; no more events
    };

    // validatesChain: a TLS peer must present a chain trusted for host (system anchors). Off only
    // when the caller checks the chain itself (pinned certificates).
    static base::Ref<TLSocketStream> create(std::string host, uint16_t port, bool secure, bool validatesChain);
    ~TLSocketStream() override;

    // The process-wide thread "com.tally.WebSocket.NetworkThread", started on first use.
    static base::RunLoop* networkRunLoop();

    // Connects on the network thread and reports through events.
    void open(Events events);
    // Bytes accepted (possibly fewer than offered; 0 when the connection cannot take any now, and
    // a space event follows once it can), or -1 when writing failed or the stream is closed. Accepted
    // bytes go out as they were; bytes not accepted are the caller's to offer again or change. A failed
    // write ends the stream through its events: the bytes still waiting to be read first, then the end
    // the peer sent or else an error.
    long write(std::span<const uint8_t> bytes);
    // Accepted bytes the connection has not taken yet (TLS only): close() now would lose them. A space
    // event follows once they are gone.
    [[nodiscard]] bool hasPendingOutput() const;
    [[nodiscard]] bool isOpen() const;
    // Closes the connection; no event starts after this returns.
    void close();
    // The TLS peer's chain, leaf first (empty for plain TCP or before the handshake).
    [[nodiscard]] std::vector<base::Certificate> peerChain() const;

    // One address of the host, with its port.
    struct Address {
        sockaddr_storage storage{};
        socklen_t length = 0;
    };
    // Tests: the addresses host names resolve to, in the order tried; empty restores the system's resolver.
    // Called on a dispatch worker, several at once.
    using Resolver = std::function<std::vector<Address>(const std::string& host, uint16_t port)>;
    static void setResolverForTesting(Resolver resolver);

private:
    TLSocketStream(std::string host, uint16_t port, bool secure, bool validatesChain);
    enum class Phase { Idle, Connecting, Handshaking, Open, Closed };
    // Connects to the addresses the host resolved to, unless the stream was closed meanwhile.
    void startConnect(std::vector<Address> addresses);
    // Connects to the next address the host resolved to; fails with the last error when none is left.
    void connectNext(std::unique_lock<std::mutex>& lock);
    void onReady(unsigned ready);
    void becomeOpen(std::unique_lock<std::mutex>& lock);
    void continueHandshake(std::unique_lock<std::mutex>& lock);
    void readAvailable(std::unique_lock<std::mutex>& lock);
    long writeTLS(std::span<const uint8_t> bytes);
    // Offers the sealed bytes again: 1 when all are gone, 0 while the connection takes no more, -1 on failure.
    int flushSealed();
    // One SSL_write: the bytes taken, 0 while the connection takes none (offer the same bytes again), -1 on failure.
    int offerTLS(std::span<const uint8_t> bytes);
    // A failed write: reading and then failing happen on the network thread. Returns -1.
    long writeFailed(base::Error error);
    // Hands on what is still to be read, then fails with error unless that ended the stream.
    void failAfterReading(std::unique_lock<std::mutex>& lock, base::Error error);
    void failLocked(std::unique_lock<std::mutex>& lock, base::Error error);
    void closeLocked();
    void watch(unsigned events);

    const std::string _host;
    const uint16_t _port;
    const bool _secure;
    const bool _validatesChain;

    mutable std::mutex _mutex;
    Phase _phase = Phase::Idle;
    int _fd = -1;
    SSL_CTX* _ctx = nullptr;
    SSL* _ssl = nullptr;
    base::RunLoop::WatchId _watch = 0;
    // The addresses still to try while connecting, and why the last one failed.
    std::vector<Address> _addresses;
    size_t _nextAddress = 0;
    int _connectError = ECONNREFUSED;
    bool _wantsSpace = false;
    // Accepted bytes TLS has sealed into a record the connection has not taken; OpenSSL must be offered
    // the same bytes again.
    std::vector<uint8_t> _sealed;
    Events _events;
};

