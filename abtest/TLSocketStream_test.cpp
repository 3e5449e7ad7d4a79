#include "abtest/TLSocketStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include "abtest/TLWebSocketFrame.h"
#include "abtest/testing/TLWebSocketTestPeer.h"
#include "base/net/testing/TestPKI.h"

using tltest::TLWebSocketTestPeer;

namespace {

// What a stream reports, waited for on the test thread.
class Reported {
public:
    TLSocketStream::Events events() {
        TLSocketStream::Events e;
        e.opened = [this] { note([&] { _opened = true; }); };
        e.bytes = [this](std::vector<uint8_t> bytes) { note([&] { _received.append(bytes.begin(), bytes.end()); }); };
        e.space = [this] { note([&] { ++_spaces; }); };
        e.error = [this](base::Error) { note([&] { _failed = true; }); };
        e.end = [this] { note([&] { _failed = true; }); };
        return e;
    }
    bool waitOpened() { return waitFor([&] { return _opened; }); }
    bool waitFailed() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, base::testing::kHang, [&] { return _failed; });
    }
    bool waitReceived(std::string_view text) { return waitFor([&] { return _received.find(text) != std::string::npos; }); }
    // The next space event after the one counted by seen.
    bool waitSpace(int& seen) {
        const bool got = waitFor([&] { return _spaces > seen; });
        std::lock_guard lock(_mutex);
        seen = _spaces;
        return got;
    }

private:
    template <class F>
    void note(F change) {
        std::lock_guard lock(_mutex);
        change();
        _changed.notify_all();
    }
    template <class F>
    bool waitFor(F done) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, base::testing::kHang, [&] { return _failed || done(); }) && !_failed;
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    bool _opened = false;
    bool _failed = false;
    int _spaces = 0;
    std::string _received;
};

// Offers bytes until the stream has taken them all.
bool writeWhole(TLSocketStream& stream, Reported& reported, std::span<const uint8_t> bytes, int& spaces) {
    while (!bytes.empty()) {
        const long n = stream.write(bytes);
        if (n < 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
        if (!bytes.empty() && !reported.waitSpace(spaces)) return false;
    }
    return true;
}

// An address of the loopback interface at port.
TLSocketStream::Address loopback(uint16_t port, bool v6) {
    TLSocketStream::Address address;
    if (v6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&address.storage);
        in->sin6_family = AF_INET6;
        in->sin6_port = htons(port);
        in->sin6_addr = in6addr_loopback;
        address.length = sizeof(sockaddr_in6);
    } else {
        auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.length = sizeof(sockaddr_in);
    }
    return address;
}

// A loopback port nothing listens on: connections to it are refused.
uint16_t closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    TLSocketStream::Address address = loopback(0, false);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address.storage), address.length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address.storage), &address.length);
    ::close(fd);
    return ntohs(reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port);
}

// A lookup that hangs, as on a slow name server, until answered. Shared with the resolver, which may outlive
// the test when it fails.
struct HangingLookup {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool answered = false;

    void hang() {
        std::unique_lock lock(mutex);
        started = true;
        changed.notify_all();
        changed.wait(lock, [&] { return answered; });
    }
    bool waitStarted() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, base::testing::kHang, [&] { return started; });
    }
    void answer() {
        std::lock_guard lock(mutex);
        answered = true;
        changed.notify_all();
    }
};

}  // namespace

// A host name is looked up away from the network thread every stream shares and outside the stream's lock:
// while one lookup hangs, other streams connect, and closing the waiting stream returns at once. The close
// wins: when the answer comes, the closed stream connects nowhere.
TEST(TLSocketStream, ASlowLookupHoldsUpNeitherOtherStreamsNorAClose) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    // Where the slow host's lookup leads: a listener that must see no connection.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    TLSocketStream::Address slowAddress = loopback(0, false);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&slowAddress.storage), slowAddress.length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&slowAddress.storage), &slowAddress.length), 0);
    auto lookup = std::make_shared<HangingLookup>();
    const auto peerAddress = loopback(peer.port(), false);
    TLSocketStream::setResolverForTesting([lookup, slowAddress, peerAddress](const std::string& host, uint16_t) {
        if (host != "slow.example") return std::vector{peerAddress};
        lookup->hang();
        return std::vector{slowAddress};
    });
    struct Cleanup {
        std::shared_ptr<HangingLookup> lookup;
        int listener;
        ~Cleanup() {
            lookup->answer();
            TLSocketStream::setResolverForTesting(nullptr);
            ::close(listener);
        }
    } cleanup{lookup, listener};

    auto slow = TLSocketStream::create("slow.example", 443, false, false);
    Reported slowReported;
    slow->open(slowReported.events());
    ASSERT_TRUE(lookup->waitStarted());

    auto quick = TLSocketStream::create("designer.example", peer.port(), false, false);
    Reported quickReported;
    quick->open(quickReported.events());
    EXPECT_TRUE(quickReported.waitOpened());
    quick->close();

    auto closing = std::async(std::launch::async, [&] { slow->close(); });
    EXPECT_EQ(closing.wait_for(base::testing::kHang), std::future_status::ready) << "the close waited for the lookup";
    lookup->answer();
    closing.wait();
    // The answer reaches the network thread in a moment; then one more turn of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::promise<void> turned;
    TLSocketStream::networkRunLoop()->perform([&] { turned.set_value(); });
    turned.get_future().wait();
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0) << "the closed stream connected";
    EXPECT_FALSE(slow->isOpen());
}

