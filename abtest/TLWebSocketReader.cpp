// The reading side of TLWebSocket: the handshake response head, frame headers, message assembly
// and control frames. Everything here runs on the socket's work queue.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "abtest/TLWebSocket.h"
#include "abtest/TLWebSocketFrame.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/URLError.h"
#include "base/text/Format.h"


using namespace tlws;

namespace {

// Limit on the bytes held while the blank line that ends the response head has not arrived; beyond
// it the open fails instead of buffering on.
constexpr size_t kMaximumHeadSize = 64 * 1024;

std::string trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
}

struct ResponseHead {
    int status = 0;
    base::HTTPHeaders headers;
};

// Expects the head with its closing blank line, so a first line end is present. Only a bad status
// line gives nullopt; a field line without a colon is skipped.
std::optional<ResponseHead> parseHead(std::string_view head) {
    ResponseHead response;
    size_t lineEnd = head.find("\r\n");
    std::string_view statusLine = head.substr(0, lineEnd);
    if (!statusLine.starts_with("HTTP/")) return std::nullopt;
    size_t space = statusLine.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    // Exactly three digits, then the reason phrase or the line's end.
    std::string_view code = statusLine.substr(space + 1);
    // For "HTTP/1.1 101 Switching Protocols" this leaves "101". Without a reason phrase no blank
    // is found and the rest of the line is kept, so "1010" reaches the length test whole and is
    // refused.
    code = code.substr(0, code.find(' '));
    if (code.size() != 3 || !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    response.status = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    size_t start = lineEnd + 2;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos) end = head.size();
        std::string_view line = head.substr(start, end - start);
        start = end + 2;
        if (line.empty()) break;
        // The first colon splits the line, so a value may contain colons itself.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        response.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return response;
}

