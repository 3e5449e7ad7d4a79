/*
 * Runs a client web socket against peers on this machine and checks both what its delegate is told
 * and which frames reach the other side. Most tests use a TLWebSocketTestPeer, feeding it raw
 * frames and reading back what the client sent; some use a bare listening socket where the server
 * has to misbehave at connection level. A Recorder turns delegate calls into lines of text, and
 * tests wait for a line by its prefix instead of sleeping. Limits, pins and queues are set between
 * creating a socket and calling open() on it.
 */
#include "abtest/TLWebSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "abtest/TLWebSocketFrame.h"
#include "abtest/testing/TLWebSocketTestPeer.h"
#include "base/net/ServerTrust.h"
#include "base/net/testing/TestPKI.h"
#include "base/text/Log.h"

using tltest::TLWebSocketTestPeer;
using namespace tlws;

namespace {

// Records what the socket tells its delegate, on a serial queue of its own.
class Recorder : public base::Object, public TLWebSocketDelegate {
public:
    // The message is stored before its event is added, so a test woken by the event finds it in
    // messages(). The inner block releases the mutex first, because add() locks the same one and
    // it is not recursive.
    void webSocketDidReceiveMessage(TLWebSocket*, const base::Value& message) override {
        {
            std::lock_guard lock(_mutex);
            _messages.push_back(message);
        }
        add(message.isData() ? "binary " + std::to_string(message.asData().size())
                             : "text " + message.asString());
    }
    void webSocketDidOpen(TLWebSocket*) override { add("open"); }
    void webSocketDidFailWithError(TLWebSocket*, const base::Error& error) override {
        add("fail " + error.domain() + " " + std::to_string(error.code()) + " " + error.localizedDescription());
    }
    void webSocketDidCloseWithCode(TLWebSocket*, int64_t code, const std::string& reason, bool clean) override {
        // An empty reason leaves two blanks in a row, as in "close 1005  clean", and the expected
        // texts rely on that.
        add("close " + std::to_string(code) + " " + reason + (clean ? " clean" : " unclean"));
    }

    // Waits until an event starting with prefix arrived; returns it ("" on time-out).
    std::string waitFor(const std::string& prefix, double seconds = base::testing::kHangSeconds) {
        std::unique_lock lock(_mutex);
        std::string found;
        // The condition is tested before the first wait, so an event that came earlier counts too.
        // Events are not removed: the same prefix returns the same first match again, and a test
        // cannot wait for a second one this way.
        _changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
            for (const auto& e : _events) {
                if (e.starts_with(prefix)) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(_mutex);
        return _events;
    }
    std::vector<base::Value> messages() {
        std::lock_guard lock(_mutex);
        return _messages;
    }

private:
    // All the events pass through here under the mutex, which keeps them in the order in which the
    // delegate was called.
    void add(std::string event) {
        std::lock_guard lock(_mutex);
        _events.push_back(std::move(event));
        _changed.notify_all();
    }
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::string> _events;
    std::vector<base::Value> _messages;
};

// Keeps the recorder alive as long as the test uses the socket. Members are destroyed in reverse
// order, so the socket's reference is dropped before the recorder's.
struct Connected {
    base::Ref<Recorder> recorder = base::make<Recorder>();
    base::Ref<TLWebSocket> socket;
};

// Creates and wires the socket but does not open it, which leaves the test room to set time-outs,
// limits or pins before it calls open().
Connected connect(TLWebSocketTestPeer& peer, base::URLRequest request, std::vector<std::string> protocols = {}) {
    Connected c;
    c.socket = TLWebSocket::create(std::move(request), std::move(protocols));
    c.socket->setDelegate(c.recorder.get());
    c.socket->setDelegateDispatchQueue(base::DispatchQueue::create("test.delegate"));
    return c;
}

// Returns once the delegate has been told of the open, so frames can be exchanged right away. A
// failed open is recorded as a test failure, but the socket is still returned.
Connected open(TLWebSocketTestPeer& peer, const std::string& path = "/") {
    auto c = connect(peer, base::URLRequest(base::URL::fromString(peer.url(path))));
    c.socket->open();
    EXPECT_EQ(c.recorder->waitFor("open"), "open");
    return c;
}

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A listening socket on 127.0.0.1 for a hand-written peer (-1 on failure); its port goes into port.
int listenOnLoopback(uint16_t& port, int receiveBufferSize = 0) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return -1;
    // The port stays zero, which lets the kernel pick a free one; getsockname below reads it back
    // into the same address.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The receive buffer is set before listen because accepted connections take the listener's
    // size. The steps are joined with ||, so the first one that fails skips the rest and leads to
    // the close.
    if ((receiveBufferSize &&
         ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receiveBufferSize, sizeof receiveBufferSize) != 0) ||
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

// A socket for a hand-written peer's address, reporting to a recorder.
Connected socketFor(const std::string& url) {
    Connected c;
    c.socket = TLWebSocket::create(base::URLRequest(base::URL::fromString(url)));
    c.socket->setDelegate(c.recorder.get());
    c.socket->setDelegateDispatchQueue(base::DispatchQueue::create("test.delegate"));
    return c;
}

std::string headerValue(const std::string& head, const std::string& name) {
    auto at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "<none>";
    at += name.size() + 4;
    return head.substr(at, head.find("\r\n", at) - at);
}

}  // namespace

TEST(TLWebSocket, RefusesSchemesOtherThanWebSocketAndHTTP) {
    EXPECT_FALSE(TLWebSocket::create(*base::URL::fromString("ftp://h/")));
    EXPECT_FALSE(TLWebSocket::create(base::URLRequest()));
    // The scheme is compared without case, so HTTP in capitals is accepted.
    EXPECT_TRUE(TLWebSocket::create(*base::URL::fromString("HTTP://h/")));
}

TEST(TLWebSocket, HandshakeRequestCarriesKeyVersionOriginAndCallerHeaders) {
    TLWebSocketTestPeer peer;
    base::URLRequest request(base::URL::fromString(peer.url("/connect?key=abc&type=device")));
    // The caller's Origin must win over the one the socket would derive from the URL, which here
    // would name the peer's own address.
    request.setValue("https://designer.example/", "Origin");
    request.setValue("x", "X-Extra");
    auto c = connect(peer, request, {"chat", "superchat"});
    c.socket->open();
    auto head = peer.requestHead();
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->starts_with("GET /connect?key=abc&type=device HTTP/1.1\r\n")) << *head;
    EXPECT_EQ(headerValue(*head, "Host"), "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(headerValue(*head, "Upgrade"), "websocket");
    EXPECT_EQ(headerValue(*head, "Connection"), "Upgrade");
    // The key is 16 bytes in Base64, which makes 24 characters with the padding.
    EXPECT_EQ(headerValue(*head, "Sec-WebSocket-Key").size(), 24u);
    EXPECT_EQ(headerValue(*head, "Sec-WebSocket-Version"), "13");
    EXPECT_EQ(headerValue(*head, "Origin"), "https://designer.example/");
    EXPECT_EQ(headerValue(*head, "Sec-WebSocket-Protocol"), "chat, superchat");
    EXPECT_EQ(headerValue(*head, "X-Extra"), "x");
    // The socket's own fields come in their order, before the caller's new ones.
    EXPECT_LT(head->find("Upgrade:"), head->find("Sec-WebSocket-Key:"));
    EXPECT_LT(head->find("Sec-WebSocket-Version:"), head->find("X-Extra:"));
    EXPECT_EQ(c.recorder->waitFor("open"), "open");
    EXPECT_EQ(c.socket->readyState(), TLReadyState::Open);
    // The peer chose neither of the two offered protocols. The handshake still succeeds and the
    // protocol stays empty.
    EXPECT_EQ(c.socket->protocol(), "");
}

// A field or sub-protocol that would break its line (adding fields of its own, or cutting the head short at a
// NUL) fails the socket before it connects, rather than going out changed.
TEST(TLWebSocket, AHandshakeFieldThatBreaksItsLineIsRefused) {
    using namespace std::string_literals;
    // An empty protocol means that none is offered, so the case tests the header field alone; the
    // cases with X-Good test the protocol alone.
    struct Case {
        std::string name, value, protocol;
    };
    const Case cases[] = {
        {"X-Bad", "1\r\nX-Injected: yes", ""},
        {"X-Bad", "1\nX-Injected: yes", ""},
        {"X-Bad", "cut\0short"s, ""},
        {"X-Bad\r\nX-Injected", "yes", ""},
        {"X-Bad\0"s, "yes", ""},
        {"X-Bad: injected", "yes", ""},
        {"X-Good", "yes", "chat\r\nX-Injected: yes"},
        {"X-Good", "yes", "chat\0"s},
    };
    // Each case has its own peer, so a request head seen there can only come from that case.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TLWebSocketTestPeer peer;
        base::URLRequest request(base::URL::fromString(peer.url()));
        request.setValue(c.value, c.name);
        auto s = connect(peer, request, c.protocol.empty() ? std::vector<std::string>{} : std::vector{c.protocol});
        s.socket->open();
        const std::string failure = s.recorder->waitFor("fail");
        EXPECT_TRUE(failure.starts_with("fail NSURLErrorDomain -1000 ")) << failure;
        EXPECT_EQ(s.socket->readyState(), TLReadyState::Closed);
        // Shows that nothing went out at all: the peer gets no request head within 0.2 seconds.
        EXPECT_FALSE(peer.requestHead(0.2));
    }
}

