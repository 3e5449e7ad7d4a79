/*
 * Holds a designer link together over a series of web sockets. open() makes a socket and drives a
 * loop of scheduled retries; the first message, not the socket's opening, marks the link
 * connected. Registered factories turn incoming messages into requests, whose commands go to a
 * serial queue that stays suspended while no socket is open. When a connected socket ends,
 * socketEnded() suspends the stored session objects and starts reconnecting, and the first message
 * on the next socket resumes them. close() empties the store for good.
 */
#include "abtest/TLABTestDesignerConnection.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analytics/TallyABTesting.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"
#include "base/value/JSONSerialization.h"
#include "host/Window.h"

namespace {

struct RequestTypes {
    std::mutex mutex;
    std::map<std::string, TLABTestDesignerConnection::RequestFactory, std::less<>> factories;
};

// Built on first use and not deleted, so the registry is there for whichever static initializer
// registers first and for lookups during exit.
RequestTypes& requestTypes() {
    static RequestTypes* types = [] {
        auto* made = new RequestTypes;
        made->factories["disconnect"] = [](std::string, base::Value payload) -> base::Ref<TLAbstractABTestDesignerMessage> {
            return base::make<TLABTestDesignerDisconnectMessage>(payload.asDictionary());
        };
        made->factories["device_info_request"] = [](std::string, base::Value payload) -> base::Ref<TLAbstractABTestDesignerMessage> {
            return base::make<TLABTestDesignerDeviceInfoRequestMessage>(payload.asDictionary());
        };
        return made;
    }();
    return *types;
}

// Views and swizzled methods belong to the main thread; a connection may be released elsewhere.
void onMainThread(std::function<void()> block) {
    // On the main thread the block runs before this returns, so a caller there sees its effect at
    // once. From elsewhere it runs later, perhaps after the connection is gone, so a block must
    // own what it uses.
    if (base::Thread::isMainThread()) {
        block();
    } else {
        base::DispatchQueue::main()->async(std::move(block));
    }
}

std::mutex gRetrySchedulerMutex;
TLABTestDesignerConnection::RetryScheduler gRetryScheduler;  // guarded by gRetrySchedulerMutex

bool isRequestType(std::string_view type) {
    static constexpr std::string_view known[] = {"snapshot_request", "change_request", "device_info_request", "tweak_request",
                                                 "clear_request", "disconnect", "event_binding_request"};
    return std::find(std::begin(known), std::end(known), type) != std::end(known);
}

}  // namespace

void TLABTestDesignerConnection::setRetrySchedulerForTesting(RetryScheduler scheduler) {
    std::lock_guard lock(gRetrySchedulerMutex);
    gRetryScheduler = std::move(scheduler);
}

// A type outside the known list is dropped silently; a listed one replaces any earlier factory,
// the built-in ones included.
void TLABTestDesignerConnection::registerRequestType(std::string type, RequestFactory factory) {
    if (!isRequestType(type)) return;
    auto& types = requestTypes();
    std::lock_guard lock(types.mutex);
    types.factories[std::move(type)] = std::move(factory);
}

base::Ref<TLABTestDesignerConnection> TLABTestDesignerConnection::create(base::URL url, bool keepTrying,
                                                                         Callback connectCallback,
                                                                         Callback disconnectCallback) {
    auto connection = base::make<TLABTestDesignerConnection>(std::move(url), std::move(connectCallback),
                                                             std::move(disconnectCallback));
    // Without keepTrying both limits are 0, so the first attempt schedules no retry. A link that
    // was connected and then lost still gets a loop of its own from socketEnded().
    connection->open(true, keepTrying ? 30 : 0, keepTrying ? 40 : 0);
    return connection;
}

TLABTestDesignerConnection::TLABTestDesignerConnection(base::URL url, Callback connectCallback, Callback disconnectCallback)
    : _url(std::move(url)),
      _connectCallback(std::move(connectCallback)),
      _disconnectCallback(std::move(disconnectCallback)),
      _commandQueue(base::make<base::OperationQueue>()) {
    _commandQueue->setMaxConcurrentOperationCount(1);
    _commandQueue->setSuspended(true);
}

TLABTestDesignerConnection::~TLABTestDesignerConnection() {
    // The delegate is cleared before close(), so that no socket event reaches an object being
    // destroyed.
    if (auto socket = webSocket()) socket->setDelegate(nullptr);
    close();
    // Let go while linked (its instance dropped it), the link hears no end from its socket: it is undone here, so
    // the screen may sleep again and the green line goes.
    if (_connected || _recordingView) {
        // The block takes the view and a copy of the callback because it may run after the members
        // are gone.
        onMainThread([view = std::move(_recordingView), ended = _connected ? _disconnectCallback : Callback()] {
            if (view) view->removeFromSuperview();
            if (ended) ended();
        });
    }
}

