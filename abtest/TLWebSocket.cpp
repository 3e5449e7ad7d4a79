#include "abtest/TLWebSocket.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "abtest/TLWebSocketFrame.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/ServerTrust.h"
#include "base/net/URLError.h"
#include "base/text/Base64.h"
#include "base/text/Digest.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/text/SecureRandom.h"


using namespace tlws;

namespace {

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Compacts a buffer once its consumed part passes 4096 bytes and half of it.
void compact(std::vector<uint8_t>& buffer, size_t& offset) {
    if (offset > 4096 && offset > buffer.size() / 2) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
        offset = 0;
    }
}

// "host[:port]" as the "Host" and "Origin" fields carry it: an IPv6 literal keeps its brackets.
std::string hostAndPort(const base::URL& url) {
    const std::string host = url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
    return url.port() ? host + ":" + std::to_string(*url.port()) : host;
}

// A frame as a client sends it: masked with a fresh key.
std::vector<uint8_t> maskedFrame(uint8_t opcode, std::span<const uint8_t> payload) {
    std::array<uint8_t, 4> key{};
    base::secureRandomBytes(key);
    return encodeFrame(opcode, payload, key);
}

}  // namespace

base::Ref<TLWebSocket> TLWebSocket::create(base::URLRequest request, std::vector<std::string> protocols) {
    if (!request.url() || !request.url()->isValid()) return nullptr;
    base::URL url = *request.url();
    const std::string scheme = lowercase(url.scheme());
    if (scheme != "ws" && scheme != "http" && scheme != "wss" && scheme != "https") return nullptr;
    const bool secure = scheme == "wss" || scheme == "https";
    return base::Ref<TLWebSocket>::adopt(new TLWebSocket(std::move(request), std::move(url), std::move(protocols), secure));
}

base::Ref<TLWebSocket> TLWebSocket::create(const base::URL& url, std::vector<std::string> protocols) {
    return create(base::URLRequest(url), std::move(protocols));
}

TLWebSocket::TLWebSocket(base::URLRequest request, base::URL url, std::vector<std::string> protocols, bool secure)
    : _request(std::move(request)),
      _url(std::move(url)),
      _requestedProtocols(std::move(protocols)),
      _secure(secure),
      _workQueue(base::DispatchQueue::create("")),
      _delegateDispatchQueue(base::DispatchQueue::main()) {
    _workQueue->setSpecific(this, this);
}

TLWebSocket::~TLWebSocket() {
    if (_stream) _stream->close();
}

void TLWebSocket::assertOnWorkQueue() const {
    if (base::DispatchQueue::getSpecific(this) != this) {
        base::checkedLog("TLWebSocket: protocol state touched outside the work queue");
        std::abort();
    }
}

void TLWebSocket::setDelegate(TLWebSocketDelegate* delegate) {
    std::lock_guard lock(_configMutex);
    _delegateObject = base::Weak<base::Object>(dynamic_cast<base::Object*>(delegate));
}

void TLWebSocket::setDelegateDispatchQueue(base::Ref<base::DispatchQueue> queue) {
    std::lock_guard lock(_configMutex);
    _delegateDispatchQueue = std::move(queue);
}

void TLWebSocket::setDelegateOperationQueue(base::Ref<base::OperationQueue> queue) {
    std::lock_guard lock(_configMutex);
    _delegateOperationQueue = std::move(queue);
}

void TLWebSocket::setPinnedCertificates(std::optional<std::vector<base::Certificate>> certificates) {
    std::lock_guard lock(_configMutex);
    _pinnedCertificates = std::move(certificates);
}

void TLWebSocket::setMaximumMessageSize(uint64_t bytes) {
    std::lock_guard lock(_configMutex);
    _maximumMessageSize = bytes;
}

void TLWebSocket::setCloseTimeout(double seconds) {
    std::lock_guard lock(_configMutex);
    _closeTimeout = seconds;
}

