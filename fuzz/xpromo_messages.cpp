// What the cross-promotion server and its pages send the game; the first byte picks which. The app
// list reply, annotated with what is installed, must come out as a JSON array. A page message is
// sorted into its action, and any text answered to a page must stay inside its script string. The
// preferences a message saves are answered back to pages with every value it gave.
#include <string_view>

#include "base/value/JSONSerialization.h"
#include "base/value/UserDefaults.h"
#include "fuzz/FuzzSupport.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VDUtils.h"
#include "xpromo/VDWebViewBridge.h"
#include "xpromo/WebViewScriptBridge.h"

namespace {

// The script's string literal holds no quote, line end or line separator that is not escaped.
void checkScriptString(const std::string& script) {
    constexpr std::string_view head = "WebViewScriptBridge._handleMessageFromObjC('", tail = "');";
    if (!script.starts_with(head) || !script.ends_with(tail)) fuzz::fail("a script of another shape");
    const std::string_view inside = std::string_view(script).substr(head.size(), script.size() - head.size() - tail.size());
    for (size_t i = 0; i < inside.size(); ++i) {
        const char c = inside[i];
        if (c == '\\') {
            ++i;
        } else if (c == '\'' || c == '\n' || c == '\r') {
            fuzz::fail("a quote or line end that leaves the script string");
        } else if (inside.substr(i).starts_with("\xE2\x80\xA8") || inside.substr(i).starts_with("\xE2\x80\xA9")) {
            fuzz::fail("a line separator inside the script string");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool checker = [] {
        VDDeviceInfo::setSchemeCheckerForTesting([](std::string_view scheme) { return scheme.size() % 2 == 0; });
        return true;
    }();
    (void)checker;
    const std::string_view text = fuzz::text(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        for (const std::string& list : {VDDeviceInfo::vd_getInstalledAppsWithUrlSchemesJSON(text),
                                        VDDeviceInfo::getInstalledAppsWithUrlSchemesJSON(text)}) {
            if (!base::JSONSerialization::JSONObjectWithData(list).isArray()) fuzz::fail("an app list that is no array");
        }
        return 0;
    }
    const base::Value message = VDUtils::vd_deserializeMessageJSON(text);
    (void)VDWebViewBridge::getActionType(message);
    if (const auto json = VDUtils::vd_serializeMessageJSON(message)) checkScriptString(WebViewScriptBridge::scriptForMessage(*json));
    checkScriptString(WebViewScriptBridge::scriptForMessage(std::string(text)));

    base::UserDefaults::standardUserDefaults()->removeObjectForKey(kVDWebClientPreferencesKey);
    if (VDWebViewBridge::saveWebClientPreferences(message)) {
        const std::string saved = VDWebViewBridge::getPreferences();
        checkScriptString(WebViewScriptBridge::scriptForMessage(saved));
        const base::Value read = VDUtils::vd_deserializeMessageJSON(saved);
        for (const auto& [key, value] : message["save_to_preferences"].asDictionary()) {
            if (read[key] != value) fuzz::fail("a saved preference reads back otherwise");
        }
    }
    return 0;
}