TEST(TLWebSocket, EchoesTextBinaryEmptyAndLargeMessages) {
    TLWebSocketTestPeer peer;
    auto c = open(peer);
    // 70000 bytes is above 65535, so this message needs the eight-byte length form in both
    // directions.
    std::string large(70000, 'x');
    c.socket->send(base::Value("héllo"));
    c.socket->send(base::Value(base::Data{1, 2, 3}));
    c.socket->send(base::Value());
    c.socket->send(base::Value(large));
    // Only the large message starts with "text x". It was sent last, so once its echo is here the
    // three before it have been recorded too.
    ASSERT_NE(c.recorder->waitFor("text x"), "");
    auto messages = c.recorder->messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], base::Value("héllo"));
    EXPECT_EQ(messages[1], base::Value(base::Data{1, 2, 3}));
    // A null value goes out as an empty text message and comes back as one, not as null.
    EXPECT_EQ(messages[2], base::Value(""));
    EXPECT_EQ(messages[3].asString().size(), large.size());
    // What reached the peer was masked, final and of the right kinds.
    for (uint8_t opcode : {OpcodeText, OpcodeBinary, OpcodeText, OpcodeText}) {
        // The third opcode is text because the null value was sent as an empty text frame.
        auto frame = peer.nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->masked && frame->fin);
        EXPECT_EQ(frame->opcode, opcode);
    }
}

TEST(TLWebSocket, FragmentedMessageWithPingBetweenFragments) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    auto c = open(peer);
    // "é" split across the two fragments.
    auto first = encodeServerFrame(OpcodeText, bytesOf("caf\xC3"), false);
    auto ping = encodeServerFrame(OpcodePing, bytesOf("p1"));
    auto second = encodeServerFrame(OpcodeContinuation, bytesOf("\xA9!"), true);
    std::vector<uint8_t> all;
    // The three frames go out in one write, so the reader may find them together in its buffer and
    // has to keep the half message while it answers the ping.
    for (auto* part : {&first, &ping, &second}) all.insert(all.end(), part->begin(), part->end());
    peer.sendRaw(all);
    EXPECT_EQ(c.recorder->waitFor("text"), "text café!");
    auto pong = peer.nextFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, OpcodePong);
    EXPECT_EQ(pong->text(), "p1");
}

TEST(TLWebSocket, PeerCloseIsAnsweredAndReportedClean) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    auto c = open(peer);
    peer.sendRaw(encodeServerFrame(OpcodeClose, closePayload(4001, "bye")));
    EXPECT_EQ(c.recorder->waitFor("close"), "close 4001 bye clean");
    auto answer = peer.nextFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->opcode, OpcodeClose);
    // The answer carries 1000 and no reason, while the delegate is told the peer's own 4001 and
    // "bye".
    EXPECT_EQ(answer->payload, closePayload(1000, ""));
    EXPECT_TRUE(peer.waitForClientEnd());
    EXPECT_EQ(c.socket->readyState(), TLReadyState::Closed);

    TLWebSocketTestPeer peer2(TLWebSocketTestPeer::scripted());
    auto d = open(peer2);
    peer2.sendRaw(encodeServerFrame(OpcodeClose, {}));
    EXPECT_EQ(d.recorder->waitFor("close"), "close 1005  clean");

    // A peer that ends the connection right after its close frame, before our answer can go out, closed cleanly.
    for (int round = 0; round < 3; ++round) {
        TLWebSocketTestPeer peer3(TLWebSocketTestPeer::scripted());
        auto e = open(peer3);
        peer3.sendRaw(encodeServerFrame(OpcodeClose, closePayload(4001, "bye")));
        peer3.dropConnection();
        EXPECT_EQ(e.recorder->waitFor("close"), "close 4001 bye clean");
        // Looks for a moment longer, since the lost connection must not be reported as a failure
        // after the clean close.
        EXPECT_EQ(e.recorder->waitFor("fail", 0.2), "");
    }
}

