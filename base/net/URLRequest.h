// A URL request: address, method, headers, body, cache policy and time-out.
// A value type: a const URLRequest is the immutable form and a copy is the
// mutable one (the body stream, when set, is shared by copies). Any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/net/HTTPHeaders.h"
#include "base/net/InputStream.h"
#include "base/net/URL.h"

namespace base {

enum class URLRequestCachePolicy : int {
    UseProtocolCachePolicy = 0,
    ReloadIgnoringLocalCacheData = 1,
    ReturnCacheDataElseLoad = 2,
    ReturnCacheDataDontLoad = 3,
    ReloadIgnoringLocalAndRemoteCacheData = 4,
    ReloadRevalidatingCacheData = 5,
};

class URLRequest {
public:
    static constexpr double kDefaultTimeoutInterval = 60.0;  // seconds

    URLRequest() = default;
    explicit URLRequest(std::optional<URL> url,
                        URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy,
                        double timeoutInterval = kDefaultTimeoutInterval);

    [[nodiscard]] const std::optional<URL>& url() const { return _url; }
    void setURL(std::optional<URL> url) { _url = std::move(url); }

    // "GET" unless set.
    [[nodiscard]] const std::string& HTTPMethod() const { return _method; }
    void setHTTPMethod(std::string method) { _method = std::move(method); }

    [[nodiscard]] const HTTPHeaders& allHTTPHeaderFields() const { return _headers; }
    void setAllHTTPHeaderFields(HTTPHeaders headers) { _headers = std::move(headers); }
    [[nodiscard]] std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const {
        return _headers.value(field);
    }
    // An empty value removes the field.
    void setValue(std::optional<std::string> value, std::string_view field) { _headers.set(field, std::move(value)); }
    void addValue(std::string_view value, std::string_view field) { _headers.add(field, value); }

    // Body bytes or a body stream; setting one clears the other.
    [[nodiscard]] const std::shared_ptr<const Data>& HTTPBody() const { return _body; }
    void setHTTPBody(std::optional<Data> body);
    [[nodiscard]] const Ref<InputStream>& HTTPBodyStream() const { return _bodyStream; }
    void setHTTPBodyStream(Ref<InputStream> stream);

    // Seconds without any traffic after which the load fails as timed out.
    [[nodiscard]] double timeoutInterval() const { return _timeout; }
    void setTimeoutInterval(double seconds) { _timeout = seconds; }
    [[nodiscard]] URLRequestCachePolicy cachePolicy() const { return _cachePolicy; }
    void setCachePolicy(URLRequestCachePolicy policy) { _cachePolicy = policy; }
    // Cookies from the cookie store are sent and Set-Cookie is stored. On by default.
    [[nodiscard]] bool HTTPShouldHandleCookies() const { return _handleCookies; }
    void setHTTPShouldHandleCookies(bool on) { _handleCookies = on; }
    // Kept for callers; every request has its own exchange here.
    [[nodiscard]] bool HTTPShouldUsePipelining() const { return _pipelining; }
    void setHTTPShouldUsePipelining(bool on) { _pipelining = on; }

    [[nodiscard]] std::string description() const;

private:
    std::optional<URL> _url;
    std::string _method = "GET";
    HTTPHeaders _headers;
    std::shared_ptr<const Data> _body;
    Ref<InputStream> _bodyStream;
    double _timeout = kDefaultTimeoutInterval;
    URLRequestCachePolicy _cachePolicy = URLRequestCachePolicy::UseProtocolCachePolicy;
    bool _handleCookies = true;
    bool _pipelining = false;
};

}  // namespace base
