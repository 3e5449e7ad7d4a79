// The device's end of the designer link: owns the web socket, retries connecting, turns incoming
// text into requests and runs their commands one at a time, keeps per-session objects, sends replies.
// Socket events and retries on the main thread; session store and sendMessage from any thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "abtest/TLABTestDesignerMessage.h"
#include "abtest/TLWebSocket.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/thread/OperationQueue.h"
#include "host/View.h"

// Session objects that must be told when the link closes.
class TLDesignerSessionCollection {
public:
    virtual ~TLDesignerSessionCollection() = default;
    // The link closed: the session is over.
    virtual void cleanup() = 0;
    // The link was lost and the designer may come back: what the collection runs stops until resume().
    virtual void suspend() {}
    virtual void resume() {}
};

class TLABTestDesignerConnection : public base::Object, public TLWebSocketDelegate {
public:
    using Callback = std::function<void()>;
    using RequestFactory = std::function<base::Ref<TLAbstractABTestDesignerMessage>(std::string type, base::Value payload)>;

    // Makes the first attempt at once. keepTrying: up to 40 retries, delays 1.4^n s capped at 30 s.
    static base::Ref<TLABTestDesignerConnection> create(base::URL url, bool keepTrying = false,
                                                        Callback connectCallback = nullptr,
                                                        Callback disconnectCallback = nullptr);
    ~TLABTestDesignerConnection() override;

    // The request types the designer sends ("snapshot_request", "change_request",
    // "device_info_request", "tweak_request", "clear_request", "disconnect",
    // "event_binding_request"); the handlers of each register their factory here.
    static void registerRequestType(std::string type, RequestFactory factory);

    [[nodiscard]] bool connected() const { return _connected; }
    [[nodiscard]] bool sessionEnded() const { return _sessionEnded; }
    void setSessionEnded(bool ended) { _sessionEnded = ended; }

    // A null value reads back as null; after close() nothing is kept.
    void setSessionObject(base::Value object, const std::string& key);
    [[nodiscard]] base::Value sessionObjectForKey(const std::string& key) const;

    // Whether the designer's changes may apply now: the link is up and its session neither ended nor closed.
    // Asked on the main thread, where the link goes down, right before a change applies: a request under
    // way when the link went down would leave its change with no one to take it back.
    [[nodiscard]] bool acceptsChanges() const;

    // Sends the message's envelope when connected; drops it otherwise.
    void sendMessage(const TLAbstractABTestDesignerMessage& message);
    void close();

    // The link's socket, for tests.
    [[nodiscard]] base::Ref<TLWebSocket> webSocket() const;
    // How many sockets this connection opened, for tests.
    [[nodiscard]] int attempts() const { return _attempts; }
    // Tests: retries go to scheduler (the delay and the retry) instead of the main queue; null restores that.
    using RetryScheduler = std::function<void(double seconds, std::function<void()> retry)>;
    static void setRetrySchedulerForTesting(RetryScheduler scheduler);

    // TLWebSocketDelegate
    void webSocketDidOpen(TLWebSocket* socket) override;
    void webSocketDidReceiveMessage(TLWebSocket* socket, const base::Value& message) override;
    void webSocketDidFailWithError(TLWebSocket* socket, const base::Error& error) override;
    void webSocketDidCloseWithCode(TLWebSocket* socket, int64_t code, const std::string& reason, bool wasClean) override;

    TLABTestDesignerConnection(base::URL url, Callback connectCallback, Callback disconnectCallback);

private:
    void open(bool initiate, int maxInterval, int maxRetries);
    void socketEnded();
    // The designer's own changes and bindings are taken back while a connected link is down (the app runs its
    // live experiments again meanwhile) and put back when the designer returns. Main thread.
    void suspendSession();
    void resumeSession();
    [[nodiscard]] std::map<std::string, base::Value, std::less<>> sessionObjects() const;
    void showConnectedView();
    void hideConnectedView();
    base::Ref<TLAbstractABTestDesignerMessage> designerMessageForMessage(const base::Value& message) const;

    const base::URL _url;
    const Callback _connectCallback;
    const Callback _disconnectCallback;
    const base::Ref<base::OperationQueue> _commandQueue;
    // Main thread:
    bool _open = false;
    std::atomic<bool> _connected{false};
    std::atomic<bool> _sessionEnded{false};
    base::Ref<host::View> _recordingView;
    int _attempts = 0;
    bool _sessionSuspended = false;
    // Each connection counts its own retries, so a replaced connection cannot block later ones.
    int _retryCounter = 0;
    // The retry loop a scheduled retry belongs to: one left over from a loop that was started anew does nothing.
    uint64_t _retryLoop = 0;

    mutable std::mutex _socketMutex;
    base::Ref<TLWebSocket> _webSocket;  // set on the main thread, read anywhere under _socketMutex

    mutable std::mutex _sessionMutex;
    bool _sessionClosed = false;
    std::map<std::string, base::Value, std::less<>> _session;
};
