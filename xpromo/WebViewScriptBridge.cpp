/*
 * Carries JSON messages between app code and a web page through the delegate calls of one web
 * view. Outgoing values pass through outgoingMessage and queueMessage, which holds them in the
 * startup queue until a load finishes and afterwards hands them straight to dispatchMessage.
 * Incoming ones begin as a refused navigation in webViewShouldStartLoadWithRequest, which leads to
 * flushMessageQueue and on to a waiting response callback or a handler. Both directions share the
 * startup queue, the pending callbacks and the id counter without a lock, so sending and answering
 * hop to the main thread first.
 */
#include "xpromo/WebViewScriptBridge.h"

#include <atomic>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "base/text/Format.h"
#include "base/text/StringUtils.h"
#include "base/thread/DispatchQueue.h"
#include "xpromo/VDUtils.h"

namespace {

// Atomic because enableLogging may be called on a different thread from the one that logs.
std::atomic<bool> gLogging{false};

constexpr size_t kLoggedLength = 500;

// The page's own answer to where it comes from: `location` cannot be replaced by page script.
constexpr const char* kOriginScript = "location.origin";

// Strings are logged as they stand, so JSON that is already serialized is not encoded twice. A
// value that cannot be serialized is logged as empty text.
void logMessage(const char* label, const base::Value& message) {
    if (!gLogging) return;
    std::string text = message.isString() ? message.stringValue() : VDUtils::vd_serializeMessageJSON(message).value_or("");
    if (text.size() > kLoggedLength) {
        base::log("WVSB %s: %s [...]", label, text.substr(0, kLoggedLength).c_str());
    } else {
        base::log("WVSB %s: %s", label, text.c_str());
    }
}

// Names follow JSON, which has one number type, so Integer and Real share a word.
const char* kindName(const base::Value& value) {
    switch (value.type()) {
        case base::Value::Type::Null: return "null";
        case base::Value::Type::Boolean: return "boolean";
        case base::Value::Type::Integer:
        case base::Value::Type::Real: return "number";
        case base::Value::Type::String: return "string";
        case base::Value::Type::Array: return "array";
        case base::Value::Type::Dictionary: return "object";
        default: return "value";
    }
}

}  // namespace

void WebViewScriptBridge::enableLogging() { gLogging = true; }

base::Ref<WebViewScriptBridge> WebViewScriptBridge::bridgeForWebView(host::WebView* webView, Handler handler) {
    return bridgeForWebView(webView, nullptr, std::move(handler), nullptr);
}

base::Ref<WebViewScriptBridge> WebViewScriptBridge::bridgeForWebView(host::WebView* webView,
                                                                     host::WebViewDelegate* webViewDelegate,
                                                                     Handler handler,
                                                                     base::Ref<base::Bundle> resourceBundle) {
    base::Ref<WebViewScriptBridge> bridge = base::Ref<WebViewScriptBridge>::adopt(new WebViewScriptBridge);
    bridge->_messageHandler = std::move(handler);
    bridge->_webView = webView;
    // A raw pointer that is not kept alive here: the previous delegate must live until the bridge
    // is detached or destroyed.
    bridge->_webViewDelegate = webViewDelegate;
    bridge->_resourceBundle = std::move(resourceBundle);
    if (webView) webView->setDelegate(bridge.get());
    // Opens the startup queue, which is absent in a new object. Without this, messages sent before
    // the first load would be evaluated in a page that does not have the script yet.
    bridge->reset();
    return bridge;
}

WebViewScriptBridge::~WebViewScriptBridge() { detach(); }

void WebViewScriptBridge::detach() {
    // The previous delegate is put back only while the bridge is still the current one; a delegate
    // installed later by someone else stays in place.
    if (auto webView = _webView.lock(); webView && webView->delegate() == this) webView->setDelegate(_webViewDelegate);
    // With this pointer empty, dispatchMessage, pageIsAllowed and the delegate calls all leave
    // early.
    _webView = nullptr;
    _webViewDelegate = nullptr;
}