void TLWebSocket::setOpenTimeout(double seconds) {
    std::lock_guard lock(_configMutex);
    _openTimeout = seconds;
}

size_t TLWebSocket::bufferedInputSize() const {
    size_t size = 0;
    _workQueue->sync([&] { size = _readBuffer.size() - _readBufferOffset; });
    return size;
}

size_t TLWebSocket::bufferedOutputSize() const {
    size_t size = 0;
    _workQueue->sync([&] { size = _outputBuffer.size() - _outputBufferOffset; });
    return size;
}

std::string TLWebSocket::protocol() const {
    std::lock_guard lock(_configMutex);
    return _protocol;
}

std::string TLWebSocket::originForURL(const base::URL& url) {
    std::string scheme = lowercase(url.scheme());
    if (scheme == "wss") scheme = "https";
    if (scheme == "ws") scheme = "http";
    return scheme + "://" + hostAndPort(url) + "/";
}

std::string TLWebSocket::acceptValueForKey(std::string_view key) {
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    const auto digest = base::sha1(text);
    return base::base64Encode(std::span<const uint8_t>(digest));
}

void TLWebSocket::setReadyState(TLReadyState state) {
    TLReadyState current = _readyState.load();
    while (static_cast<int>(current) < static_cast<int>(state) && !_readyState.compare_exchange_weak(current, state)) {
    }
}

void TLWebSocket::performOnDelegateQueue(std::function<void()> block) {
    base::Ref<base::DispatchQueue> dispatchQueue;
    base::Ref<base::OperationQueue> operationQueue;
    {
        std::lock_guard lock(_configMutex);
        dispatchQueue = _delegateDispatchQueue;
        operationQueue = _delegateOperationQueue;
    }
    if (operationQueue) {
        operationQueue->addOperationWithBlock(std::move(block));
    } else if (dispatchQueue) {
        dispatchQueue->async(std::move(block));
    }
}

void TLWebSocket::performDelegate(std::function<void(TLWebSocketDelegate*)> call) {
    base::Weak<base::Object> delegate;
    {
        std::lock_guard lock(_configMutex);
        delegate = _delegateObject;
    }
    base::Ref<TLWebSocket> self(this);
    performOnDelegateQueue([self, delegate, call = std::move(call)] {
        base::Ref<base::Object> object = delegate.lock();
        if (auto* target = dynamic_cast<TLWebSocketDelegate*>(object.get())) call(target);
    });
}

void TLWebSocket::open() {
    base::Ref<TLWebSocket> self(this);
    _workQueue->async([self] {
        if (self->_stream || self->readyState() != TLReadyState::Connecting) return;
        self->_selfRetain = self;
        if (std::string fault = self->handshakeFieldFault(); !fault.empty()) {
            base::checkedLog("TLWebSocket: not opened: %s", fault.c_str());
            self->_sentClose = true;  // nothing was connected, so nothing is left to close or wait for
            self->failWithError(base::makeURLError(base::NSURLErrorBadURL, self->_url, fault));
            return;
        }
        bool pinned;
        double openTimeout;
        {
            std::lock_guard lock(self->_configMutex);
            pinned = self->_pinnedCertificates.has_value();
            openTimeout = self->_openTimeout;
        }
        base::Weak<TLWebSocket> weakSelf(self.get());
        self->_workQueue->after(openTimeout, [weakSelf] {
            if (auto socket = weakSelf.lock()) socket->openTimedOut();
        });
        const int port = self->_url.port().value_or(self->_secure ? 443 : 80);
        self->_stream = TLSocketStream::create(self->_url.host(), static_cast<uint16_t>(port), self->_secure,
                                               self->_secure && !pinned);
        base::Weak<TLWebSocket> weak(self.get());
        auto onQueue = [weak](std::function<void(TLWebSocket*)> work) {
            if (auto socket = weak.lock()) {
                socket->_workQueue->async([socket, work = std::move(work)] { work(socket.get()); });
            }
        };
        TLSocketStream::Events events;
        events.opened = [onQueue] { onQueue([](TLWebSocket* s) { s->onOpened(); }); };
        events.bytes = [onQueue](std::vector<uint8_t> bytes) {
            onQueue([bytes = std::move(bytes)](TLWebSocket* s) mutable { s->onBytes(std::move(bytes)); });
        };
        events.space = [onQueue] { onQueue([](TLWebSocket* s) { s->pumpWriting(); }); };
        events.error = [onQueue](base::Error error) {
            onQueue([error](TLWebSocket* s) { s->onStreamError(error); });
        };
        events.end = [onQueue] { onQueue([](TLWebSocket* s) { s->onEnd(); }); };
        self->_stream->open(std::move(events));
    });
}