TEST(TLWebSocket, OwnCloseSendsCodeAndReasonAndReportsThePeersAnswer) {
    TLWebSocketTestPeer peer;  // answers the close with the same code and ends the connection
    auto c = open(peer);
    c.socket->closeWithCode(4000, std::string("done"));
    // The peer sees one close frame with 4000 and "done", so this second call changes neither the
    // code nor the reason.
    c.socket->closeWithCode(4002, std::nullopt);  // closing already: nothing more
    auto frame = peer.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->opcode, OpcodeClose);
    EXPECT_EQ(frame->payload, closePayload(4000, "done"));
    EXPECT_EQ(c.recorder->waitFor("close"), "close 4000 done clean");
    EXPECT_FALSE(peer.nextFrame(0.2));
    EXPECT_EQ(c.socket->readyState(), TLReadyState::Closed);
}

TEST(TLWebSocket, ALongCloseReasonIsCutSoTheCloseFrameStaysAControlFrame) {
    TLWebSocketTestPeer peer;  // answers the close with the same code and reason
    auto c = open(peer);
    std::string kept;
    for (int i = 0; i < 61; ++i) kept += "\xC3\xA9";  // 122 bytes
    // 122 bytes are kept and the euro sign takes bytes 123 to 125, so a plain cut at 123 would
    // leave its first byte behind. The reason has to end at 122, which with the code makes a
    // payload of 124.
    c.socket->closeWithCode(4000, kept + "\xE2\x82\xAC and more");  // the cut at 123 falls inside the euro sign
    auto frame = peer.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->opcode, OpcodeClose);
    EXPECT_LE(frame->payload.size(), 125u);
    EXPECT_EQ(frame->payload, closePayload(4000, kept));
    EXPECT_EQ(c.recorder->waitFor("close"), "close 4000 " + kept + " clean");
}

TEST(TLWebSocket, SendBeforeOpenIsRefusedAndLeavesTheHandshakeWhole) {
    // The peer answers the handshake only once the early message was sent: on a loaded machine the socket could
    // otherwise open between open() and send(), and the message would be on time.
    std::promise<void> sentEarly;
    auto options = TLWebSocketTestPeer::scripted();
    // The handler runs on the peer's side and holds back the answer until the test has sent its
    // early message. The future is shared because a std::function must be copyable, and a plain
    // future is not.
    options.handshake = [early = sentEarly.get_future().share()](const std::string& head) {
        // The wait is bounded, so a test that stops early does not leave the peer hanging.
        early.wait_for(base::testing::kHang);
        return TLWebSocketTestPeer::acceptResponse(head);
    };
    TLWebSocketTestPeer peer(options);
    // Made before the early send, so that the refusal it checks for further down is captured.
    base::LogCapture log;
    auto c = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    c.socket->open();
    c.socket->send(base::Value("too early"));
    sentEarly.set_value();
    ASSERT_EQ(c.recorder->waitFor("open"), "open");
    EXPECT_TRUE(log.contains("not open yet"));
    const auto head = peer.requestHead();
    ASSERT_TRUE(head);
    EXPECT_TRUE(head->starts_with("GET / HTTP/1.1\r\n")) << *head;
    c.socket->send(base::Value("on time"));
    const auto frame = peer.nextFrame();
    ASSERT_TRUE(frame);
    // The first frame after the handshake is the message sent on time, which shows that the early
    // one was dropped and not queued.
    EXPECT_EQ(frame->text(), "on time");  // the early message never went out
}

TEST(TLWebSocket, NothingIsSentAfterOurCloseFrame) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());  // records our frames, answers nothing
    auto c = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    // The peer does not answer the close, so a short time-out ends the connection soon after the
    // test has what it needs.
    c.socket->setCloseTimeout(0.5);
    c.socket->open();
    ASSERT_EQ(c.recorder->waitFor("open"), "open");
    c.socket->send(base::Value("before"));
    c.socket->close();
    c.socket->send(base::Value("after"));
    c.socket->send(base::Value(base::Data{1, 2, 3}));
    std::vector<std::string> frames;
    // Two loops: this one waits patiently up to the close frame, the next gives anything sent
    // behind it 0.3 seconds to show up. A single loop ending at the close frame would miss a late
    // message.
    while (auto frame = peer.nextFrame()) {
        frames.push_back(std::to_string(frame->opcode) + " " + frame->text());
        if (frame->opcode == OpcodeClose) break;
    }
    while (auto frame = peer.nextFrame(0.3)) frames.push_back(std::to_string(frame->opcode) + " " + frame->text());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "1 before");
    // The text form starts with the opcode, and 8 is the close opcode.
    EXPECT_EQ(frames.back().substr(0, 1), "8");  // the close frame is the last
    EXPECT_EQ(frames.size(), 2u);
}

// A ping read while the socket was open, whose pong still waited (it follows the messages the delegate
// is being handed) when we closed, gets no pong: the close frame stays the last one sent.
TEST(TLWebSocket, APingWhosePongWaitsWhenWeCloseIsNotAnswered) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());  // records our frames, answers nothing
    auto c = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    auto delegateQueue = base::DispatchQueue::create("test.delegate.held");
    // Replaces the queue set by connect with one the test can block. It is serial, so what is
    // posted behind the blocking work waits its turn.
    c.socket->setDelegateDispatchQueue(delegateQueue);
    c.socket->setCloseTimeout(0.5);
    c.socket->open();
    ASSERT_EQ(c.recorder->waitFor("open"), "open");
    std::mutex mutex;
    std::condition_variable released;
    bool held = true;
    // Occupies the delegate queue until held is cleared. The pong is sent from behind this queue,
    // so it is still pending when close() is called.
    delegateQueue->async([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return !held; });
    });
    peer.sendRaw(encodeServerFrame(OpcodePing, bytesOf("p1")));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // read, its pong waiting behind the held queue
    c.socket->close();
    {
        // The flag changes under the mutex, so the blocked queue cannot miss it between testing
        // the condition and going to sleep.
        std::lock_guard lock(mutex);
        held = false;
    }
    released.notify_all();
    std::vector<int> opcodes;
    while (auto frame = peer.nextFrame()) {
        opcodes.push_back(frame->opcode);
        if (frame->opcode == OpcodeClose) break;
    }
    while (auto frame = peer.nextFrame(0.5)) opcodes.push_back(frame->opcode);
    // One close frame and no pong: the state must be looked at again when the waiting pong gets
    // its turn, not only when the ping is read.
    EXPECT_EQ(opcodes, std::vector<int>{OpcodeClose});
}