void WebViewScriptBridge::reset() {
    // emplace replaces a queue that already exists, so messages still waiting in it are dropped.
    // Registered handlers and the count of running loads are kept.
    _startupMessageQueue.emplace();
    _responseCallbacks.clear();
    _uniqueId = 0;
}

// Unlike send and callHandler, this changes the map on the calling thread without a lock, so it
// belongs on the main thread, where flushMessageQueue reads the map.
void WebViewScriptBridge::registerHandler(const std::string& handlerName, Handler handler) {
    _messageHandlers[handlerName] = std::move(handler);
}

base::Value WebViewScriptBridge::outgoingMessage(const base::Value& data, ResponseCallback responseCallback) {
    base::Value message = base::Value::dictionary();
    // Null data is left out of the message rather than sent as null.
    if (!data.isNull()) message.set("data", data);
    if (responseCallback) {
        // The counter is raised before use, so the first id after a reset is objc_cb_1. The
        // callback is stored under it before the message leaves and stays there until an answer
        // with the same id arrives or reset clears the map.
        std::string callbackId = base::checkedFormat("objc_cb_%ld", ++_uniqueId);
        _responseCallbacks[callbackId] = std::move(responseCallback);
        message.set("callbackId", callbackId);
    }
    return message;
}

void WebViewScriptBridge::onMainThread(const std::function<void()>& work) {
    base::DispatchQueue* main = base::DispatchQueue::main();
    if (main->isCurrent()) {
        work();
        return;
    }
    // The page is only ever spoken to from the main thread; the caller waits, as it would there.
    base::Ref<WebViewScriptBridge> keep(this);
    main->sync([&work] { work(); });
}

void WebViewScriptBridge::send(const base::Value& data, ResponseCallback responseCallback) {
    // The message is built inside the hop, not before it, because outgoingMessage changes the id
    // counter and the callback map. Capturing by reference works since onMainThread returns only
    // after the work has run.
    onMainThread([&] { queueMessage(outgoingMessage(data, std::move(responseCallback))); });
}

void WebViewScriptBridge::callHandler(const std::string& handlerName, const base::Value& data,
                                      ResponseCallback responseCallback) {
    onMainThread([&] {
        base::Value message = outgoingMessage(data, std::move(responseCallback));
        message.set("handlerName", handlerName);
        queueMessage(std::move(message));
    });
}

// Waiting messages keep their order of sending. Once the startup queue is gone nothing is stored:
// a message that dispatchMessage turns down is dropped, not tried again.
void WebViewScriptBridge::queueMessage(base::Value message) {
    if (_startupMessageQueue) {
        _startupMessageQueue->push_back(std::move(message));
    } else {
        dispatchMessage(message);
    }
}

// Escapes in a single pass, so backslashes added here are not escaped again. For example
// {"a":"it's"} becomes {\"a\":\"it\'s\"} between the single quotes, and the page's script parser
// turns it back into the original JSON.
std::string WebViewScriptBridge::scriptForMessage(const std::string& json) {
    std::string escaped;
    escaped.reserve(json.size() + 16);
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '"': escaped += "\\\""; break;
            case '\'': escaped += "\\'"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\f': escaped += "\\f"; break;
            default:
                // U+2028 and U+2029 end a line inside script text (UTF-8 E2 80 A8 / E2 80 A9).
                if (c == '\xE2' && i + 2 < json.size() && json[i + 1] == '\x80' &&
                    (json[i + 2] == '\xA8' || json[i + 2] == '\xA9')) {
                    escaped += json[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    // Skips the two remaining bytes of the character; the loop's own increment
                    // passes the first.
                    i += 2;
                } else {
                    escaped += c;
                }
        }
    }
    return "WebViewScriptBridge._handleMessageFromObjC('" + escaped + "');";
}

void WebViewScriptBridge::dispatchMessage(const base::Value& message) {
    auto webView = _webView.lock();
    if (!webView) return;
    std::optional<std::string> json = VDUtils::vd_serializeMessageJSON(message);
    if (!json) {
        base::checkedLog("WebViewScriptBridge: WARNING: a message that is not JSON was not sent");
        return;
    }
    // Checked for each message, since the web view may have moved to another page after the
    // message was queued.
    if (!pageIsAllowed()) return;
    logMessage("SEND", *json);
    webView->stringByEvaluatingJavaScriptFromString(scriptForMessage(*json));
}

