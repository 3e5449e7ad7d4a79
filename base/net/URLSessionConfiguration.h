// What a URL session's tasks share: extra header fields, time-outs, the
// per-host connection limit, cache, cookies and credentials policy.
// Any thread; a session keeps its own copy, so later changes do not reach it.
#pragma once

#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/HTTPCookieStorage.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/URLCache.h"
#include "base/net/URLRequest.h"

namespace base {

class URLSessionConfiguration : public Object {
public:
    // The shared cache, cookie store and credential storage.
    [[nodiscard]] static Ref<URLSessionConfiguration> defaultSessionConfiguration();
    // A memory-only cache and a cookie store of the session's own; nothing is
    // written to disk and no credential is stored.
    [[nodiscard]] static Ref<URLSessionConfiguration> ephemeralSessionConfiguration();
    // A configuration that carries `identifier`. Its tasks run like those of
    // the default configuration but live only as long as this process: here
    // no transfer outlives it, and no session is ever relaunched for events
    // (see backgroundTransfersOutliveProcess()).
    [[nodiscard]] static Ref<URLSessionConfiguration> backgroundSessionConfigurationWithIdentifier(std::string identifier);
    // False on this platform: callers that need an upload to survive the
    // process must keep their own record and start it again at launch.
    [[nodiscard]] static constexpr bool backgroundTransfersOutliveProcess() { return false; }

    [[nodiscard]] Ref<URLSessionConfiguration> copy() const;

    [[nodiscard]] const std::optional<std::string>& identifier() const { return _identifier; }
    [[nodiscard]] bool isEphemeral() const { return _ephemeral; }

    // Added to every request that does not set the field itself.
    [[nodiscard]] const HTTPHeaders& HTTPAdditionalHeaders() const { return _headers; }
    void setHTTPAdditionalHeaders(HTTPHeaders headers) { _headers = std::move(headers); }
    // Seconds of silence a request may meet (used when the request keeps the
    // default of 60 s), and seconds a whole task may take.
    [[nodiscard]] double timeoutIntervalForRequest() const { return _requestTimeout; }
    void setTimeoutIntervalForRequest(double seconds) { _requestTimeout = seconds; }
    [[nodiscard]] double timeoutIntervalForResource() const { return _resourceTimeout; }
    void setTimeoutIntervalForResource(double seconds) { _resourceTimeout = seconds; }
    // Tasks to one host (scheme, host, port) beyond this wait for a turn.
    [[nodiscard]] int HTTPMaximumConnectionsPerHost() const { return _maxPerHost; }
    void setHTTPMaximumConnectionsPerHost(int count) { _maxPerHost = count > 0 ? count : 1; }
    // Used for requests that keep the default policy.
    [[nodiscard]] URLRequestCachePolicy requestCachePolicy() const { return _cachePolicy; }
    void setRequestCachePolicy(URLRequestCachePolicy policy) { _cachePolicy = policy; }
    // Null: no caching at all.
    [[nodiscard]] const Ref<base::URLCache>& URLCache() const { return _cache; }
    void setURLCache(Ref<base::URLCache> cache) { _cache = std::move(cache); }
    [[nodiscard]] const Ref<base::HTTPCookieStorage>& HTTPCookieStorage() const { return _cookies; }
    void setHTTPCookieStorage(Ref<base::HTTPCookieStorage> storage) { _cookies = std::move(storage); }
    [[nodiscard]] bool HTTPShouldSetCookies() const { return _setCookies; }
    void setHTTPShouldSetCookies(bool on) { _setCookies = on; }
    [[nodiscard]] bool usesCredentialStorage() const { return !_ephemeral; }
    // Kept for callers; there is no cellular link or launch event here.
    [[nodiscard]] bool allowsCellularAccess() const { return _cellular; }
    void setAllowsCellularAccess(bool on) { _cellular = on; }
    [[nodiscard]] bool sessionSendsLaunchEvents() const { return false; }
    void setSessionSendsLaunchEvents(bool) {}

private:
    URLSessionConfiguration() = default;

    std::optional<std::string> _identifier;
    bool _ephemeral = false;
    HTTPHeaders _headers;
    double _requestTimeout = URLRequest::kDefaultTimeoutInterval;
    double _resourceTimeout = 7 * 24 * 3600.0;
    int _maxPerHost = 6;
    URLRequestCachePolicy _cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    Ref<base::URLCache> _cache;
    Ref<base::HTTPCookieStorage> _cookies;
    bool _setCookies = true;
    bool _cellular = true;
};

}  // namespace base