TEST(TLWebSocket, StreamEndWithoutCloseReports1006) {
    TLWebSocketTestPeer peer;
    auto c = open(peer);
    peer.dropConnection();
    // No close frame was received, so the end is reported as 1006 and unclean, through the close
    // call and not as an error.
    EXPECT_EQ(c.recorder->waitFor("close"), "close 1006 Stream end encountered unclean");
    EXPECT_EQ(c.socket->readyState(), TLReadyState::Closed);
}

TEST(TLWebSocket, ACloseThePeerNeverAnswersEndsAfterTheTimeOut) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());  // reads our frames, answers nothing, never ends
    auto c = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    c.socket->setCloseTimeout(0.3);
    c.socket->open();
    ASSERT_EQ(c.recorder->waitFor("open"), "open");
    c.socket->close();
    auto frame = peer.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->opcode, OpcodeClose);
    // The time-out has a close report of its own, so a delegate can tell it from a connection that
    // simply ended, although both use 1006.
    EXPECT_EQ(c.recorder->waitFor("close"), "close 1006 Close handshake timed out unclean");
    EXPECT_TRUE(peer.waitForClientEnd());
    EXPECT_EQ(c.socket->readyState(), TLReadyState::Closed);
}

// A peer that reads nothing more after the handshake: it closes, then goes on sending while our
// answer cannot get out behind a large message it never takes.
TEST(TLWebSocket, APeerThatStopsReadingNeitherFillsOurMemoryNorKeepsTheConnection) {
    uint16_t port = 0;
    // The small receive buffer makes sure that the 16 MiB message cannot disappear into the kernel
    // while the peer reads nothing.
    const int listener = listenOnLoopback(port, 64 * 1024);
    ASSERT_GE(listener, 0);

    constexpr size_t kFlood = 32 * 1024 * 1024;
    std::mutex mutex;
    std::condition_variable changed;
    // These flags pass the turn between the two threads, all under one mutex. Once messageQueued
    // is set the server closes and floods, flooded lets the test measure, drain lets the server
    // read again, and clientEnded tells how the connection ended.
    bool messageQueued = false, flooded = false, drain = false, clientEnded = false;
    std::thread server([&] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        std::string head;
        // The head is read byte by byte so that reading stops exactly at its end and takes nothing
        // of the message behind it.
        char byte;
        while (!head.ends_with("\r\n\r\n") && ::recv(connection, &byte, 1, 0) == 1) head.push_back(byte);
        const std::string answer = TLWebSocketTestPeer::acceptResponse(head);
        (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, base::testing::kHang, [&] { return messageQueued; });
        }
        auto close = encodeServerFrame(OpcodeClose, closePayload(1000, ""));
        (void)::send(connection, close.data(), close.size(), MSG_NOSIGNAL);
        const std::vector<char> chunk(64 * 1024, 'x');
        // The flood ends early when a send fails, which is what happens if the client has already
        // ended the connection.
        for (size_t sent = 0; sent < kFlood;) {
            const ssize_t n = ::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        {
            std::lock_guard lock(mutex);
            flooded = true;
            changed.notify_all();
        }
        // Only once the socket gave up does the peer read again, to see the connection end.
        {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, base::testing::kHang, [&] { return drain; });
        }
        timeval timeout{20, 0};
        setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::vector<char> sink(1 << 20);
        // An orderly end makes recv return 0 without setting errno, so an old value has to be
        // cleared. Afterwards EAGAIN or EWOULDBLOCK can only mean that the 20 seconds passed with
        // the connection still there.
        errno = 0;
        while (::recv(connection, sink.data(), sink.size(), 0) > 0) {
        }
        {
            std::lock_guard lock(mutex);
            // A reset counts as ended too; only the time-out means that the client kept the
            // connection.
            clientEnded = errno != EAGAIN && errno != EWOULDBLOCK;
            changed.notify_all();
        }
        ::close(connection);
    });

    auto s = socketFor("ws://127.0.0.1:" + std::to_string(port) + "/");
    // The close frame in answer waits behind the large message, so the closing handshake cannot
    // finish and this time-out has to end it.
    s.socket->setCloseTimeout(3);
    s.socket->open();
    EXPECT_EQ(s.recorder->waitFor("open"), "open");
    // Far more than the peer's buffer takes, so most of it stays waiting in the client.
    s.socket->send(base::Value(base::Data(std::vector<uint8_t>(16 * 1024 * 1024))));
    {
        std::unique_lock lock(mutex);
        messageQueued = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, base::testing::kHang, [&] { return flooded; }));
    }
    // What the kernel still holds of the flood reaches the socket over the next moments.
    size_t mostBuffered = 0;
    // Samples for about half a second and keeps the highest value, since a single reading could
    // fall before the rest of the flood arrives.
    for (int i = 0; i < 50; ++i) {
        mostBuffered = std::max(mostBuffered, s.socket->bufferedInputSize());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(mostBuffered, 1024u * 1024u) << "input that will never be read is not kept";
    EXPECT_EQ(s.recorder->waitFor("close"), "close 1006 Close handshake timed out unclean")
        << "closing ends although our last bytes cannot be written";
    {
        std::unique_lock lock(mutex);
        drain = true;
        changed.notify_all();
        EXPECT_TRUE(changed.wait_for(lock, base::testing::kHang, [&] { return clientEnded; }));
    }
    // The thread uses locals of this test by reference, so it must have ended before they go out
    // of scope.
    server.join();
    ::close(listener);
}

