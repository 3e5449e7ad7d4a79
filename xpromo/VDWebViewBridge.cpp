/*
 * Answers the calls a web page makes to native code. bridgeWithWebView() ties a script bridge to
 * the web view, gives it the trusted origin and registers a handler for each name the page can
 * call. Simple calls are answered in the handler itself; handleAction() picks an action method by
 * the message's "action", and those methods all go through eventAction(), which tracks an event
 * and merges preferences into the user defaults. getPreferences() hands the stored text back to
 * the page and is also the starting point of the next merge.
 */
#include "xpromo/VDWebViewBridge.h"

#include <arpa/inet.h>

#include <optional>

#include "base/fs/Bundle.h"
#include "base/text/Base64.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "base/text/StringUtils.h"
#include "base/text/Utf16.h"
#include "base/value/UserDefaults.h"
#include "host/URLOpener.h"
#include "xpromo/SproutKitService.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDTally.h"
#include "xpromo/VDUtils.h"

namespace {

// Base64 of the longest JSON text the preferences may hold.
constexpr size_t kStoredPreferencesMaxLength = (kVDWebClientPreferencesMaxLength + 2) / 3 * 4;

// Allocated once and not freed, so it can still be used while other statics are destroyed at exit.
// An empty optional means that the server's own origin counts.
std::optional<std::string>& trustedOriginOverride() {
    static auto* origin = new std::optional<std::string>();
    return *origin;
}

// An IPv6 address in the one form a page's origin gives it, however the server's address was written: lower-case
// hex groups without leading zeros, the first longest run of two or more zero groups as "::", and no dotted IPv4
// tail. Text that is no address stays as it is.
std::string pageFormOfIPv6(const std::string& address) {
    unsigned char bytes[16];
    // inet_pton gives 1 for a valid address alone; with any other result the bytes are not usable,
    // and the text goes back unchanged.
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1) return address;
    int groups[8];
    // The bytes come in network order, high one first: 0x20 and 0x01 make the group 0x2001.
    for (int i = 0; i < 8; ++i) groups[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
    // Starting the length at 1 keeps a lone zero group from being shortened, and the strict
    // comparison below keeps the first of two equal runs: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    int runStart = -1, runLength = 1;
    for (int i = 0; i < 8;) {
        int end = i;
        while (end < 8 && groups[end] == 0) ++end;
        if (end - i > runLength) {
            runStart = i;
            runLength = end - i;
        }
        // Jumps past a run of zeros, or past the one non-zero group when there was no run, so the
        // loop moves on either way.
        i = end > i ? end : i + 1;
    }
    std::string text;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            // A group before the run has already written its own ":", so one more completes the
            // "::"; a run at the very start has to write both. For ::1 the run covers groups 0 to
            // 6: "::" is written, i goes to 6, the loop's step makes it 7, and "1" follows.
            text += i == 0 ? "::" : ":";
            i += runLength - 1;
            continue;
        }
        text += base::checkedFormat("%x", groups[i]);
        if (i < 7) text += ":";
    }
    return text;
}

// "scheme://host[:port]" as a page's location.origin gives it.
std::string originOf(const base::URL& url) {
    const std::string scheme = base::asciiLowercase(url.scheme());
    // The URL gives an IPv6 host without its brackets; an origin keeps them.
    std::string host = base::asciiLowercase(url.host());
    // Of the hosts a URL can have, just an IPv6 address contains a colon.
    if (host.find(':') != std::string::npos) host = "[" + pageFormOfIPv6(host) + "]";
    std::string origin = scheme + "://" + host;
    if (std::optional<int> port = url.port()) {
        const bool usual = (scheme == "https" && *port == 443) || (scheme == "http" && *port == 80);
        if (!usual) origin += ":" + std::to_string(*port);
    }
    return origin;
}

const char* kindName(const base::Value& value) {
    if (value.isString()) return "string";
    if (value.isNumber()) return "number";
    if (value.isArray()) return "array";
    if (value.isDictionary()) return "object";
    return "null";
}

}  // namespace

// Replaces the origin for bridges made from now on; an empty one brings back the server's. A
// bridge that already exists keeps the origin it was made with.
void VDWebViewBridge::setTrustedOrigin(std::string origin) {
    if (origin.empty()) {
        trustedOriginOverride().reset();
    } else {
        trustedOriginOverride() = std::move(origin);
    }
}

std::string VDWebViewBridge::trustedOrigin() {
    // An override is returned just as it was set, without the normalising that originOf() does, so
    // it should be given in a page's form: lower case, no default port, no path.
    if (trustedOriginOverride()) return *trustedOriginOverride();
    return originOf(SproutKitService::serverURL());
}