bool TLWebSocket::checkPinnedCertificate() {
    std::optional<std::vector<base::Certificate>> pins;
    {
        std::lock_guard lock(_configMutex);
        pins = _pinnedCertificates;
    }
    if (!_secure || !pins || _pinnedCertFound) return true;
    // The pin must be on the path that signs the leaf whose key the TLS handshake proved: a
    // certificate merely sent along in the chain proves nothing. No anchors would mean the
    // system's roots, so an empty list matches nothing.
    if (!pins->empty()) {
        auto trust = base::ServerTrust::create(_stream->peerChain(), base::TrustPolicy::basicX509());
        trust->setAnchorCertificates(*pins);
        _pinnedCertFound = trust->isTrusted();
    }
    if (_pinnedCertFound) return true;
    failWithError(base::Error::withDescription(std::string(TLWebSocketPinningErrorDomain),
                                               TLWebSocketErrorInvalidServerCert, "Invalid server cert"));
    return false;
}

void TLWebSocket::onOpened() {
    assertOnWorkQueue();
    // Pins are checked before a single byte goes to the server.
    if (!checkPinnedCertificate()) return;
    _streamOpened = true;
    if (readyState() == TLReadyState::Connecting) sendHandshake();
    pumpWriting();
    pumpReading();
}

std::string TLWebSocket::handshakeFieldFault() const {
    for (const auto& [name, value] : _request.allHTTPHeaderFields().fields()) {
        // A colon in a name would end the name early and shift the rest into the value.
        if (!base::HTTPHeaders::fitsOnLine(name) || name.find(':') != std::string::npos)
            return "A header field name of the request holds a line break, a NUL or a colon.";
        if (!base::HTTPHeaders::fitsOnLine(value))
            return "The request's header field \"" + name + "\" holds a line break or a NUL.";
    }
    for (const auto& protocol : _requestedProtocols) {
        if (!base::HTTPHeaders::fitsOnLine(protocol)) return "A requested sub-protocol holds a line break or a NUL.";
    }
    return {};
}

void TLWebSocket::sendHandshake() {
    auto key = base::secureRandomBytes(16);
    _secKey = base::base64Encode(std::span<const uint8_t>(key));

    base::HTTPHeaders headers;
    headers.set("Host", hostAndPort(_url));
    headers.set("Upgrade", "websocket");
    headers.set("Connection", "Upgrade");
    headers.set("Sec-WebSocket-Key", _secKey);
    headers.set("Sec-WebSocket-Version", "13");
    headers.set("Origin", originForURL(_url));
    if (!_requestedProtocols.empty()) {
        std::string joined;
        for (const auto& p : _requestedProtocols) joined += (joined.empty() ? "" : ", ") + p;
        headers.set("Sec-WebSocket-Protocol", joined);
    }
    for (const auto& field : _request.allHTTPHeaderFields().fields()) headers.set(field.first, field.second);

    std::string head = "GET " + _url.requestTarget() + " HTTP/1.1\r\n";
    for (const auto& field : headers.fields()) head += field.first + ": " + field.second + "\r\n";
    head += "\r\n";
    writeData(std::vector<uint8_t>(head.begin(), head.end()));
    _readPhase = ReadPhase::HandshakeHead;
}