TEST(TLWebSocket, CloseWhileConnectingSendsNothing) {
    // The handler returns an empty answer, so the socket is still in the handshake when close() is
    // called.
    TLWebSocketTestPeer peer({.echo = false, .handshake = [](const std::string&) { return std::string(); }});
    auto c = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    c.socket->open();
    // Waiting for the request makes sure that the connection exists, so the test covers closing in
    // the middle of the handshake and not before connecting.
    ASSERT_TRUE(peer.requestHead());
    c.socket->close();
    EXPECT_TRUE(peer.waitForClientEnd());
    EXPECT_FALSE(peer.nextFrame(0.2));
    EXPECT_EQ(c.recorder->waitFor("open", 0.2), "");
}

// A server that takes the connection and never answers (neither TLS nor the handshake): opening fails with a
// time-out and the connection goes, instead of holding the socket for good.
TEST(TLWebSocket, AServerThatNeverAnswersFailsTheOpenAfterTheTimeOut) {
    // With ws the HTTP request goes unanswered, with wss the TLS greeting does. One open time-out
    // has to cover both.
    for (const std::string scheme : {"ws", "wss"}) {
        SCOPED_TRACE(scheme);
        uint16_t port = 0;
        // Nothing is accepted until after the failure. The kernel completes the connection from
        // the listen queue, so the client believes it is connected.
        const int listener = listenOnLoopback(port);
        ASSERT_GE(listener, 0);
        auto s = socketFor(scheme + "://127.0.0.1:" + std::to_string(port) + "/");
        s.socket->setOpenTimeout(0.3);
        s.socket->open();
        EXPECT_EQ(s.recorder->waitFor("fail"), "fail NSURLErrorDomain -1001 The request timed out.");
        EXPECT_EQ(s.socket->readyState(), TLReadyState::Closed);
        // The connection waiting in the listener's queue has been ended by the client. A slow machine may time the
        // open out before it connected at all: then no connection waits, and there is nothing more to see.
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 2000) != 1) {
            ::close(listener);
            continue;
        }
        const int connection = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(connection, 0);
        const timeval wait{10, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[4096];
        long received;
        // Reads past whatever the client sent before it gave up. The loop ends with 0 on an
        // orderly end and with -1 on an error or after 10 seconds, and only 0 passes.
        while ((received = ::recv(connection, buffer, sizeof buffer, 0)) > 0) {
        }
        EXPECT_EQ(received, 0);
        // The failure was reported already, so no close report may follow it.
        EXPECT_EQ(s.recorder->waitFor("close", 0.2), "");
        ::close(connection);
        ::close(listener);
    }
}

TEST(TLWebSocket, HandshakeFailures) {
    struct Case {
        std::string name;
        // Gets the client's request head and returns the raw response. The cases that need a valid
        // accept value build it from that head and then spoil one part.
        std::function<std::string(const std::string&)> answer;
        std::vector<std::string> protocols;
        std::string expected;
        std::string protocol;
    };
    const Case cases[] = {
        {"status", [](const std::string&) { return std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); }, {},
         "fail com.tally.error.WebSocket 2132 received bad response code from server 404", ""},
        {"no accept", [](const std::string&) { return std::string("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\n\r\n"); }, {},
         "fail com.tally.error.WebSocket 2133 Invalid Sec-WebSocket-Accept response", ""},
        {"wrong accept",
         [](const std::string&) { return std::string("HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"); },
         {}, "fail com.tally.error.WebSocket 2133 Invalid Sec-WebSocket-Accept response", ""},
        {"unrequested protocol",
         [](const std::string& head) { return TLWebSocketTestPeer::acceptResponse(head, "Sec-WebSocket-Protocol: other\r\n"); },
         {"chat"}, "fail com.tally.error.WebSocket 2133 Server specified Sec-WebSocket-Protocol that wasn't requested", ""},
        {"200 instead of 101",
         [](const std::string& head) {
             std::string answer = TLWebSocketTestPeer::acceptResponse(head);
             // Nine characters are "HTTP/1.1 " and the next 23 are "101 Switching Protocols". The
             // other fields stay valid, so only the status can be the reason for the refusal.
             return answer.replace(9, 23, "200 OK");
         },
         {}, "fail com.tally.error.WebSocket 2132 received bad response code from server 200", ""},
        {"four-digit status",
         [](const std::string& head) {
             std::string answer = TLWebSocketTestPeer::acceptResponse(head);
             // Only the three digits are replaced. Reading just the first three of "1010" would
             // let this answer pass as 101.
             return answer.replace(9, 3, "1010");
         },
         {}, "fail NSURLErrorDomain -1017 The response could not be parsed.", ""},
        {"no upgrade",
         [](const std::string& head) {
             std::string answer = TLWebSocketTestPeer::acceptResponse(head);
             return answer.replace(answer.find("Upgrade: websocket"), 18, "Upgrade: h2c");
         },
         {}, "fail com.tally.error.WebSocket 2133 Server did not upgrade to websocket", ""},
        {"no connection upgrade",
         [](const std::string& head) {
             std::string answer = TLWebSocketTestPeer::acceptResponse(head);
             return answer.replace(answer.find("Connection: Upgrade"), 19, "Connection: keep-alive");
         },
         {}, "fail com.tally.error.WebSocket 2133 Server did not answer Connection: Upgrade", ""},
        {"unrequested extension",
         [](const std::string& head) { return TLWebSocketTestPeer::acceptResponse(head, "Sec-WebSocket-Extensions: permessage-deflate\r\n"); },
         {}, "fail com.tally.error.WebSocket 2133 Server specified Sec-WebSocket-Extensions that weren't requested", ""},
        {"tokens in other cases and lists",
         [](const std::string& head) {
             std::string answer = TLWebSocketTestPeer::acceptResponse(head);
             answer.replace(answer.find("Upgrade: websocket"), 18, "upgrade: WebSocket");
             // Both fields are rewritten in another case, and Connection becomes a list with the
             // token in second place. This is the accepted counterpart of the two refusals above.
             return answer.replace(answer.find("Connection: Upgrade"), 19, "Connection: keep-alive, UPGRADE");
         },
         {}, "open", ""},
        {"not a status line", [](const std::string&) { return std::string("HTTP/1.1 OK\r\n\r\n"); }, {},
         "fail NSURLErrorDomain -1017 The response could not be parsed.", ""},
        {"head without end", [](const std::string&) { return "HTTP/1.1 101 OK\r\nX: " + std::string(70000, 'x'); }, {},
         "fail NSURLErrorDomain -1017 The response could not be parsed.", ""},
        {"chosen protocol",
         [](const std::string& head) { return TLWebSocketTestPeer::acceptResponse(head, "Sec-WebSocket-Protocol: chat\r\n"); },
         {"x", "chat"}, "open", "chat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLWebSocketTestPeer peer({.echo = true, .handshake = c.answer});
        auto s = connect(peer, base::URLRequest(base::URL::fromString(peer.url())), c.protocols);
        s.socket->open();
        // The first four letters are either "fail" or "open", so the wait ends on the expected
        // kind of event and the comparison then checks the full text.
        const std::string prefix = c.expected.substr(0, 4);
        EXPECT_EQ(s.recorder->waitFor(prefix), c.expected);
        // The protocol stays empty after a refusal, even where the server named one.
        EXPECT_EQ(s.socket->protocol(), c.protocol);
        if (prefix == "fail") {
            EXPECT_EQ(s.socket->readyState(), TLReadyState::Closed);
            EXPECT_TRUE(peer.waitForClientEnd());
            // A failure suppresses the close report.
            EXPECT_EQ(s.recorder->waitFor("close", 0.2), "");
        }
    }
}