base::Ref<VDWebViewBridge> VDWebViewBridge::bridgeWithWebView(host::WebView* webView, VDWebViewBridgeDelegate* delegate) {
    base::Ref<VDWebViewBridge> self = base::Ref<VDWebViewBridge>::adopt(new VDWebViewBridge);
    self->_delegate = delegate;
    self->_webView = webView;
    // The web view's present delegate is passed along to the script bridge; a null web view goes
    // with a null delegate.
    self->_bridge = WebViewScriptBridge::bridgeForWebView(
        webView, webView ? webView->delegate() : nullptr,
        [](const base::Value& data, const WebViewScriptBridge::ResponseCallback& respond) {
            VDDebug::log("ObjC received message from JS: %s", data.description().c_str());
            respond("Response for message from ObjC");
        },
        VDUtils::frameworkBundle());
    // Read once, here: the bridge does not follow later changes of the trusted origin.
    self->_bridge->setAllowedOrigin(trustedOrigin());
    self->registerHandlersWithWebView(webView);
    if (VDDebug::isEnabled()) WebViewScriptBridge::enableLogging();
    return self;
}

VDWebViewBridge::~VDWebViewBridge() { detach(); }

// With _webView cleared, a loadUrl that still comes in is answered but loads nothing.
void VDWebViewBridge::detach() {
    if (_bridge) _bridge->detach();
    _webView = nullptr;
}

void VDWebViewBridge::registerHandlersWithWebView(host::WebView*) {
    using Respond = WebViewScriptBridge::ResponseCallback;
    // This object owns the script bridge, which keeps the handlers; a strong reference in them
    // would close a cycle, and the destructor would never run.
    const base::Weak<VDWebViewBridge> weak(this);

    _bridge->registerHandler("loadUrl", [weak](const base::Value& data, const Respond& respond) {
        const std::string address = data.stringValue();
        VDDebug::log("loadUrl was called: %s", address.c_str());
        // Answered before the load begins, since loading replaces the page that waits for the
        // answer.
        respond("Response from loadUrl");
        auto self = weak.lock();
        auto webView = self ? self->_webView.lock() : nullptr;
        if (!webView) return;
        // Pages lead only to web pages, never to local files or other programs.
        std::optional<base::URL> url = base::URL::fromString(address);
        if (!url || !url->isHTTP()) {
            VDDebug::log("loadUrl refused: %s is not a web address", address.c_str());
            return;
        }
        webView->loadRequest(*url);
    });
    // Captures nothing: openExternalUrl() is static and needs neither the bridge nor its web view.
    _bridge->registerHandler("loadUrlExternal", [](const base::Value& data, const Respond& respond) {
        const std::string address = data.stringValue();
        VDDebug::log("loadUrlExternal was called: %s", address.c_str());
        respond("Response from loadUrlExternal");
        openExternalUrl(address);
    });
    _bridge->registerHandler("isNativeAvailable", [](const base::Value& data, const Respond& respond) {
        VDDebug::log("isNativeAvailable native was called: %s", data.description().c_str());
        respond("true");
    });
    _bridge->registerHandler("homeButtonIsAvailable", [weak](const base::Value& data, const Respond& respond) {
        VDDebug::log("homeButtonIsAvailable native was called: %s", data.description().c_str());
        respond("true");
        // The question has a side effect: a page that asks it also has the delegate's
        // dismiss-when-paused setting turned off. The delegate may be null, here and in the
        // overlay handlers.
        if (auto self = weak.lock(); self && self->_delegate) self->_delegate->setShouldDismissWebViewWhenPaused(false);
    });
    // Works as a pair with overlayDidDisappear: scrolling goes off here and comes back on when the
    // page reports the overlay gone.
    _bridge->registerHandler("overlayDidAppear", [weak](const base::Value&, const Respond& respond) {
        respond("true");
        VDDebug::log("overlayDidAppear");
        if (auto self = weak.lock(); self && self->_delegate) self->_delegate->enableScroll(false);
    });
    _bridge->registerHandler("overlayDidDisappear", [weak](const base::Value&, const Respond& respond) {
        respond("true");
        VDDebug::log("overlayDidDisappear");
        if (auto self = weak.lock(); self && self->_delegate) self->_delegate->enableScroll(true);
    });
    _bridge->registerHandler("getPreferences", [](const base::Value& data, const Respond& respond) {
        VDDebug::log("getPreferences was called: %s", data.description().c_str());
        // An empty string stands for no preferences as well as for ones that could not be read;
        // the page cannot tell them apart.
        respond(getPreferences());
    });
    _bridge->registerHandler("handleAction", [weak](const base::Value& data, const Respond& respond) {
        // Once the bridge is gone the call gets no answer at all, unlike the handlers above, which
        // answer first and then look for the bridge.
        if (auto self = weak.lock()) self->handleAction(data, respond);
    });
}