void TLWebSocket::onBytes(std::vector<uint8_t> bytes) {
    assertOnWorkQueue();
    if (!checkPinnedCertificate()) return;
    // Nothing more will be read: keeping what a peer goes on sending would let it fill our memory
    // while the connection waits to close.
    if (readerStopped()) return;
    _readBuffer.insert(_readBuffer.end(), bytes.begin(), bytes.end());
    pumpReading();
}

bool TLWebSocket::readerStopped() const {
    const TLReadyState state = readyState();
    return state == TLReadyState::Closed || _readPhase == ReadPhase::Stopped ||
           (state == TLReadyState::Closing && _readPhase == ReadPhase::HandshakeHead);
}

void TLWebSocket::onStreamError(const base::Error& error) {
    assertOnWorkQueue();
    // After the peer's close frame the connection may break rather than end (our answer met a closed
    // connection): the peer closed all the same, cleanly.
    if (_receivedClose) return onEnd();
    failWithError(_writeFailed ? base::Error::withDescription(std::string(TLWebSocketErrorDomain),
                                                              TLWebSocketErrorWriteFailed, "Error writing to stream")
                               : error);
    _readBuffer.clear();
    _readBufferOffset = 0;
}

void TLWebSocket::onEnd() {
    assertOnWorkQueue();
    pumpReading();
    if (readyState() != TLReadyState::Closed) setReadyState(TLReadyState::Closed);
    scheduleCleanup();
    if (!_sentClose && !_failed) {
        _sentClose = true;
        // After the peer's close frame the connection ended cleanly; without one it was lost (1006).
        const bool clean = _receivedClose;
        const int64_t code = clean ? _closeCode : 1006;
        const std::string reason = clean ? _closeReason : "Stream end encountered";
        base::Ref<TLWebSocket> self(this);
        performDelegate([self, code, reason, clean](TLWebSocketDelegate* d) {
            d->webSocketDidCloseWithCode(self.get(), code, reason, clean);
        });
    }
}

void TLWebSocket::failWithError(const base::Error& error) {
    assertOnWorkQueue();
    if (readyState() == TLReadyState::Closed) return;
    _failed = true;
    setReadyState(TLReadyState::Closed);
    base::Ref<TLWebSocket> self(this);
    performDelegate([self, error](TLWebSocketDelegate* d) { d->webSocketDidFailWithError(self.get(), error); });
    disconnect();
    scheduleCleanup();
}

void TLWebSocket::disconnect() {
    assertOnWorkQueue();
    _closeWhenFinishedWriting = true;
    armCloseTimeout();
    pumpWriting();
}

void TLWebSocket::armCloseTimeout() {
    assertOnWorkQueue();
    if (_closeTimeoutArmed || _sentClose) return;
    _closeTimeoutArmed = true;
    double seconds;
    {
        std::lock_guard lock(_configMutex);
        seconds = _closeTimeout;
    }
    base::Weak<TLWebSocket> weak(this);
    _workQueue->after(seconds, [weak] {
        if (auto self = weak.lock()) self->closeTimedOut();
    });
}

void TLWebSocket::closeTimedOut() {
    assertOnWorkQueue();
    if (_sentClose) return;
    // The peer neither answered nor ended the connection, or it takes no more bytes: drop it.
    _sentClose = true;
    _closeWhenFinishedWriting = true;
    _readBuffer.clear();
    _readBufferOffset = 0;
    if (_stream) _stream->close();
    setReadyState(TLReadyState::Closed);
    if (!_failed) {
        base::Ref<TLWebSocket> self(this);
        performDelegate([self](TLWebSocketDelegate* d) {
            d->webSocketDidCloseWithCode(self.get(), 1006, "Close handshake timed out", false);
        });
    }
    scheduleCleanup();
}

void TLWebSocket::openTimedOut() {
    assertOnWorkQueue();
    if (readyState() != TLReadyState::Connecting) return;
    // Nothing more can come of this connection: it goes at once, with nothing left to write or wait for.
    _sentClose = true;
    if (_stream) _stream->close();
    failWithError(base::makeURLError(base::NSURLErrorTimedOut, _url));
}