TEST(TLWebSocket, MalformedFramesCloseWithProtocolErrors) {
    struct Case {
        std::vector<uint8_t> bytes;
        int code;
        std::string reason;
    };
    auto concat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // 0x81 is a final text frame and 0x82 the mask bit with length 2, followed by the key 1 2 3 4
    // and "ab" masked with it. The frame is well formed, so it is refused only because a server
    // must not mask.
    std::vector<uint8_t> masked = {0x81, 0x82, 1, 2, 3, 4, 'a' ^ 1, 'b' ^ 2};
    // Each case breaks one rule. 1002 stands for breaches of the framing rules and 1007 for text
    // that is not UTF-8, where the second case is valid up to a character cut off at the end.
    const Case cases[] = {
        {{0xC1, 0x00}, 1002, "Server used RSV bits"},
        {masked, 1002, "Client must receive unmasked data"},
        {encodeServerFrame(3, bytesOf("x")), 1002, "Unknown opcode 3"},
        {encodeServerFrame(11, {}), 1002, "Unknown opcode 11"},
        {encodeServerFrame(OpcodePing, bytesOf("x"), false), 1002, "Fragmented control frames not allowed"},
        {encodeServerFrame(OpcodePing, std::vector<uint8_t>(126, 'p')), 1002,
         "Control frames cannot have payloads larger than 126 bytes"},
        {encodeServerFrame(OpcodeContinuation, bytesOf("x")), 1002, "cannot continue a message"},
        {concat(encodeServerFrame(OpcodeText, bytesOf("a"), false), encodeServerFrame(OpcodeBinary, bytesOf("b"))), 1002,
         "all data frames after the initial data frame must have opcode 0"},
        {encodeServerFrame(OpcodeClose, std::vector<uint8_t>{0x03}), 1002, "Payload for close must be larger than 2 bytes"},
        {encodeServerFrame(OpcodeClose, closePayload(1005, "")), 1002, "Cannot have close code of 1005"},
        {encodeServerFrame(OpcodeClose, closePayload(1006, "")), 1002, "Cannot have close code of 1006"},
        {encodeServerFrame(OpcodeClose, closePayload(1000, "\xFF")), 1002, "Close reason MUST be valid UTF-8"},
        {encodeServerFrame(OpcodeText, bytesOf("ok\x80")), 1007, "Text frames must be valid UTF-8"},
        {encodeServerFrame(OpcodeText, bytesOf("ok\xC3"), true), 1007, "Text frames must be valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
        auto s = open(peer);
        peer.sendRaw(c.bytes);
        auto frame = peer.nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->opcode, OpcodeClose);
        // The reason goes into the close frame word for word, so changing one of these texts in
        // the reader also changes what the peer receives.
        EXPECT_EQ(frame->payload, closePayload(c.code, c.reason));
        EXPECT_TRUE(peer.waitForClientEnd());
        // Failing the connection reports the code and reason sent, whatever the peer does next.
        EXPECT_EQ(s.recorder->waitFor("close"), "close " + std::to_string(c.code) + " " + c.reason + " clean");
        EXPECT_EQ(s.socket->readyState(), TLReadyState::Closed);
        // A message that broke a rule must not be handed over in part: of "ok\x80" the delegate
        // may not even get "ok".
        for (const auto& e : s.recorder->events()) EXPECT_FALSE(e.starts_with("text") || e.starts_with("binary")) << e;
    }
}

TEST(TLWebSocket, ControlFrameOf125BytesIsAccepted) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    auto s = open(peer);
    // 125 is the largest payload a control frame may have; one byte more is among the malformed
    // frames above.
    std::vector<uint8_t> payload(125, 'q');
    peer.sendRaw(encodeServerFrame(OpcodePing, payload));
    auto pong = peer.nextFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, OpcodePong);
    EXPECT_EQ(pong->payload, payload);
}

// A peer that stays silent and never reads (a designer gone quiet) cannot make us keep every reply: a message that
// would take what waits past the bound is dropped, and later ones that fit still go out in order.
TEST(TLWebSocket, MessagesToAPeerThatNeverReadsAreNotKeptWithoutBound) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    // Reading is paused before the socket opens, yet the handshake has to go through, so the pause
    // concerns what follows it.
    peer.pauseReading();
    auto s = open(peer);
    const base::Value reply(base::Data(std::vector<uint8_t>(15 * 1024 * 1024)));
    // Four messages of 15 MiB are offered. As the expected list below shows, two are kept and two
    // dropped, while the few bytes of "after" still fit.
    for (int i = 0; i < 4; ++i) s.socket->send(reply);
    s.socket->send(base::Value("after"));
    EXPECT_LE(s.socket->bufferedOutputSize(), TLWebSocket::kMaximumWaitingOutput);

    peer.resumeReading();
    std::vector<std::string> seen;
    // Megabytes go out as fast as the network thread is woken, which a loaded machine can slow to seconds.
    while (auto frame = peer.nextFrame()) {
        // Large frames are noted by kind alone, which keeps a failed comparison readable.
        seen.push_back(frame->opcode == OpcodeBinary ? "binary" : frame->text());
        if (seen.back() == "after") break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"binary", "binary", "after"}));
}