void VDWebViewBridge::handleAction(const base::Value& data, const WebViewScriptBridge::ResponseCallback& respond) {
    VDDebug::log("handleAction  was called: %s", data.description().c_str());
    base::Ref<VDWebViewBridge> keep(this);  // a close action may let go of the bridge
    if (data.isDictionary()) {
        VDDebug::log("Received a dictionary");
        // In each case the answer goes out before the action runs, because closing may take away
        // the web view and with it the page that waits.
        switch (getActionType(data)) {
            case VDPageAction::Close:
                respond("Response from closeAction");
                closeAction(data);
                break;
            case VDPageAction::Event:
                respond("Response from eventAction");
                eventAction(data);
                break;
            case VDPageAction::Link:
                respond("Response from linkAction");
                urlExternalAction(data);
                break;
            case VDPageAction::Store:
                respond("Response from storeAction");
                openStoreAction(data);
                break;
            case VDPageAction::Video:
                respond("Response from videoAction");
                videoAction(data);
                break;
            case VDPageAction::Unknown:
            case VDPageAction::Missing:
                VDDebug::log("Invalid action");
                respond("Invalid action");
                break;
        }
    } else if (data.isArray()) {
        // Data that is not a dictionary runs no action; it is logged and gets the closing answer
        // below.
        VDDebug::log("Received an array");
    } else {
        VDDebug::log("Received string or invalid data");
    }
    respond("Callback from handleAction native!");
}

// The names are compared exactly, so "CloseAction" is Unknown. An "action" that is absent or null
// is Missing; handleAction() treats both alike.
VDPageAction VDWebViewBridge::getActionType(const base::Value& message) {
    if (!JSONObjectHasKey(message, "action")) return VDPageAction::Missing;
    const std::string action = message["action"].stringValue();
    if (action == "closeAction") return VDPageAction::Close;
    if (action == "eventAction") return VDPageAction::Event;
    if (action == "linkAction") return VDPageAction::Link;
    if (action == "storeAction") return VDPageAction::Store;
    if (action == "videoAction") return VDPageAction::Video;
    return VDPageAction::Unknown;
}

// A null value counts as an absent key, so {"store_url": null} has no store URL. The kind is
// tested first, which keeps the lookup by key away from arrays and strings.
bool VDWebViewBridge::JSONObjectHasKey(const base::Value& object, std::string_view key) {
    return object.isDictionary() && !object[key].isNull();
}

// Tracking and saving are independent: analytics of the wrong kind, or without a name, are
// skipped, and the preferences in the same message are still merged.
void VDWebViewBridge::eventAction(const base::Value& message) {
    if (JSONObjectHasKey(message, "analytics")) {
        const base::Value& analytics = message["analytics"];
        if (!analytics.isDictionary()) {
            VDDebug::log("The analytics data were received in form of %s", kindName(analytics));
        } else if (JSONObjectHasKey(analytics, "event_name")) {
            const std::string name = analytics["event_name"].stringValue();
            VDDebug::log("Tracking %s...", name.c_str());
            if (JSONObjectHasKey(analytics, "event_properties")) {
                // Properties of the wrong kind drop the whole event rather than tracking it bare;
                // just an event with no properties, or null ones, is tracked by name alone.
                if (analytics["event_properties"].isDictionary()) {
                    VDTally::trackEvent(name, analytics["event_properties"]);
                } else {
                    VDDebug::log("Invalid JSON format for event properties.");
                }
            } else {
                VDTally::trackEvent(name);
            }
        }
    }
    saveWebClientPreferences(message);
}

// The event and the preferences are dealt with before the delegate hears of the closing, as it may
// let go of the bridge then. handleAction() holds a reference until this returns.
void VDWebViewBridge::closeAction(const base::Value& message) {
    eventAction(message);
    if (_delegate) _delegate->closeWebView();
}

// Adds nothing of its own: a video message is tracked and its preferences saved, and no player is
// started from here.
void VDWebViewBridge::videoAction(const base::Value& message) { eventAction(message); }

void VDWebViewBridge::urlExternalAction(const base::Value& message) {
    eventAction(message);
    if (JSONObjectHasKey(message, "web_url")) openExternalUrl(message["web_url"].stringValue());
}