void TLWebSocket::writeData(std::vector<uint8_t> bytes) {
    assertOnWorkQueue();
    if (_closeWhenFinishedWriting) return;
    _outputBuffer.insert(_outputBuffer.end(), bytes.begin(), bytes.end());
    pumpWriting();
}

void TLWebSocket::pumpWriting() {
    assertOnWorkQueue();
    if (!_stream) return;
    if (_outputBufferOffset < _outputBuffer.size() && _streamOpened && !_sentClose) {
        long written = _stream->write(std::span(_outputBuffer).subspan(_outputBufferOffset));
        if (written < 0 && _receivedClose) {
            // The peer closed the handshake and may end the connection before our answer goes out: the close
            // is clean all the same, and what waits to go out has no one left to take it.
            _queuedPong.reset();
            written = static_cast<long>(_outputBuffer.size() - _outputBufferOffset);
        } else if (written < 0) {
            // What the peer sent before the connection broke (its close frame, say) may still be on its way:
            // the stream's end or error follows it, and decides.
            _writeFailed = true;
            return;
        }
        _outputBufferOffset += static_cast<size_t>(written);
        // A pong that has begun to go out can no longer be changed.
        if (_queuedPong && _queuedPong->start < _outputBufferOffset) _queuedPong.reset();
        const size_t offsetBefore = _outputBufferOffset;
        compact(_outputBuffer, _outputBufferOffset);
        if (_queuedPong) _queuedPong->start -= offsetBefore - _outputBufferOffset;
        if (_outputBufferOffset == _outputBuffer.size()) {
            _outputBuffer.clear();
            _outputBufferOffset = 0;
        }
    }
    // Bytes the stream took but the connection has not (a sealed TLS record) would be lost by closing now.
    if (_closeWhenFinishedWriting && _outputBufferOffset == _outputBuffer.size() && _streamOpened && !_sentClose &&
        !_stream->hasPendingOutput()) {
        _sentClose = true;
        _stream->close();
        setReadyState(TLReadyState::Closed);
        if (!_failed) {
            base::Ref<TLWebSocket> self(this);
            const int64_t code = _closeCode;
            const std::string reason = _closeReason;
            performDelegate([self, code, reason](TLWebSocketDelegate* d) {
                d->webSocketDidCloseWithCode(self.get(), code, reason, true);
            });
        }
        scheduleCleanup();
    }
}

void TLWebSocket::scheduleCleanup() {
    assertOnWorkQueue();
    if (_cleanupScheduled) return;
    _cleanupScheduled = true;
    base::Ref<TLWebSocket> self(this);
    TLSocketStream::networkRunLoop()->perform([self] {
        if (self->_stream) self->_stream->close();
        self->_workQueue->async([self] { self->_selfRetain = nullptr; });
    });
}

void TLWebSocket::closeWithCode(int code, std::optional<std::string> reason) {
    base::Ref<TLWebSocket> self(this);
    _workQueue->async([self, code, reason = std::move(reason)] { self->closeOnWorkQueue(code, reason); });
}

void TLWebSocket::closeOnWorkQueue(int code, const std::optional<std::string>& reason) {
    assertOnWorkQueue();
    const TLReadyState state = readyState();
    if (state == TLReadyState::Closing || state == TLReadyState::Closed) return;
    setReadyState(TLReadyState::Closing);
    if (state == TLReadyState::Connecting) {
        disconnect();
        return;
    }
    // A longer reason would make a control frame the peer must refuse: it is cut to fit.
    const std::string fitting(closeReasonThatFits(reason ? std::string_view(*reason) : std::string_view()));
    // Reported unless the peer's close frame answers with its own.
    if (!_receivedClose) {
        _closeCode = code;
        _closeReason = fitting;
    }
    const auto payload = closePayload(code, fitting);
    sendFrame(OpcodeClose, payload);
    armCloseTimeout();
}

