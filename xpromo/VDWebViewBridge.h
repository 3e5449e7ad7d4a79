// The library's side of a page's script bridge: the handlers a page of the maker's may call
// (navigation, capability questions, overlay notices, analytics events, stored preferences, store and
// external links) over a WebViewScriptBridge that answers only pages from the cross-promotion
// server's origin. Main thread.
#pragma once

#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "xpromo/WebViewScriptBridge.h"

// What a page may ask of the controller showing it.
class VDWebViewBridgeDelegate {
public:
    virtual ~VDWebViewBridgeDelegate() = default;
    virtual void enableScroll(bool enabled) = 0;
    virtual void closeWebView() = 0;
    [[nodiscard]] virtual bool shouldDismissWebViewWhenPaused() const = 0;
    virtual void setShouldDismissWebViewWhenPaused(bool dismiss) = 0;
};

// The user default holding the pages' preferences: Base64 of the UTF-8 JSON text of one object.
inline constexpr const char* kVDWebClientPreferencesKey = "vilkoSproutKitWebClientPreferences";
// The most JSON text the preferences may hold; a save that would pass it is refused.
inline constexpr size_t kVDWebClientPreferencesMaxLength = 16 * 1024;

// A page's "action" value, as numbered by the pages' protocol.
enum class VDPageAction { Close = 0, Event = 1, Link = 2, Store = 3, Video = 4, Unknown = 5, Missing = 6 };

class VDWebViewBridge : public base::Object {
public:
    // A bridge over the web view; the web view's current delegate keeps hearing its calls. The
    // delegate is borrowed: its owner clears it (setDelegate(nullptr)) before it goes.
    [[nodiscard]] static base::Ref<VDWebViewBridge> bridgeWithWebView(host::WebView* webView,
                                                                      VDWebViewBridgeDelegate* delegate);
    ~VDWebViewBridge() override;

    void setDelegate(VDWebViewBridgeDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] WebViewScriptBridge* bridge() const { return _bridge.get(); }
    // Lets go of the web view for good.
    void detach();

    // The origin whose pages the bridge answers: the cross-promotion server's unless set.
    static void setTrustedOrigin(std::string origin);
    [[nodiscard]] static std::string trustedOrigin();

    // The stored preferences' JSON text, or "" when there are none (or they are not readable).
    [[nodiscard]] static std::string getPreferences();
    // Merges the message's "save_to_preferences" object into the stored preferences, one level deep,
    // new values winning; false when nothing was stored.
    static bool saveWebClientPreferences(const base::Value& message);
    [[nodiscard]] static VDPageAction getActionType(const base::Value& message);
    // Whether the object holds a value under the key.
    [[nodiscard]] static bool JSONObjectHasKey(const base::Value& object, std::string_view key);

    // The page actions (the message is the "handleAction" object).
    void closeAction(const base::Value& message);
    static void eventAction(const base::Value& message);
    static void videoAction(const base::Value& message);
    static void openStoreAction(const base::Value& message);
    static void urlExternalAction(const base::Value& message);
    static void openExternalUrl(const std::string& address);

private:
    VDWebViewBridge() = default;
    void registerHandlersWithWebView(host::WebView* webView);
    void handleAction(const base::Value& data, const WebViewScriptBridge::ResponseCallback& respond);

    VDWebViewBridgeDelegate* _delegate = nullptr;
    base::Ref<WebViewScriptBridge> _bridge;
    base::Weak<host::WebView> _webView;
};