base::Ref<TLWebSocket> TLABTestDesignerConnection::webSocket() const {
    // The returned reference keeps the socket alive for the caller even if open() replaces it
    // meanwhile.
    std::lock_guard lock(_socketMutex);
    return _webSocket;
}

// Called with initiate true to start a loop and false by its scheduled retries. _retryCounter is 0
// when no loop runs, otherwise the number of retries scheduled so far. Retries keep coming while a
// socket waits for its first message, but open no second one as long as _open is set; a retry that
// finds the link connected ends the loop.
void TLABTestDesignerConnection::open(bool initiate, int maxInterval, int maxRetries) {
    bool inRetryLoop = _retryCounter > 0;
    if (_sessionEnded || _connected) {
        _retryCounter = 0;
        return;
    }
    if (inRetryLoop && _retryCounter >= maxRetries) {
        _retryCounter = 0;
        if (!initiate) return;
        // The loop has used up its retries, though its last may still wait: a new start (a link lost again
        // after it came back on that retry) begins a loop of its own, and what is left of the old one does nothing.
        ++_retryLoop;
        inRetryLoop = false;
    }
    // A new start while a loop runs, or a retry left over from a loop that was reset.
    if (initiate == inRetryLoop) return;
    if (!_open) {
        _open = true;
        auto socket = TLWebSocket::create(_url);
        if (socket) {
            socket->setDelegate(this);
            {
                // Stored before the socket opens, because the event handlers ignore events from
                // any socket but this one.
                std::lock_guard lock(_socketMutex);
                _webSocket = socket;
            }
            ++_attempts;
            socket->open();
        }
    }
    if (_retryCounter < maxRetries) {
        // With a cap of 30 the delays run 1, 1.4, 1.96 s and so on; the eleventh is 1.4^10, about
        // 28.9 s, and from the twelfth on it is 30 s.
        const double delay = std::min(std::pow(1.4, _retryCounter), static_cast<double>(maxInterval));
        base::Weak<TLABTestDesignerConnection> weak(this);
        std::function<void()> retry = [weak, maxInterval, maxRetries, loop = _retryLoop] {
            auto connection = weak.lock();
            if (connection && connection->_retryLoop == loop) connection->open(false, maxInterval, maxRetries);
        };
        RetryScheduler scheduler;
        {
            std::lock_guard lock(gRetrySchedulerMutex);
            scheduler = gRetryScheduler;
        }
        if (scheduler) {
            // The scheduler must keep the retry for later. The counter rises only after this call,
            // so a first retry run inside it would see 0, take its loop for a reset one and do
            // nothing.
            scheduler(delay, std::move(retry));
        } else {
            base::DispatchQueue::main()->after(delay, std::move(retry));
        }
        ++_retryCounter;
    }
}

void TLABTestDesignerConnection::webSocketDidOpen(TLWebSocket* socket) {
    if (socket != webSocket().get()) return;
    _commandQueue->setSuspended(false);
}

void TLABTestDesignerConnection::webSocketDidReceiveMessage(TLWebSocket* socket, const base::Value& message) {
    if (socket != webSocket().get()) return;
    // Any first message counts, even an unreadable one. The session is resumed before the message
    // becomes a command, so a request meets the designer's restored changes.
    if (!_connected) {
        _connected = true;
        showConnectedView();
        if (_connectCallback) _connectCallback();
        resumeSession();
    }
    auto request = designerMessageForMessage(message);
    if (!request) return;
    if (auto command = request->responseCommandWithConnection(this)) _commandQueue->addOperation(command.get());
}

void TLABTestDesignerConnection::webSocketDidFailWithError(TLWebSocket* socket, const base::Error&) {
    if (socket == webSocket().get()) socketEnded();
}

void TLABTestDesignerConnection::webSocketDidCloseWithCode(TLWebSocket* socket, int64_t, const std::string&, bool) {
    if (socket == webSocket().get()) socketEnded();
}

// Pending commands are cancelled so that requests from the lost socket do not run on the next one.
// _open and _connected must be cleared before open(), which would otherwise make no socket. A
// socket that ends before its first message leaves reconnecting to the loop already running, if
// there is one.
void TLABTestDesignerConnection::socketEnded() {
    _commandQueue->setSuspended(true);
    _commandQueue->cancelAllOperations();
    hideConnectedView();
    _open = false;
    if (_connected) {
        _connected = false;
        suspendSession();
        // If an older loop still has retries left, this call returns early and that loop's waiting
        // retry opens the socket, under its own limits.
        open(true, 10, 10);
        if (_disconnectCallback) _disconnectCallback();
    }
}