// Asks the page itself each time instead of remembering an answer. The whole origin must match
// apart from letter case, so an allowed origin without a port does not match a page whose origin
// shows one.
bool WebViewScriptBridge::pageIsAllowed() {
    auto webView = _webView.lock();
    if (!webView) return false;
    if (_allowedOrigin.empty()) return true;
    const std::string origin = webView->stringByEvaluatingJavaScriptFromString(kOriginScript);
    if (base::asciiLowercase(origin) == base::asciiLowercase(_allowedOrigin)) return true;
    base::checkedLog("WebViewScriptBridge: WARNING: a page of %s is not answered", origin.c_str());
    return false;
}

void WebViewScriptBridge::flushMessageQueue() {
    base::Ref<WebViewScriptBridge> keep(this);  // a handler may close the page and let go of the bridge
    auto webView = _webView.lock();
    if (!webView || !pageIsAllowed()) return;
    const std::string text = webView->stringByEvaluatingJavaScriptFromString("WebViewScriptBridge._fetchQueue();");
    // The page may have changed under the fetch: what another page queued is not acted on.
    if (!pageIsAllowed()) return;
    const base::Value messages = VDUtils::vd_deserializeMessageJSON(text);
    // Anything but an array is refused as a whole, while a wrong element inside an array is
    // skipped and the rest are still handled.
    if (!messages.isArray()) {
        base::checkedLog("WebViewScriptBridge: WARNING: Invalid %s received: %s", kindName(messages), text.c_str());
        return;
    }
    for (const base::Value& message : messages.asArray()) {
        if (!message.isDictionary()) {
            base::checkedLog("WebViewScriptBridge: WARNING: Invalid %s received: %s", kindName(message),
                             message.description().c_str());
            continue;
        }
        logMessage("RCVD", message);
        // Tested first, so a message with a responseId is treated as an answer even if it also
        // names a handler.
        if (message.contains("responseId")) {
            const std::string responseId = message["responseId"].stringValue();
            auto found = _responseCallbacks.find(responseId);
            if (found == _responseCallbacks.end()) continue;  // an answer nothing waits for
            // Moved out and erased before the call: each callback runs at most once, and it may
            // send new messages or reset the bridge without disturbing an entry still in use.
            ResponseCallback callback = std::move(found->second);
            _responseCallbacks.erase(found);
            callback(message["responseData"]);
            continue;
        }
        // Does nothing by default, so a handler can call respond without checking whether the page
        // wants an answer.
        ResponseCallback respond = [](const base::Value&) {};
        if (message.contains("callbackId")) {
            // A handler may keep this block and answer much later. The weak reference lets the
            // bridge go in the meantime, in which case the answer is dropped, and the id is copied
            // because the message ends with this loop.
            respond = [weak = base::Weak<WebViewScriptBridge>(this), callbackId = message["callbackId"]](
                          const base::Value& responseData) {
                if (auto bridge = weak.lock())
                    bridge->onMainThread([&] {
                        // Goes through queueMessage, so an answer given after a reset waits for
                        // the next finished load like other messages.
                        bridge->queueMessage(
                            base::Value::dictionary({{"responseId", callbackId}, {"responseData", responseData}}));
                    });
            };
        }
        const Handler* handler = nullptr;
        std::string handlerName;
        // A name that is not registered does not fall back to the default handler; it ends in the
        // error branch below.
        if (message.contains("handlerName")) {
            handlerName = message["handlerName"].stringValue();
            if (auto found = _messageHandlers.find(handlerName); found != _messageHandlers.end())
                handler = &found->second;
        } else if (_messageHandler) {
            handler = &_messageHandler;
        }
        // The second test catches a handler registered as an empty function, which would throw
        // when called.
        if (!handler || !*handler) {
            // The page hears why, so that its callback does not wait for ever.
            base::checkedLog("WVSBNoHandlerException: No handler for message from JS: %s", message.description().c_str());
            if (message.contains("callbackId"))
                queueMessage(base::Value::dictionary({{"responseId", message["callbackId"]},
                                                      {"responseData", base::Value()},
                                                      {"error", "No handler for message from JS: " + handlerName}}));
            continue;
        }
        // A copy: the handler may register or replace handlers.
        Handler run = *handler;
        run(message["data"], respond);
    }
}