void TLWebSocket::send(const base::Value& message) {
    uint8_t opcode;
    std::vector<uint8_t> payload;
    if (message.isString()) {
        opcode = OpcodeText;
        payload.assign(message.asString().begin(), message.asString().end());
    } else if (message.isData()) {
        opcode = OpcodeBinary;
        payload = message.asData();
    } else if (message.isNull()) {
        opcode = OpcodeText;
    } else {
        base::checkedLog("TLWebSocket: cannot send a value that is neither text nor data");
        return;
    }
    // Bytes written now would go out ahead of (or into) the opening handshake and spoil it.
    if (readyState() == TLReadyState::Connecting) {
        base::checkedLog("TLWebSocket: message not sent: the socket is not open yet");
        return;
    }
    base::Ref<TLWebSocket> self(this);
    _workQueue->async([self, opcode, payload = std::move(payload)] {
        // Our close frame is the last we send: a message behind it breaks the protocol.
        if (self->readyState() >= TLReadyState::Closing) return;
        // A peer that never reads would otherwise have us keep every message for good.
        if (self->_outputBuffer.size() - self->_outputBufferOffset + payload.size() > kMaximumWaitingOutput) {
            base::checkedLog("TLWebSocket: message of %zu bytes dropped: the peer is not reading what waits to go out",
                             payload.size());
            return;
        }
        self->sendFrame(opcode, payload);
    });
}

void TLWebSocket::sendFrame(uint8_t opcode, std::span<const uint8_t> payload) {
    assertOnWorkQueue();
    std::vector<uint8_t> frame;
    try {
        frame = maskedFrame(opcode, payload);
    } catch (const std::bad_alloc&) {
        closeOnWorkQueue(1009, "Message too big");
        return;
    }
    writeData(std::move(frame));
}

void TLWebSocket::answerPing(std::vector<uint8_t> payload) {
    assertOnWorkQueue();
    // A peer may ping faster than it reads our answers: only the latest ping waiting for its pong
    // is answered, so pings cannot pile pongs up in our memory.
    if (_queuedPong) {
        const auto frame = maskedFrame(OpcodePong, payload);  // a ping's payload is under 126 bytes
        const auto at = _outputBuffer.begin() + static_cast<std::ptrdiff_t>(_queuedPong->start);
        _outputBuffer.insert(_outputBuffer.erase(at, at + static_cast<std::ptrdiff_t>(_queuedPong->length)),
                             frame.begin(), frame.end());
        _queuedPong->length = frame.size();
        return;
    }
    const bool underWay = _pendingPongPayload.has_value();
    _pendingPongPayload = std::move(payload);
    if (underWay) return;
    base::Ref<TLWebSocket> self(this);
    // The pong follows the messages already handed to the delegate.
    performOnDelegateQueue([self] { self->_workQueue->async([self] { self->sendPendingPong(); }); });
}

void TLWebSocket::sendPendingPong() {
    assertOnWorkQueue();
    if (!_pendingPongPayload) return;
    auto frame = maskedFrame(OpcodePong, *_pendingPongPayload);
    _pendingPongPayload.reset();
    // The ping came while the socket was open; closed or closing since, it sends nothing after its close frame.
    if (_closeWhenFinishedWriting || readyState() != TLReadyState::Open) return;
    _queuedPong = QueuedPong{_outputBuffer.size(), frame.size()};
    writeData(std::move(frame));
}

void TLWebSocket::closeWithProtocolError(const std::string& message) {
    closeWithCodeAndDisconnect(1002, message);
}

void TLWebSocket::closeWithCodeAndDisconnect(int code, const std::string& reason) {
    assertOnWorkQueue();
    // Failing the connection: nothing more is read, and what is reported is this code and reason.
    _readPhase = ReadPhase::Stopped;
    closeOnWorkQueue(code, reason);
    base::Ref<TLWebSocket> self(this);
    _workQueue->async([self] { self->disconnect(); });
}