base::Ref<TLAbstractABTestDesignerMessage> TLABTestDesignerConnection::designerMessageForMessage(
    const base::Value& message) const {
    base::Value object;
    if (message.isString()) {
        object = base::JSONSerialization::JSONObjectWithData(message.asString());
    } else if (message.isData()) {
        object = base::JSONSerialization::JSONObjectWithData(std::span<const uint8_t>(message.asData()));
    }
    if (!object.isDictionary() || !object["type"].isString()) return nullptr;
    const std::string type = object["type"].asString();
    RequestFactory factory;
    {
        auto& types = requestTypes();
        std::lock_guard lock(types.mutex);
        auto it = types.factories.find(type);
        if (it == types.factories.end()) return nullptr;
        // Copied so that the factory runs without the lock; one that registers a type would
        // otherwise lock the same mutex twice.
        factory = it->second;
    }
    return factory(type, object["payload"]);
}

void TLABTestDesignerConnection::setSessionObject(base::Value object, const std::string& key) {
    std::lock_guard lock(_sessionMutex);
    // An object stored after close() would miss the cleanup done there.
    if (_sessionClosed) return;
    _session[key] = std::move(object);
}

base::Value TLABTestDesignerConnection::sessionObjectForKey(const std::string& key) const {
    std::lock_guard lock(_sessionMutex);
    auto it = _session.find(key);
    return it == _session.end() ? base::Value() : it->second;
}

bool TLABTestDesignerConnection::acceptsChanges() const {
    if (!_connected || _sessionEnded) return false;
    std::lock_guard lock(_sessionMutex);
    return !_sessionClosed;
}

void TLABTestDesignerConnection::sendMessage(const TLAbstractABTestDesignerMessage& message) {
    if (!_connected) return;
    // An envelope with no JSON form (text that is not UTF-8, say) is no message: an empty one would reach the
    // designer as an unreadable reply.
    std::string text = message.JSONData();
    if (text.empty()) {
        base::checkedLog("Designer message '%s' not sent: it has no JSON form", message.type().c_str());
        return;
    }
    if (auto socket = webSocket()) socket->send(base::Value(std::move(text)));
}

std::map<std::string, base::Value, std::less<>> TLABTestDesignerConnection::sessionObjects() const {
    std::lock_guard lock(_sessionMutex);
    // A copy, so that session objects are called without the lock held and may use the store
    // themselves.
    return _session;
}

// Collections stop first and the variant last; resumeSession() goes the other way round, so the
// variant's changes are in place whenever the collections run.
void TLABTestDesignerConnection::suspendSession() {
    _sessionSuspended = true;
    for (const auto& [key, value] : sessionObjects()) {
        if (auto* collection = dynamic_cast<TLDesignerSessionCollection*>(value.asObject())) collection->suspend();
    }
    if (auto variant = sessionObjectForKey("session_variant").objectAs<TallyVariant>()) variant->stop();
}

void TLABTestDesignerConnection::resumeSession() {
    // On the first connect there is nothing to resume: only a loss sets the flag, and clearing it
    // here answers each loss once.
    if (!std::exchange(_sessionSuspended, false)) return;
    if (auto variant = sessionObjectForKey("session_variant").objectAs<TallyVariant>()) variant->execute();
    for (const auto& [key, value] : sessionObjects()) {
        if (auto* collection = dynamic_cast<TLDesignerSessionCollection*>(value.asObject())) collection->resume();
    }
}

void TLABTestDesignerConnection::close() {
    if (auto socket = webSocket()) socket->close();
    std::map<std::string, base::Value, std::less<>> session;
    {
        std::lock_guard lock(_sessionMutex);
        // Taking the map out lets a second call, such as the destructor's after an explicit
        // close(), find it empty and clean up nothing again.
        session.swap(_session);
        _sessionClosed = true;
    }
    // The session leaves nothing behind: its bindings stop and the designer's changes are taken back.
    onMainThread([session = std::move(session)] {
        for (const auto& [key, value] : session) {
            if (auto* collection = dynamic_cast<TLDesignerSessionCollection*>(value.asObject())) collection->cleanup();
        }
        auto found = session.find("session_variant");
        if (found == session.end()) return;
        if (auto variant = found->second.objectAs<TallyVariant>()) variant->stop();
    });
}

void TLABTestDesignerConnection::showConnectedView() {
    if (_recordingView) return;
    host::Window* window = host::Window::keyWindow();
    // With no key window this link goes without its line; the next connect tries again.
    if (!window) return;
    // A one-point green line across the top of the window while the designer is linked.
    _recordingView = host::View::viewWithFrame({{0, 0}, {window->frame().size.width, 1.0f}});
    _recordingView->setBackgroundColor(host::Color::colorWithRGBA(4 / 255.f, 180 / 255.f, 4 / 255.f, 1));
    window->addSubview(_recordingView);
    window->bringSubviewToFront(_recordingView.get());
}

void TLABTestDesignerConnection::hideConnectedView() {
    if (!_recordingView) return;
    _recordingView->removeFromSuperview();
    // Cleared so that the next connect builds a line as wide as the window is then.
    _recordingView = nullptr;
}