std::string WebViewScriptBridge::pageScript() const {
    base::Ref<base::Bundle> bundle = _resourceBundle ? _resourceBundle : base::Bundle::mainBundle();
    std::filesystem::path path = bundle ? bundle->pathForResource("WebViewScriptBridge.js", "txt") : std::filesystem::path();
    // A missing bundle or resource gives an empty path, which skips the read and ends in the same
    // warning as an unreadable file.
    std::optional<std::string> text = path.empty() ? std::nullopt : base::FileManager::readTextFile(path);
    if (!text) base::checkedLog("WebViewScriptBridge: WARNING: the page script WebViewScriptBridge.js.txt is missing");
    return text.value_or("");
}

void WebViewScriptBridge::injectScriptIfNeeded() {
    auto webView = _webView.lock();
    if (!webView) return;
    // The boolean comes back as text. A page that already has the object is left alone, so the
    // script does not run twice in it.
    if (webView->stringByEvaluatingJavaScriptFromString("typeof WebViewScriptBridge == 'object'") == "true") return;
    if (!pageIsAllowed()) return;
    const std::string script = pageScript();
    if (!script.empty()) webView->stringByEvaluatingJavaScriptFromString(script);
}

bool WebViewScriptBridge::webViewShouldStartLoadWithRequest(host::WebView* webView, const base::URL& url,
                                                            host::WebViewNavigationType type) {
    // A call from another web view, or one arriving after detach, lets the load proceed and is not
    // passed on.
    if (webView != _webView.lock().get()) return true;
    if (base::asciiLowercase(url.scheme()) == kScheme) {
        if (url.host() == kQueueHasMessage) {
            flushMessageQueue();
        } else {
            base::checkedLog("WebViewScriptBridge: WARNING: Received unknown WebViewScriptBridge command %s://%s",
                             url.scheme().c_str(), url.path().c_str());
        }
        // No member is read after the flush: a handler may have released the last reference to the
        // bridge.
        return false;
    }
    return _webViewDelegate ? _webViewDelegate->webViewShouldStartLoadWithRequest(webView, url, type) : true;
}

void WebViewScriptBridge::webViewDidStartLoad(host::WebView* webView) {
    if (webView != _webView.lock().get()) return;
    ++_numRequestsLoading;
    if (_webViewDelegate) _webViewDelegate->webViewDidStartLoad(webView);
}

void WebViewScriptBridge::webViewDidFinishLoad(host::WebView* webView) {
    if (webView != _webView.lock().get()) return;
    // Never below zero: a finish without its start must not stop the script for good.
    if (_numRequestsLoading > 0) --_numRequestsLoading;
    // Loads can overlap: with two running, the first finish takes the count from 2 to 1 and
    // injects nothing, the second takes it to 0 and injects. This comes before the queue is
    // emptied because the queued messages call the object that the script defines.
    if (_numRequestsLoading == 0) injectScriptIfNeeded();
    if (_startupMessageQueue) {
        // The queue is taken out and closed before anything is dispatched, so messages sent from
        // here on go directly to the page and the loop walks a list that no longer grows.
        std::vector<base::Value> queued = std::move(*_startupMessageQueue);
        _startupMessageQueue.reset();
        for (const base::Value& message : queued) dispatchMessage(message);
    }
    if (_webViewDelegate) _webViewDelegate->webViewDidFinishLoad(webView);
}

void WebViewScriptBridge::webViewDidFailLoadWithError(host::WebView* webView, const base::Error& error) {
    if (webView != _webView.lock().get()) return;
    // A failed load counts as ended too; otherwise the count would never return to zero and later
    // pages would get no script. Waiting messages stay queued for a load that finishes.
    if (_numRequestsLoading > 0) --_numRequestsLoading;
    if (_webViewDelegate) _webViewDelegate->webViewDidFailLoadWithError(webView, error);
}