// Whether a comma-separated field holds the token, compared without case.
bool hasToken(const std::optional<std::string>& field, std::string_view token) {
    if (!field) return false;
    std::string_view rest = *field;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string one = trim(rest.substr(0, comma));
        // Only the field's side is lowered, so callers must pass the token in lower case. In
        // "keep-alive, UPGRADE" the first item fails on its size and the second, trimmed, matches
        // "upgrade".
        if (one.size() == token.size() &&
            std::equal(one.begin(), one.end(), token.begin(), [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; })) {
            return true;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

// Runs the reader as a state machine: each pass lets the current phase consume from
// _readBufferOffset on, until a phase reports no progress. Phase and offset are members, so a
// later call resumes in the middle of a head, header or payload.
void TLWebSocket::pumpReading() {
    assertOnWorkQueue();
    // A call made from within the loop returns at once; the outer loop looks at the state and the
    // buffer again on its next pass. A plain flag is enough because all of this runs on the work
    // queue.
    if (_isPumping) return;
    _isPumping = true;
    for (;;) {
        // While closing, frames are still read: the peer's close frame ends the closing handshake.
        const TLReadyState state = readyState();
        if (state == TLReadyState::Closed) break;
        // A close asked for during the handshake makes the response pointless; reading it could
        // still turn the state to Open.
        if (state == TLReadyState::Closing && _readPhase == ReadPhase::HandshakeHead) break;
        if (_readBufferOffset >= _readBuffer.size()) break;
        bool progressed = false;
        switch (_readPhase) {
        case ReadPhase::HandshakeHead: progressed = readHandshakeHead(); break;
        case ReadPhase::FrameHeader: progressed = readFrameHeader(); break;
        case ReadPhase::Payload: progressed = readPayload(); break;
        case ReadPhase::Stopped: break;
        }
        if (!progressed) break;
    }
    // Once the reader has stopped for good, what is left will never be read.
    if (_readBufferOffset >= _readBuffer.size() || readerStopped()) {
        _readBuffer.clear();
        _readBufferOffset = 0;
    } else {
        // Consumed bytes are erased only when they outweigh the rest, so an erase moves fewer
        // bytes than it drops. With 10000 bytes buffered and 6000 consumed, 4000 are moved; with
        // 4000 consumed, nothing is.
        if (_readBufferOffset > 4096 && _readBufferOffset > _readBuffer.size() / 2) {
            _readBuffer.erase(_readBuffer.begin(), _readBuffer.begin() + static_cast<std::ptrdiff_t>(_readBufferOffset));
            _readBufferOffset = 0;
        }
    }
    _isPumping = false;
}

bool TLWebSocket::readHandshakeHead() {
    if (!_streamOpened || _secKey.empty()) return false;
    static constexpr std::string_view delimiter = "\r\n\r\n";
    auto begin = _readBuffer.begin() + static_cast<std::ptrdiff_t>(_readBufferOffset);
    auto found = std::search(begin, _readBuffer.end(), delimiter.begin(), delimiter.end());
    if (found == _readBuffer.end()) {
        if (_readBuffer.size() - _readBufferOffset > kMaximumHeadSize) {
            _readPhase = ReadPhase::Stopped;
            failWithError(base::makeURLError(base::NSURLErrorCannotParseResponse, _url));
        }
        return false;
    }
    const std::string head(begin, found + static_cast<std::ptrdiff_t>(delimiter.size()));
    // Only the head is consumed. Frames the server sent right behind it stay in the buffer for the
    // next pass of pumpReading.
    _readBufferOffset += head.size();
    // Stopped is set before any check, so each refusal below leaves the reader halted;
    // startNewMessage moves it on once the handshake has passed.
    _readPhase = ReadPhase::Stopped;

    auto response = parseHead(head);
    if (!response) {
        failWithError(base::makeURLError(base::NSURLErrorCannotParseResponse, _url));
        return false;
    }
    // Only "101 Switching Protocols" upgrades the connection; any other answer is no web socket.
    if (response->status != 101) {
        failWithError(base::Error::withDescription(
            std::string(TLWebSocketErrorDomain), TLWebSocketErrorBadResponse,
            base::checkedFormat("received bad response code from server %ld", static_cast<long>(response->status))));
        return false;
    }
    auto badHandshake = [this](const char* why) {
        failWithError(base::Error::withDescription(std::string(TLWebSocketErrorDomain), TLWebSocketErrorBadHandshake, why));
        return false;
    };
    auto accept = response->headers.value("Sec-WebSocket-Accept");
    if (!accept || *accept != acceptValueForKey(_secKey)) return badHandshake("Invalid Sec-WebSocket-Accept response");
    if (!hasToken(response->headers.value("Upgrade"), "websocket")) return badHandshake("Server did not upgrade to websocket");
    if (!hasToken(response->headers.value("Connection"), "upgrade")) return badHandshake("Server did not answer Connection: Upgrade");
    // No extension is asked for, so none may be in use.
    if (!trim(response->headers.value("Sec-WebSocket-Extensions").value_or("")).empty()) {
        return badHandshake("Server specified Sec-WebSocket-Extensions that weren't requested");
    }
    // A server may leave the protocol out even when some were offered, but one it names must equal
    // an offered one exactly, including case.
    if (auto chosen = response->headers.value("Sec-WebSocket-Protocol")) {
        if (std::find(_requestedProtocols.begin(), _requestedProtocols.end(), *chosen) == _requestedProtocols.end()) {
            failWithError(base::Error::withDescription(std::string(TLWebSocketErrorDomain), TLWebSocketErrorBadHandshake,
                                                       "Server specified Sec-WebSocket-Protocol that wasn't requested"));
            return false;
        }
        std::lock_guard lock(_configMutex);
        _protocol = *chosen;
    }
    // The protocol is stored and the state is Open before the delegate call is handed over, so
    // webSocketDidOpen finds both in place.
    setReadyState(TLReadyState::Open);
    base::Ref<TLWebSocket> self(this);
    performDelegate([self](TLWebSocketDelegate* d) { d->webSocketDidOpen(self.get()); });
    startNewMessage();
    return true;
}

// A frame count of zero is what tells readFrameHeader that no message is under way. The clear also
// gives _currentFrameData a defined state after its contents were moved out to handleFrame.
void TLWebSocket::startNewMessage() {
    _currentFrameData.clear();
    _currentFrameOpcode = 0;
    _currentFrameCount = 0;
    _currentStringScanPosition = 0;
    _readPhase = ReadPhase::FrameHeader;
}

// An incomplete header returns false with nothing consumed, so the next attempt decodes again from
// the same first byte.
bool TLWebSocket::readFrameHeader() {
    auto header = decodeFrameHeader(std::span(_readBuffer).subspan(_readBufferOffset));
    if (!header) return false;
    _readBufferOffset += header->headerLength;
    _readPhase = ReadPhase::Stopped;

    if (header->rsv) {
        closeWithProtocolError("Server used RSV bits");
        return false;
    }
    uint8_t opcode = header->opcode;
    // Control frames skip these order checks because they may come between the fragments of a
    // message. A continuation takes over the first frame's opcode: text (1) followed by opcode 0
    // is handled as 1 again.
    if (!isControlOpcode(opcode)) {
        if (opcode != 0 && _currentFrameCount > 0) {
            closeWithProtocolError("all data frames after the initial data frame must have opcode 0");
            return false;
        }
        if (opcode == 0) {
            if (_currentFrameCount == 0) {
                closeWithProtocolError("cannot continue a message");
                return false;
            }
            opcode = _currentFrameOpcode;
        }
    }
    if (header->masked) {
        closeWithProtocolError("Client must receive unmasked data");
        return false;
    }
    _frame.fin = header->fin;
    _frame.opcode = opcode;
    _frame.masked = header->masked;
    _frame.maskKey = header->maskKey;
    _frame.remaining = header->payloadLength;
    _frame.maskOffset = 0;
    handleFrameHeaderDone();
    // This also returns true when handleFrameHeaderDone refused the frame; pumpReading looks at
    // the state and the phase again before it reads on.
    return true;
}

void TLWebSocket::handleFrameHeaderDone() {
    if (readyState() == TLReadyState::Closed) return;
    const bool control = isControlOpcode(_frame.opcode);
    if (control && !_frame.fin) return closeWithProtocolError("Fragmented control frames not allowed");
    if (control && _frame.remaining >= 126) {
        return closeWithProtocolError("Control frames cannot have payloads larger than 126 bytes");
    }
    // The size test below looks at the announced length alone first, so that a huge one is refused
    // before it enters the sum. With a limit of 1000, 600 bytes held and 600 announced make 1200
    // and are refused before that payload is read.
    if (!control) {
        uint64_t maximum;
        {
            std::lock_guard lock(_configMutex);
            maximum = _maximumMessageSize;
        }
        // Messages are assembled whole before delivery: a peer must not make us hold unbounded input.
        if (_frame.remaining > maximum || _currentFrameData.size() + _frame.remaining > maximum) {
            return closeWithCodeAndDisconnect(1009, "Message too big");
        }
        _currentFrameOpcode = _frame.opcode;
        ++_currentFrameCount;
    }
    // An empty payload has to be finished here, because readPayload reports no progress when there
    // is nothing to take. An empty fragment that is not final just waits for the next header.
    if (_frame.remaining == 0) {
        if (control) return handleFrame(_frame.opcode, {});
        if (_frame.fin) return handleFrame(_currentFrameOpcode, std::move(_currentFrameData));
        _readPhase = ReadPhase::FrameHeader;
        return;
    }
    // Control payloads have a buffer of their own, so a ping between two fragments leaves the
    // collected message alone.
    _controlData.clear();
    _readPhase = ReadPhase::Payload;
}

bool TLWebSocket::readPayload() {
    const size_t available = _readBuffer.size() - _readBufferOffset;
    // Takes what has arrived but stops at the frame's end, so bytes of the next frame stay in the
    // buffer. The result fits size_t since it cannot exceed available.
    const size_t take = static_cast<size_t>(std::min<uint64_t>(available, _frame.remaining));
    if (take == 0) return false;
    std::span<uint8_t> slice(_readBuffer.data() + _readBufferOffset, take);
    _readBufferOffset += take;
    if (_frame.masked) applyMask(slice, _frame.maskKey, _frame.maskOffset);
    _frame.maskOffset += take;
    _frame.remaining -= take;
    const bool control = isControlOpcode(_frame.opcode);
    if (control) {
        _controlData.insert(_controlData.end(), slice.begin(), slice.end());
    } else {
        _currentFrameData.insert(_currentFrameData.end(), slice.begin(), slice.end());
        if (_currentFrameOpcode == OpcodeText && !checkIncrementalUtf8()) {
            _readPhase = ReadPhase::Stopped;
            closeWithCodeAndDisconnect(1007, "Text frames must be valid UTF-8");
            return false;
        }
    }
    if (_frame.remaining > 0) return true;
    _readPhase = ReadPhase::Stopped;
    if (control) {
        handleFrame(_frame.opcode, std::move(_controlData));
        _controlData.clear();
    } else if (_frame.fin) {
        handleFrame(_currentFrameOpcode, std::move(_currentFrameData));
    } else {
        _readPhase = ReadPhase::FrameHeader;
    }
    return true;
}

// Scans only what was not yet found valid. After "caf\xC3" the position is 3, before the
// unfinished character; when "\xA9!" arrives the scan starts there and ends at 6.
bool TLWebSocket::checkIncrementalUtf8() {
    auto rest = std::span<const uint8_t>(_currentFrameData).subspan(_currentStringScanPosition);
    auto valid = validUtf8Prefix(rest, false);
    if (!valid) return false;
    _currentStringScanPosition += *valid;
    return true;
}

// Takes the data by value because startNewMessage clears the member it was moved from. The phase
// is chosen before the switch, so that handleClose can still stop the reader.
void TLWebSocket::handleFrame(uint8_t opcode, std::vector<uint8_t> data) {
    if (isControlOpcode(opcode)) {
        _readPhase = ReadPhase::FrameHeader;  // the message under way goes on
    } else {
        startNewMessage();
    }
    switch (opcode) {
    case OpcodeText:
        // The check during reading lets a character cut off at the end pass, since more bytes
        // could follow. Here the message is complete, so "ok\xC3" is refused.
        if (!isValidUtf8(data)) return closeWithCodeAndDisconnect(1007, "Text frames must be valid UTF-8");
        return handleMessage(base::Value(std::string(data.begin(), data.end())));
    case OpcodeBinary:
        return handleMessage(base::Value(base::Data(std::move(data))));
    case OpcodeClose:
        return handleClose(data);
    case OpcodePing: {
        if (readyState() != TLReadyState::Open) return;  // nothing follows our close frame
        return answerPing(std::move(data));
    }
    case OpcodePong:
        return;
    default:
        return closeWithProtocolError(base::checkedFormat("Unknown opcode %ld", static_cast<long>(opcode)));
    }
}

void TLWebSocket::handleClose(const std::vector<uint8_t>& data) {
    if (data.size() == 1) return closeWithProtocolError("Payload for close must be larger than 2 bytes");
    // An empty close payload is allowed and is reported as 1005, a code that handleClose refuses
    // when the peer actually sends it.
    int64_t code = 1005;
    std::string reason;
    if (data.size() >= 2) {
        // The code is two bytes, high byte first: 0x0F 0xA1 gives 15 * 256 + 161 = 4001.
        code = (data[0] << 8) | data[1];
        if (!isValidReceivedCloseCode(static_cast<int>(code))) {
            return closeWithProtocolError(base::checkedFormat("Cannot have close code of %d", static_cast<int>(code)));
        }
        auto text = std::span(data).subspan(2);
        if (!isValidUtf8(text)) return closeWithProtocolError("Close reason MUST be valid UTF-8");
        reason.assign(text.begin(), text.end());
    }
    // The peer's close is what is reported, whoever started closing.
    _receivedClose = true;
    _closeCode = code;
    _closeReason = std::move(reason);
    _readPhase = ReadPhase::Stopped;
    // The answer carries 1000 whatever code the peer sent. If we are closing already, no second
    // close is started.
    if (readyState() == TLReadyState::Open) closeOnWorkQueue(1000, std::nullopt);
    base::Ref<TLWebSocket> self(this);
    // Posted instead of called, so that the disconnect does not run in the middle of pumpReading,
    // further up this call chain. The reference keeps the socket alive until then.
    _workQueue->async([self] { self->disconnect(); });
}

void TLWebSocket::handleMessage(base::Value message) {
    if (readyState() != TLReadyState::Open) return;  // after our close, messages are dropped
    base::Ref<TLWebSocket> self(this);
    performDelegate([self, message = std::move(message)](TLWebSocketDelegate* d) {
        d->webSocketDidReceiveMessage(self.get(), message);
    });
}

