// An asynchronous operation that talks to the platform's servers: it carries the API key and builds
// requests with the platform's default headers. Any thread. Shared through Ref.
#pragma once

#include <string>

#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "platform/LOMAsyncOperation.h"

// The platform's own identity, sent in request headers.
inline constexpr const char* LOMPlatformBundleIdentifier = "io.loom.sdk.ios";
inline constexpr const char* LOMPlatformDisplayVersion = "1.6.4";
inline constexpr const char* LOMPlatformBuildVersion = "45";

class LOMNetworkOperation : public LOMAsyncOperation {
public:
    // False for an empty key (the operation must not be used then).
    bool initWithAPIKey(std::string APIKey);
    [[nodiscard]] const std::string& APIKey() const { return _APIKey; }

    // 10-second time-out.
    [[nodiscard]] base::URLRequest mutableRequestWithDefaultHTTPHeaderFieldsAndTimeoutForURL(const base::URL& url) const {
        return mutableRequestWithDefaultHTTPHeadersForURL(url, 10.0);
    }
    // Reloads ignoring the local cache; "User-Agent", "Accept-Charset", the locale, the developer token (when
    // configured), the client identity and "X-Tremor-API-Key".
    [[nodiscard]] base::URLRequest mutableRequestWithDefaultHTTPHeadersForURL(const base::URL& url, double timeout) const;
    [[nodiscard]] static std::string userAgentString();
    // The current locale's identifier from the environment ("en_GB"), "en_US" when none is set.
    [[nodiscard]] static std::string localeIdentifier();
    // The developer token is a setting: the Info.plist "Loom" → "DeveloperToken" string; empty when missing.
    [[nodiscard]] static std::string developerToken();

private:
    std::string _APIKey;
};
