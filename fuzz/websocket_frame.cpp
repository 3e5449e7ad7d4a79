// Web-socket frames from a server: the frame header and the UTF-8 check of text and close reasons, then
// the same bytes as what a server sends a connected socket after the opening handshake (messages in
// fragments, control frames between them, the close handshake), read off a loopback connection
// that the server ends after them. An input that starts "HTTP/" is the server's answer to the
// handshake itself (status line, fields, then frames), given the one field it cannot know, the
// accept value for the socket's key, after its first line.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "abtest/TLWebSocket.h"
#include "abtest/TLWebSocketFrame.h"
#include "abtest/testing/TLWebSocketTestPeer.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Small enough that a few kilobytes of fragments reach it.
constexpr uint64_t kMaximumMessageSize = 1024;

class Delegate : public base::Object, public TLWebSocketDelegate {
public:
    void webSocketDidReceiveMessage(TLWebSocket*, const base::Value& message) override {
        if (message.isString()) {
            const std::string& text = message.asString();
            if (!tlws::isValidUtf8({reinterpret_cast<const uint8_t*>(text.data()), text.size()}))
                fuzz::fail("a text message that is not UTF-8");
            if (text.size() > kMaximumMessageSize) fuzz::fail("a text message past the largest size");
        } else if (!message.isData()) {
            fuzz::fail("a message neither text nor data");
        } else if (message.asData().size() > kMaximumMessageSize) {
            fuzz::fail("a binary message past the largest size");
        }
    }
    void webSocketDidOpen(TLWebSocket*) override { note(_opened); }
    void webSocketDidFailWithError(TLWebSocket*, const base::Error&) override { note(_ended); }
    void webSocketDidCloseWithCode(TLWebSocket*, int64_t, const std::string&, bool) override { note(_ended); }

    // Whether the socket opened (or ended first), waiting up to seconds.
    bool waitUntilOpenedOrEnded(double seconds) {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return _opened || _ended; });
        return _opened;
    }
    [[nodiscard]] int ends() {
        std::lock_guard lock(_mutex);
        return _ended;
    }

private:
    void note(int& count) {
        std::lock_guard lock(_mutex);
        ++count;
        _changed.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _changed;
    int _opened = 0;
    int _ended = 0;
};

base::DispatchQueue* delegateQueue() {
    static const base::Ref<base::DispatchQueue> queue = base::DispatchQueue::create("fuzz.websocket.delegate");
    return queue.get();
}

// The input as the answer to the handshake, the accept value for the request's key after its first line.
std::string answerWithAccept(const std::string& input, const std::string& requestHead) {
    const std::string accepted = tltest::TLWebSocketTestPeer::acceptResponse(requestHead);
    const size_t acceptField = accepted.find("Sec-WebSocket-Accept:");
    const std::string field = accepted.substr(acceptField, accepted.find("\r\n", acceptField) + 2 - acceptField);
    const size_t firstLineEnd = input.find("\r\n");
    if (firstLineEnd == std::string::npos) return input;
    return input.substr(0, firstLineEnd + 2) + field + input.substr(firstLineEnd + 2);
}

void readThroughSocket(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const bool answersHandshake = input.starts_with("HTTP/");
    // An answer cut short keeps the socket waiting for the rest, reading nothing of it.
    if (answersHandshake && input.find("\r\n\r\n") == std::string::npos) return;
    // The input goes out with the answer to the handshake, in one write: a second small write would
    // wait for the first one's acknowledgement, which the client delays.
    auto options = tltest::TLWebSocketTestPeer::scripted();
    options.handshake = [input, answersHandshake](const std::string& head) {
        if (answersHandshake) return answerWithAccept(input, head);
        return tltest::TLWebSocketTestPeer::acceptResponse(head) + input;
    };
    tltest::TLWebSocketTestPeer peer(options);
    auto delegate = base::make<Delegate>();
    base::Weak<TLWebSocket> weak;
    {
        auto socket = TLWebSocket::create(*base::URL::fromString(peer.url()));
        socket->setDelegate(delegate.get());
        socket->setDelegateDispatchQueue(delegateQueue());
        socket->setMaximumMessageSize(kMaximumMessageSize);
        socket->setCloseTimeout(1);
        socket->setOpenTimeout(10);
        socket->open();
        weak = socket.get();
    }
    if (!delegate->waitUntilOpenedOrEnded(10) && (!answersHandshake || delegate->ends() == 0))
        fuzz::fail(answersHandshake ? "an answer to the handshake neither opened nor failed the socket"
                                    : "the socket did not open");
    peer.dropConnection();
    // The socket lets itself go once it has closed and cleaned up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (weak.lock()) {
        if (std::chrono::steady_clock::now() > deadline) fuzz::fail("the socket never went away");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Its last delegate calls are queued by now; one more block on the queue runs after them.
    delegateQueue()->sync([] {});
    if (delegate->ends() != 1) fuzz::fail("a socket that did not end exactly once");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (auto header = tlws::decodeFrameHeader(bytes)) {
        if (header->headerLength > size) fuzz::fail("a header longer than the bytes");
    }
    for (bool final : {false, true}) {
        if (auto valid = tlws::validUtf8Prefix(bytes, final)) {
            if (*valid > size) fuzz::fail("a valid prefix longer than the bytes");
        }
    }
    readThroughSocket(data, size);
    return 0;
}
