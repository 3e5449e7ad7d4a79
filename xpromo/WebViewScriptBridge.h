// Messages both ways between a web page's script and the app. The app reaches the page by evaluating
// script in it; the page queues its messages and signals by starting a navigation to a reserved
// address, which the bridge refuses and answers by fetching the page's queue. Each message is one
// JSON object ("data", "callbackId", "handlerName", "responseId", "responseData"). The bridge becomes
// the web view's delegate and passes every call it does not consume on to the previous delegate.
//
// Pages are answered only from the allowed origin when one is set: other pages get no script, no
// messages and no handler runs for them. Main thread, except that sending and answering may come from any
// thread: they are carried over to the main thread, and the caller waits for them there.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "host/web/WebView.h"

namespace base {
class Bundle;
}

class WebViewScriptBridge : public base::Object, public host::WebViewDelegate {
public:
    using ResponseCallback = std::function<void(const base::Value& responseData)>;
    // Gets the message's "data" and a block that answers it (a block doing nothing when the sender
    // wants no answer).
    using Handler = std::function<void(const base::Value& data, const ResponseCallback& respond)>;

    // The reserved navigation that signals queued page messages.
    static constexpr const char* kScheme = "wvsbscheme";
    static constexpr const char* kQueueHasMessage = "__WVSB_QUEUE_MESSAGE__";

    // Logs every message sent and received (process-wide, off until called).
    static void enableLogging();

    // The bridge over the web view, with a default handler for page messages that name no handler.
    // The previous delegate (borrowed) keeps hearing every call; the page script
    // "WebViewScriptBridge.js.txt" comes from resourceBundle, else from the main bundle.
    [[nodiscard]] static base::Ref<WebViewScriptBridge> bridgeForWebView(host::WebView* webView, Handler handler);
    [[nodiscard]] static base::Ref<WebViewScriptBridge> bridgeForWebView(host::WebView* webView,
                                                                         host::WebViewDelegate* webViewDelegate,
                                                                         Handler handler,
                                                                         base::Ref<base::Bundle> resourceBundle = nullptr);
    ~WebViewScriptBridge() override;

    void send(const base::Value& data, ResponseCallback responseCallback = nullptr);
    void callHandler(const std::string& handlerName, const base::Value& data = {},
                     ResponseCallback responseCallback = nullptr);
    // A later registration of the same name replaces the earlier one.
    void registerHandler(const std::string& handlerName, Handler handler);
    // Back to the start: messages wait for the next finished load, pending answers are forgotten.
    void reset();

    // Only pages whose origin ("https://host[:port]") is this one are answered; empty: every page.
    void setAllowedOrigin(std::string origin) { _allowedOrigin = std::move(origin); }
    [[nodiscard]] const std::string& allowedOrigin() const { return _allowedOrigin; }
    // Stops being the web view's delegate (the previous one gets it back); the bridge then does nothing.
    void detach();

    // The web view's delegate calls.
    bool webViewShouldStartLoadWithRequest(host::WebView* webView, const base::URL& url,
                                           host::WebViewNavigationType type) override;
    void webViewDidStartLoad(host::WebView* webView) override;
    void webViewDidFinishLoad(host::WebView* webView) override;
    void webViewDidFailLoadWithError(host::WebView* webView, const base::Error& error) override;

    // What the page script is asked to evaluate for one message: the JSON text escaped for a
    // single-quoted script string.
    [[nodiscard]] static std::string scriptForMessage(const std::string& json);
    [[nodiscard]] int numRequestsLoading() const { return _numRequestsLoading; }
    [[nodiscard]] bool isInStartupPhase() const { return _startupMessageQueue.has_value(); }

private:
    WebViewScriptBridge() = default;
    // The data and, when an answer is wanted, the id its callback is kept under.
    base::Value outgoingMessage(const base::Value& data, ResponseCallback responseCallback);
    // Runs work on the main thread (at once when already there), waiting for it.
    void onMainThread(const std::function<void()>& work);
    void queueMessage(base::Value message);
    void dispatchMessage(const base::Value& message);
    void flushMessageQueue();
    void injectScriptIfNeeded();
    [[nodiscard]] bool pageIsAllowed();
    [[nodiscard]] std::string pageScript() const;

    base::Weak<host::WebView> _webView;
    host::WebViewDelegate* _webViewDelegate = nullptr;
    std::optional<std::vector<base::Value>> _startupMessageQueue;
    std::map<std::string, ResponseCallback> _responseCallbacks;
    std::map<std::string, Handler> _messageHandlers;
    long _uniqueId = 0;
    Handler _messageHandler;
    base::Ref<base::Bundle> _resourceBundle;
    int _numRequestsLoading = 0;
    std::string _allowedOrigin;
};
