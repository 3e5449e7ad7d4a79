/*
 * Builds the platform's default request from the fixed client identity, the environment's locale,
 * the developer token in the bundle and the API key held by the operation. The key must have been
 * accepted by initWithAPIKey before a request is made.
 */
#include "platform/LOMNetworkOperation.h"

#include <cstdlib>

#include "base/fs/Bundle.h"

bool LOMNetworkOperation::initWithAPIKey(std::string APIKey) {
    // A refused key leaves the stored one as it was.
    if (APIKey.empty()) return false;
    _APIKey = std::move(APIKey);
    return true;
}

std::string LOMNetworkOperation::userAgentString() {
    // Gives "io.loom.sdk.ios/1.6.4 (45)" with the present constants.
    return std::string(LOMPlatformBundleIdentifier) + "/" + LOMPlatformDisplayVersion + " (" + LOMPlatformBuildVersion + ")";
}

std::string LOMNetworkOperation::localeIdentifier() {
    // The order matters: LC_ALL overrides the others, and LANG is the general fallback.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string text(value);
        // Cuts off encoding and modifier: "en_GB.UTF-8" becomes "en_GB". This must precede the
        // next test, so that "C.UTF-8" is recognised as "C" and skipped.
        text = text.substr(0, text.find_first_of(".@"));
        if (text == "C" || text == "POSIX") continue;
        return text;
    }
    return "en_US";
}

std::string LOMNetworkOperation::developerToken() {
    const base::Value& token = base::Bundle::mainBundle()->objectForInfoDictionaryKey("Loom")["DeveloperToken"];
    return token.isString() ? token.asString() : std::string();
}

base::URLRequest LOMNetworkOperation::mutableRequestWithDefaultHTTPHeadersForURL(const base::URL& url,
                                                                                double timeout) const {
    base::URLRequest request(url, base::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, timeout);
    std::string locale = localeIdentifier();
    request.setValue(userAgentString(), "User-Agent");
    // When the caller also sets Accept, this value makes the response handler compare the charset
    // of the reply.
    request.setValue(std::string("utf-8"), "Accept-Charset");
    request.setValue(locale, "Accept-Language");
    request.setValue(locale, "Content-Language");
    std::string token = developerToken();
    if (!token.empty()) request.setValue(token, "X-Tremor-Developer-Token");
    request.setValue(std::string(LOMPlatformBundleIdentifier), "X-Tremor-API-Client-Id");
    request.setValue(std::string(LOMPlatformDisplayVersion), "X-Tremor-API-Client-Display-Version");
    request.setValue(std::string(LOMPlatformBuildVersion), "X-Tremor-API-Client-Build-Version");
    request.setValue(_APIKey, "X-Tremor-API-Key");
    return request;
}
