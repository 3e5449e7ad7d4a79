// A web-socket server on 127.0.0.1 for tests (plain or TLS): echoes messages, answers pings and
// closes, records what the client sent, and lets a test send raw bytes. Any thread.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/core/testing/HangBound.h"
#include "base/net/testing/TestPKI.h"

namespace tltest {

struct ReceivedFrame {
    bool fin = false;
    bool masked = false;
    uint8_t opcode = 0;
    std::vector<uint8_t> payload;  // unmasked
    [[nodiscard]] std::string text() const { return {payload.begin(), payload.end()}; }
};

class TLWebSocketTestPeer {
public:
    struct Options {
        // Serves TLS with this identity when set.
        const base::testing::TestPKI::Identity* identity = nullptr;
        // Echo text and binary messages, answer pings with pongs and a close with a close.
        bool echo = true;
        // Builds the handshake response from the request head; by default a correct 101 answer.
        std::function<std::string(const std::string& requestHead)> handshake;
    };

    // Records frames and answers nothing after the handshake.
    static Options scripted() { return Options{nullptr, false, {}}; }
    static Options tls(const base::testing::TestPKI::Identity& identity) { return Options{&identity, true, {}}; }

    TLWebSocketTestPeer();
    explicit TLWebSocketTestPeer(Options options);
    ~TLWebSocketTestPeer();
    TLWebSocketTestPeer(const TLWebSocketTestPeer&) = delete;
    TLWebSocketTestPeer& operator=(const TLWebSocketTestPeer&) = delete;

    [[nodiscard]] uint16_t port() const { return _port; }
    // "ws://127.0.0.1:<port><path>" (wss when TLS).
    [[nodiscard]] std::string url(const std::string& path = "/") const;

    // The first request head received, waiting up to seconds (by default only a hang ends the wait).
    std::optional<std::string> requestHead(double seconds = base::testing::kHangSeconds);
    // The next frame the client sent, waiting up to seconds (by default only a hang ends the wait).
    std::optional<ReceivedFrame> nextFrame(double seconds = base::testing::kHangSeconds);
    // Writes bytes to the current connection (after the handshake).
    void sendRaw(const std::vector<uint8_t>& bytes);
    // Ends the current connection without a close frame.
    void dropConnection();
    // Whether the client closed its end, waiting up to seconds (by default only a hang ends the wait).
    bool waitForClientEnd(double seconds = base::testing::kHangSeconds);
    // While paused the peer reads no frame (after the handshake), so what the client writes backs up.
    void pauseReading();
    void resumeReading();

    // The correct 101 answer to a request head.
    static std::string acceptResponse(const std::string& requestHead, const std::string& extraHeaders = "");

private:
    struct Connection;
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);

    Options _options;
    int _listenFd = -1;
    uint16_t _port = 0;
    void* _ctx = nullptr;  // SSL_CTX when TLS
    std::atomic<bool> _stopping{false};
    std::thread _acceptThread;

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::thread> _threads;
    std::shared_ptr<Connection> _current;
    std::optional<std::string> _requestHead;
    std::deque<ReceivedFrame> _frames;
    bool _clientEnded = false;
    bool _readingPaused = false;
};

}  // namespace tltest