// A peer that pings while it reads nothing: our answers cannot go out, and only the latest ping
// keeps one waiting, in the place the first pong took among the other frames.
TEST(TLWebSocket, PingsWhileOurOutputIsBlockedKeepOnePongForTheLatest) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    peer.pauseReading();
    auto s = open(peer);
    // Fills the kernel's buffers and leaves most of itself waiting in the socket, so nothing sent
    // later can overtake it.
    s.socket->send(base::Value(base::Data(std::vector<uint8_t>(16 * 1024 * 1024))));
    s.socket->send(base::Value("before"));
    // Until the connection takes no more of what waits.
    size_t blocked = s.socket->bufferedOutputSize();
    // Output counts as blocked after 30 equal readings in a row, about 300 ms. Any change starts
    // the count again, so a slow machine takes longer but does not give a false baseline.
    for (int steady = 0; steady < 30;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const size_t now = s.socket->bufferedOutputSize();
        steady = now == blocked ? steady + 1 : 0;
        blocked = now;
    }
    // Guards the test itself: if the kernel had taken nearly everything, the pongs could go out
    // and the bound below would prove nothing.
    ASSERT_GT(blocked, 1024u * 1024u);

    auto payloadOf = [](int i) {
        auto text = "ping " + std::to_string(i);
        // Padding gives all the pings the same size, so the pong that waits takes the same room
        // whichever ping it answers.
        text.resize(100, '.');  // the number ends at the first dot
        return bytesOf(text);
    };
    // Keeping one pong of about 106 bytes for each ping would add some 2 MB, far beyond the 200
    // bytes allowed below.
    constexpr int kPings = 20000;
    for (int i = 0; i < kPings; ++i) peer.sendRaw(encodeServerFrame(OpcodePing, payloadOf(i)));
    // Delivered after every ping was answered on the delegate queue.
    peer.sendRaw(encodeServerFrame(OpcodeText, bytesOf("done")));
    ASSERT_EQ(s.recorder->waitFor("text done"), "text done");
    // The 200 bytes leave room for one pong frame: 2 bytes of header, 4 of mask key and 100 of
    // payload.
    EXPECT_LE(s.socket->bufferedOutputSize(), blocked + 200) << "one pong waits, not one for every ping";
    s.socket->send(base::Value("after"));

    peer.resumeReading();
    std::vector<std::string> seen;
    // Megabytes go out as fast as the network thread is woken, which a loaded machine can slow to seconds.
    while (auto frame = peer.nextFrame()) {
        if (frame->opcode == OpcodePong) {
            EXPECT_EQ(frame->payload.size(), 100u);
            seen.push_back("pong " + frame->text().substr(0, frame->text().find('.')));
        } else {
            seen.push_back(frame->opcode == OpcodeBinary ? "binary" : frame->text());
        }
        if (seen.back() == "after") break;
    }
    // The pong stands before "after" because it took its place with the first ping, but it carries
    // the payload of the last one, number 19999.
    EXPECT_EQ(seen, (std::vector<std::string>{"binary", "before", "pong ping 19999", "after"}));
}

TEST(TLWebSocket, MessageAboveTheLimitIsRefusedBeforeItIsRead) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    auto s = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    // Has to be set before the peer sends anything, since the limit is read again for each data
    // frame header.
    s.socket->setMaximumMessageSize(1000);
    s.socket->open();
    ASSERT_EQ(s.recorder->waitFor("open"), "open");
    // Two fragments of 600 bytes: each alone fits, together they do not.
    peer.sendRaw(encodeServerFrame(OpcodeBinary, std::vector<uint8_t>(600), false));
    peer.sendRaw(encodeServerFrame(OpcodeContinuation, std::vector<uint8_t>(600), true));
    auto frame = peer.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, closePayload(1009, "Message too big"));
    // A header announcing 2^63 bytes is refused the same way.
    TLWebSocketTestPeer peer2(TLWebSocketTestPeer::scripted());
    auto t = open(peer2);
    // This socket sets no limit of its own, so the default has to refuse the frame. No payload
    // follows, so the refusal must come from the header alone.
    peer2.sendRaw({0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0});
    frame = peer2.nextFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, closePayload(1009, "Message too big"));
}

TEST(TLWebSocket, DelegateOnOperationQueue) {
    TLWebSocketTestPeer peer;
    auto s = connect(peer, base::URLRequest(base::URL::fromString(peer.url())));
    auto queue = base::make<base::OperationQueue>();
    // Takes the place of the dispatch queue set by connect; the events then have to arrive through
    // the operation queue.
    s.socket->setDelegateOperationQueue(queue);
    s.socket->open();
    EXPECT_EQ(s.recorder->waitFor("open"), "open");
    s.socket->send(base::Value("q"));
    EXPECT_EQ(s.recorder->waitFor("text"), "text q");
}

// Installs the test authority's root as the only system anchor for the time of each test. The
// anchors are set through static calls and outlive a test, so TearDown has to put them back for
// those that follow.
class TLWebSocketTLS : public ::testing::Test {
protected:
    void SetUp() override { base::ServerTrust::setSystemAnchors(std::vector{pki().root()}); }
    void TearDown() override { base::ServerTrust::setSystemAnchors(std::nullopt); }
    static const base::testing::TestPKI& pki() { return base::testing::TestPKI::shared(); }
    static std::string localhostURL(const TLWebSocketTestPeer& peer) {
        return "wss://localhost:" + std::to_string(peer.port()) + "/";
    }
    // A peer that records what it reads and answers nothing, plain or secure.
    static std::unique_ptr<TLWebSocketTestPeer> silentPeer(bool secure) {
        auto options = secure ? TLWebSocketTestPeer::tls(pki().localhost()) : TLWebSocketTestPeer::scripted();
        // Turned off for both kinds, since the options for a secure peer may come with the echo
        // on.
        options.echo = false;
        return std::make_unique<TLWebSocketTestPeer>(options);
    }
    // A socket opened on the peer, by the name its certificate carries when secure.
    static Connected openOn(TLWebSocketTestPeer& peer, bool secure) {
        auto s = connect(peer, base::URLRequest(base::URL::fromString(secure ? localhostURL(peer) : peer.url())));
        s.socket->open();
        EXPECT_EQ(s.recorder->waitFor("open"), "open");
        return s;
    }
};

TEST_F(TLWebSocketTLS, TrustedServerEchoes) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::tls(pki().localhost()));
    auto s = connect(peer, base::URLRequest(base::URL::fromString(localhostURL(peer))));
    s.socket->open();
    ASSERT_EQ(s.recorder->waitFor("open"), "open");
    s.socket->send(base::Value("secure"));
    EXPECT_EQ(s.recorder->waitFor("text"), "text secure");
}