void VDWebViewBridge::openStoreAction(const base::Value& message) {
    eventAction(message);
    if (JSONObjectHasKey(message, "store_url")) {
        openExternalUrl(message["store_url"].stringValue());
    } else if (JSONObjectHasKey(message, "web_url")) {
        openExternalUrl(message["web_url"].stringValue());
    }
}

void VDWebViewBridge::openExternalUrl(const std::string& address) { host::URLOpener::open(address); }

// Gives the stored text decoded from Base64, or "" when there is none, it is too long, it does not
// decode or it is not UTF-8. Whether the text is JSON is not checked here;
// saveWebClientPreferences() finds that out when it parses it.
std::string VDWebViewBridge::getPreferences() {
    const std::string stored = base::UserDefaults::standardUserDefaults()->stringForKey(kVDWebClientPreferencesKey).value_or("");
    if (stored.empty()) return "";
    // Measured in Base64 characters and before decoding, so oversized data is never unpacked.
    // Three bytes become four characters, rounded up: a limit of 10 bytes would allow (10 + 2) / 3
    // * 4 = 16 characters, so text within the JSON limit still fits once encoded.
    if (stored.size() > kStoredPreferencesMaxLength) {
        VDDebug::log("The stored web client preferences are too large; they are not read");
        return "";
    }
    VDDebug::log("Base64: %s", stored.c_str());
    VDDebug::log("Base64: %s", stored.c_str());
    std::optional<std::vector<uint8_t>> bytes = base::base64Decode(stored);
    if (!bytes) return "";
    std::string text(bytes->begin(), bytes->end());
    // Bytes that are not UTF-8 could not be answered to a page at all: they are as good as none.
    if (!base::isValidUtf8(text)) {
        VDDebug::log("The stored web client preferences are not text; they are not read");
        return "";
    }
    VDDebug::log("Decoded:\n%s", text.c_str());
    return text;
}

// Merges the message's "save_to_preferences" into what is stored; true means that the result was
// handed to the user defaults. On each false return the stored text stays as it was.
bool VDWebViewBridge::saveWebClientPreferences(const base::Value& message) {
    VDDebug::log("Checking for web client preferences...");
    if (!JSONObjectHasKey(message, "save_to_preferences")) return false;
    const base::Value& received = message["save_to_preferences"];
    if (!received.isDictionary()) {
        VDDebug::log("Invalid JSON format for server preferences. Expected type: json dictionary");
        return false;
    }
    VDDebug::log("The server preferences were received properly.");
    VDDebug::log("deserializing the nsuserdefault for web client preferences.");
    // Stored text that is missing or unreadable parses to null, and the merge then starts from an
    // empty dictionary, so the next successful save replaces it.
    const base::Value current = VDUtils::vd_deserializeMessageJSON(getPreferences());
    VDDebug::log("deserializing the newly recieved web client preferences.");
    base::Value merged = base::Value::dictionary();
    VDDebug::log("Adding the current preferences to the merging dictionary");
    if (current.isDictionary())
        for (const auto& [key, value] : current.asDictionary()) merged.set(key, value);
    VDDebug::log("Adding the newly recieved preferences to the merging dictionary");
    // Set after the stored pairs, so the new value wins for a key in both. The merge is one level
    // deep: {"a": 1, "b": {"x": 1}} with {"b": {"y": 2}} gives {"a": 1, "b": {"y": 2}}, and "x" is
    // gone.
    for (const auto& [key, value] : received.asDictionary()) merged.set(key, value);

    VDDebug::log("Serializing the merged dictionary");
    std::optional<std::string> json = VDUtils::vd_serializeMessageJSON(merged);
    if (!json) return false;
    VDDebug::log("The merged dictionary in json:\n%s", json->c_str());
    // The limit applies to the merged text, not to the message: a small addition can be refused
    // when much is stored already. This goes to the ordinary log, so it shows even with debug
    // logging off.
    if (json->size() > kVDWebClientPreferencesMaxLength) {
        base::checkedLog("Web client preferences of %zu bytes are more than %zu: not stored", json->size(),
                         kVDWebClientPreferencesMaxLength);
        return false;
    }
    // The same encoding getPreferences() undoes; the two have to change together, or preferences
    // already stored can no longer be read.
    const std::string encoded = base::base64Encode(std::string_view(*json));
    VDDebug::log("The merged dictionary encoded to base64:\n%s", encoded.c_str());
    VDDebug::log("Saving the merged dictionary result to NSUserDefault with the key: %s", kVDWebClientPreferencesKey);
    base::UserDefaults::standardUserDefaults()->setObject(encoded, kVDWebClientPreferencesKey);
    VDDebug::log("Server preferences were successfully stored");
    return true;
}
