// The client end of a web socket (protocol version 13): handshake, frames, close handshake, pinning.
// Public calls from any thread; protocol state lives on a private serial queue; the delegate is
// called on the delegate queue (main by default). The socket keeps itself alive from open() to its clean-up.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "abtest/TLSocketStream.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/Certificate.h"
#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/OperationQueue.h"
#include "base/value/Error.h"
#include "base/value/Value.h"


class TLWebSocket;

enum class TLReadyState : int { Connecting = 0, Open = 1, Closing = 2, Closed = 3 };

inline constexpr std::string_view TLWebSocketErrorDomain = "com.tally.error.WebSocket";
// Pinning failures (code 23556, "Invalid server cert").
inline constexpr std::string_view TLWebSocketPinningErrorDomain = "com.tally.websocket";

enum TLWebSocketErrorCode : int64_t {
    TLWebSocketErrorBadResponse = 2132,
    TLWebSocketErrorBadHandshake = 2133,
    TLWebSocketErrorWriteFailed = 2145,
    TLWebSocketErrorInvalidServerCert = 23556,
};

// Implemented by a base::Object; the socket holds it weakly.
class TLWebSocketDelegate {
public:
    virtual ~TLWebSocketDelegate() = default;
    // A string value for a text message, a data value for a binary one.
    virtual void webSocketDidReceiveMessage(TLWebSocket* socket, const base::Value& message) = 0;
    virtual void webSocketDidOpen(TLWebSocket* socket) {}
    virtual void webSocketDidFailWithError(TLWebSocket* socket, const base::Error& error) {}
    virtual void webSocketDidCloseWithCode(TLWebSocket* socket, int64_t code, const std::string& reason,
                                           bool wasClean) {}
};

class TLWebSocket : public base::Object {
public:
    // Schemes ws, http, wss, https (the last two secure). Null for a request without a URL or
    // with another scheme.
    static base::Ref<TLWebSocket> create(base::URLRequest request, std::vector<std::string> protocols = {});
    static base::Ref<TLWebSocket> create(const base::URL& url, std::vector<std::string> protocols = {});
    ~TLWebSocket() override;

    void setDelegate(TLWebSocketDelegate* delegate);
    // Where the delegate is called: the operation queue when set, else the dispatch queue.
    void setDelegateDispatchQueue(base::Ref<base::DispatchQueue> queue);
    void setDelegateOperationQueue(base::Ref<base::OperationQueue> queue);
    // Certificates one of which must be the server's own or have signed its chain; validation
    // against the system anchors and the host name is then skipped. An empty list matches
    // nothing. Set before open().
    void setPinnedCertificates(std::optional<std::vector<base::Certificate>> certificates);
    // Largest message (or handshake head) accepted from the peer; a bigger one closes with 1009.
    void setMaximumMessageSize(uint64_t bytes);
    // How long closing may wait on the peer (for its close frame or its end of the connection, or
    // for room to write our last bytes) before the connection is dropped and the close reported
    // as 1006, not clean.
    void setCloseTimeout(double seconds);
    // How long opening may take (connection, TLS and the server's answer to the handshake) before the
    // socket fails with a time-out: a server that accepts and never answers would hold the link for good.
    void setOpenTimeout(double seconds);

    [[nodiscard]] const base::URL& url() const { return _url; }
    [[nodiscard]] TLReadyState readyState() const { return _readyState.load(); }
    // The sub-protocol the server chose, empty when none.
    [[nodiscard]] std::string protocol() const;

    // A header field of the request or a sub-protocol holding a line break or a NUL fails the socket with
    // NSURLErrorBadURL, before it connects.
    void open();
    void close() { closeWithCode(1000, std::nullopt); }
    void closeWithCode(int code, std::optional<std::string> reason);
    // A string goes out as a text frame, data as a binary frame, null as an empty text frame; any
    // other value is refused (logged). Send only after webSocketDidOpen: a message sent while connecting is
    // refused (logged); once closing began, messages are dropped. So is one (logged) that would take what waits to
    // go out past kMaximumWaitingOutput: the peer is not reading.
    void send(const base::Value& message);

    // "scheme://host[:port]/" with ws/wss read as http/https.
    static std::string originForURL(const base::URL& url);
    // Base64 of SHA-1 of key + the protocol's GUID: what the server must answer.
    static std::string acceptValueForKey(std::string_view key);

    static constexpr uint64_t kDefaultMaximumMessageSize = 16 * 1024 * 1024;
    static constexpr size_t kMaximumWaitingOutput = 32 * 1024 * 1024;
    static constexpr double kDefaultCloseTimeout = 30;
    static constexpr double kDefaultOpenTimeout = 60;