TEST_F(TLWebSocketTLS, UntrustedServerIsRefusedBeforeTheHandshake) {
    // Three different reasons to refuse: no trusted issuer, a certificate for another host, and
    // one that has expired.
    for (const auto* identity : {&pki().selfSigned(), &pki().otherHost(), &pki().expired()}) {
        TLWebSocketTestPeer peer(TLWebSocketTestPeer::tls(*identity));
        auto s = connect(peer, base::URLRequest(base::URL::fromString(localhostURL(peer))));
        s.socket->open();
        EXPECT_TRUE(s.recorder->waitFor("fail").starts_with("fail NSURLErrorDomain -1202"));
        // The request head must not go out to a server that failed the check, since it can carry
        // the caller's header fields.
        EXPECT_FALSE(peer.requestHead(0.2));
    }
}

TEST_F(TLWebSocketTLS, PinnedCertificates) {
    base::ServerTrust::setSystemAnchors(std::vector<base::Certificate>{});  // pins alone decide
    // A server holding only the self-signed key that sends the pinned certificate along in its chain.
    auto appended = pki().selfSigned();
    // The server can present this certificate but does not hold its key. A pin may therefore not
    // match just because the certificate appears somewhere in the chain that was sent.
    appended.chain.push_back(pki().localhost().leaf());
    struct Case {
        const base::testing::TestPKI::Identity* server;
        // An empty list is not the same as no list: with pins set but none in the list, no server
        // can match and the open is refused.
        std::optional<std::vector<base::Certificate>> pins;
        bool opens;
    };
    const Case cases[] = {
        {&pki().selfSigned(), std::vector{pki().selfSigned().leaf()}, true},
        {&pki().selfSigned(), std::vector{pki().localhost().leaf()}, false},
        {&pki().selfSigned(), std::vector<base::Certificate>{}, false},
        {&pki().localhost(), std::vector{pki().intermediate()}, true},  // the leaf's issuer pinned
        {&appended, std::vector{pki().localhost().leaf()}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        TLWebSocketTestPeer peer(TLWebSocketTestPeer::tls(*c.server));
        auto s = connect(peer, base::URLRequest(base::URL::fromString(localhostURL(peer))));
        s.socket->setPinnedCertificates(c.pins);
        s.socket->open();
        if (c.opens) {
            EXPECT_EQ(s.recorder->waitFor("open"), "open");
        } else {
            // A pin mismatch has its own domain and code, unlike the -1202 of the ordinary trust
            // check.
            EXPECT_EQ(s.recorder->waitFor("fail"), "fail com.tally.websocket 23556 Invalid server cert");
            EXPECT_FALSE(peer.requestHead(0.2));
        }
    }
}

// A message far larger than a socket takes at once goes out in parts as the peer reads, plain or secure.
TEST_F(TLWebSocketTLS, AMessageLargerThanTheSocketTakesArrivesWhole) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "wss" : "ws");
        auto silent = silentPeer(secure);
        auto& peer = *silent;
        auto s = openOn(peer, secure);
        ASSERT_EQ(s.socket->readyState(), TLReadyState::Open);
        base::Data big(12 << 20);
        // i * 7 alone repeats every 256 bytes, so a lost or doubled block of 4096 would leave the
        // pattern intact. The second term shifts it from block to block and makes that visible.
        for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + i / 4096);
        s.socket->send(base::Value(big));
        // The small message shows that the frame boundary is still right after the many partial
        // writes and that the order is kept.
        s.socket->send(base::Value("after"));
        auto frame = peer.nextFrame();
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->opcode, OpcodeBinary);
        // Compared as a plain truth value, so a failure does not print 12 MiB of bytes.
        EXPECT_TRUE(frame->payload == big);
        auto next = peer.nextFrame();
        ASSERT_TRUE(next);
        EXPECT_EQ(next->text(), "after");
    }
}

// A server on 127.0.0.1 that speaks no TLS: it answers the first bytes with a plain HTTP error and hangs up.
TEST_F(TLWebSocketTLS, APeerWithoutTLSFailsTheOpen) {
    uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    ASSERT_GE(listener, 0);
    std::thread server([listener] {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) return;
        // Reads the client's TLS greeting before answering, so the reply arrives as an answer to
        // it.
        char hello[512];
        (void)::recv(connection, hello, sizeof hello, 0);
        const std::string answer = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        ::close(connection);
    });
    auto s = socketFor("wss://127.0.0.1:" + std::to_string(port) + "/");
    s.socket->open();
    // Only the domain is compared, as the code and text of a TLS error can depend on the library.
    EXPECT_TRUE(s.recorder->waitFor("fail").starts_with("fail com.tally.error.TLS"));
    EXPECT_EQ(s.socket->readyState(), TLReadyState::Closed);
    ::shutdown(listener, SHUT_RDWR);  // an accept still waiting returns
    // The thread still uses the listener until it returns, so it is joined before the descriptor
    // is closed.
    server.join();
    ::close(listener);
}

// A peer that ends the connection right after its close frame while our output is still going out: a write
// may meet the ended connection before the close frame waiting behind it has been read. The close is the
// peer's, clean, plain or secure (where output goes out in records, so writes keep coming).
TEST_F(TLWebSocketTLS, APeerEndingWhileWeWriteClosedCleanly) {
    for (bool secure : {false, true}) {
        // The message grows from 200000 to 1000000 bytes, so the connection ends at different
        // points of the write from round to round.
        for (int round = 1; round <= 5; ++round) {
            SCOPED_TRACE(testing::Message() << (secure ? "wss" : "ws") << " round " << round);
            auto peer = silentPeer(secure);
            auto s = openOn(*peer, secure);
            ASSERT_EQ(s.socket->readyState(), TLReadyState::Open);
            s.socket->send(base::Value(std::string(round * 200000, 'x')));
            peer->sendRaw(encodeServerFrame(OpcodeClose, closePayload(4001, "bye")));
            peer->dropConnection();
            EXPECT_EQ(s.recorder->waitFor("close"), "close 4001 bye clean");
            // The failed write must not turn up later as an error, since the peer's close frame
            // has already explained the end.
            EXPECT_EQ(s.recorder->waitFor("fail", 0.2), "");
        }
    }
}