// A host with several addresses (IPv6 and IPv4, say) is reached on the first that takes the connection: one
// that refuses it, at once or once the attempt is under way, leads on to the next. When every address
// refuses, the open fails.
TEST(TLSocketStream, AnAddressThatRefusesLeadsOnToTheNext) {
    TLWebSocketTestPeer peer(TLWebSocketTestPeer::scripted());
    const uint16_t refusing = closedPort();
    std::vector<TLSocketStream::Address> addresses{loopback(refusing, true), loopback(refusing, false),
                                                   loopback(peer.port(), false)};
    TLSocketStream::setResolverForTesting([&](const std::string&, uint16_t) { return addresses; });
    auto stream = TLSocketStream::create("designer.example", peer.port(), false, false);
    Reported reported;
    stream->open(reported.events());
    EXPECT_TRUE(reported.waitOpened());
    stream->close();

    addresses.pop_back();
    auto refused = TLSocketStream::create("designer.example", refusing, false, false);
    Reported failed;
    refused->open(failed.events());
    EXPECT_TRUE(failed.waitFailed());
    TLSocketStream::setResolverForTesting(nullptr);
}

// The stream's promise to its writer: bytes it took go out as they were, bytes it did not take are the
// writer's again (the web socket rewrites a waiting pong in place). TLS seals bytes into a record before
// the socket takes them; once sealed they go out whatever the writer's buffer holds by then.
TEST(TLSocketStream, OverTLSBytesNotTakenMayChangeAndWhatWasTakenArrives) {
    auto options = TLWebSocketTestPeer::tls(base::testing::TestPKI::shared().localhost());
    options.echo = false;
    TLWebSocketTestPeer peer(options);
    auto stream = TLSocketStream::create("127.0.0.1", peer.port(), true, false);
    Reported reported;
    stream->open(reported.events());
    ASSERT_TRUE(reported.waitOpened());
    int spaces = 0;
    const std::string head = "GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ASSERT_TRUE(writeWhole(*stream, reported, std::span(reinterpret_cast<const uint8_t*>(head.data()), head.size()), spaces));
    ASSERT_TRUE(reported.waitReceived("\r\n\r\n"));

    // Frames of 1000 bytes (one TLS record each) until the connection takes no more.
    peer.pauseReading();
    auto frameOf = [](uint8_t opcode, uint8_t fill) {
        return tlws::encodeFrame(opcode, std::vector<uint8_t>(1000, fill), {1, 2, 3, 4});
    };
    std::vector<uint8_t> taken;  // the fill of each frame the stream took, in order
    std::vector<uint8_t> waiting;
    for (int i = 0; i < 200000 && waiting.empty(); ++i) {
        const auto frame = frameOf(tlws::OpcodeBinary, static_cast<uint8_t>(i % 200));
        const long n = stream->write(frame);
        ASSERT_TRUE(n == 0 || n == static_cast<long>(frame.size())) << n;
        if (n == 0) {
            waiting = frame;
        } else {
            taken.push_back(static_cast<uint8_t>(i % 200));
        }
    }
    ASSERT_FALSE(waiting.empty()) << "the connection never filled";
    EXPECT_TRUE(stream->hasPendingOutput());  // the last frame taken waits sealed: closing now would lose it

    // The frame not taken is replaced by another of the same length, which goes once there is room.
    const auto replacement = frameOf(tlws::OpcodeText, 'r');
    peer.resumeReading();
    ASSERT_TRUE(writeWhole(*stream, reported, replacement, spaces));

    for (size_t k = 0; k < taken.size(); ++k) {
        auto frame = peer.nextFrame();
        ASSERT_TRUE(frame) << "frame " << k;
        ASSERT_EQ(frame->opcode, tlws::OpcodeBinary) << "frame " << k;
        ASSERT_EQ(frame->payload[0], taken[k]) << "frame " << k;
    }
    auto last = peer.nextFrame();
    ASSERT_TRUE(last) << "the replacement never arrived";
    EXPECT_EQ(last->opcode, tlws::OpcodeText);
    EXPECT_EQ(last->payload[0], 'r');
    EXPECT_FALSE(stream->hasPendingOutput());
    stream->close();
}