    // Bytes received and kept for reading, for tests.
    [[nodiscard]] size_t bufferedInputSize() const;
    // Bytes queued for writing and not yet taken by the connection, for tests.
    [[nodiscard]] size_t bufferedOutputSize() const;

private:
    TLWebSocket(base::URLRequest request, base::URL url, std::vector<std::string> protocols, bool secure);
    enum class ReadPhase { HandshakeHead, FrameHeader, Payload, Stopped };

    void performOnDelegateQueue(std::function<void()> block);
    void performDelegate(std::function<void(TLWebSocketDelegate*)> call);
    void setReadyState(TLReadyState state);
    void assertOnWorkQueue() const;

    // Work queue only.
    void onOpened();
    void onBytes(std::vector<uint8_t> bytes);
    void onStreamError(const base::Error& error);
    void onEnd();
    // Why the handshake cannot go out as asked (a caller's field or sub-protocol that would break its line, so
    // that what follows would add fields of its own or the head be cut short); empty when it can.
    [[nodiscard]] std::string handshakeFieldFault() const;
    void sendHandshake();
    void failWithError(const base::Error& error);
    void disconnect();
    void writeData(std::vector<uint8_t> bytes);
    void pumpWriting();
    void scheduleCleanup();
    void armCloseTimeout();
    void closeTimedOut();
    void openTimedOut();
    [[nodiscard]] bool readerStopped() const;
    void closeOnWorkQueue(int code, const std::optional<std::string>& reason);
    void sendFrame(uint8_t opcode, std::span<const uint8_t> payload);
    void answerPing(std::vector<uint8_t> payload);
    void sendPendingPong();
    void closeWithProtocolError(const std::string& message);
    bool checkPinnedCertificate();

    // Reading (TLWebSocketReader.cpp).
    void pumpReading();
    bool readHandshakeHead();
    bool readFrameHeader();
    bool readPayload();
    void startNewMessage();
    void handleFrameHeaderDone();
    void handleFrame(uint8_t opcode, std::vector<uint8_t> data);
    void handleClose(const std::vector<uint8_t>& data);
    void handleMessage(base::Value message);
    bool checkIncrementalUtf8();
    void closeWithCodeAndDisconnect(int code, const std::string& reason);

    const base::URLRequest _request;
    const base::URL _url;
    const std::vector<std::string> _requestedProtocols;
    const bool _secure;
    const base::Ref<base::DispatchQueue> _workQueue;

    mutable std::mutex _configMutex;  // guards the delegate, its queues and the protocol
    base::Weak<base::Object> _delegateObject;
    base::Ref<base::DispatchQueue> _delegateDispatchQueue;
    base::Ref<base::OperationQueue> _delegateOperationQueue;
    std::string _protocol;
    std::optional<std::vector<base::Certificate>> _pinnedCertificates;
    uint64_t _maximumMessageSize = kDefaultMaximumMessageSize;
    double _closeTimeout = kDefaultCloseTimeout;
    double _openTimeout = kDefaultOpenTimeout;

    std::atomic<TLReadyState> _readyState{TLReadyState::Connecting};

    // Work queue only.
    base::Ref<TLSocketStream> _stream;
    base::Ref<TLWebSocket> _selfRetain;
    bool _streamOpened = false;
    std::string _secKey;
    std::vector<uint8_t> _readBuffer;
    size_t _readBufferOffset = 0;
    std::vector<uint8_t> _outputBuffer;
    size_t _outputBufferOffset = 0;
    // At most one pong waits at a time, answering the latest ping: one on its way through the
    // delegate queue, or one in the output buffer that has not begun to go out.
    std::optional<std::vector<uint8_t>> _pendingPongPayload;
    struct QueuedPong {
        size_t start;
        size_t length;
    };
    std::optional<QueuedPong> _queuedPong;
    ReadPhase _readPhase = ReadPhase::HandshakeHead;
    uint8_t _currentFrameOpcode = 0;  // opcode of the data message under way, 0 for none
    size_t _currentFrameCount = 0;
    size_t _currentStringScanPosition = 0;
    std::vector<uint8_t> _currentFrameData;
    struct {
        bool fin = false;
        uint8_t opcode = 0;
        bool masked = false;
        uint64_t remaining = 0;
        uint64_t maskOffset = 0;
        std::array<uint8_t, 4> maskKey{};
    } _frame;
    std::vector<uint8_t> _controlData;
    std::string _closeReason;
    int64_t _closeCode = 0;
    bool _closeWhenFinishedWriting = false;
    bool _failed = false;
    bool _writeFailed = false;  // a write failed: the stream's error, when it comes, is reported as ours
    bool _receivedClose = false;  // the peer's close frame arrived (its code and reason are kept)
    bool _sentClose = false;
    bool _cleanupScheduled = false;
    bool _closeTimeoutArmed = false;
    bool _pinnedCertFound = false;
    bool _isPumping = false;
};

