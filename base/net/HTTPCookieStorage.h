// Cookies: parsed from Set-Cookie, matched by domain, path, secure flag and
// expiry, and kept in memory for the process (or for one ephemeral session).
// Any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"

namespace base {

struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case, without a leading dot
    bool hostOnly = true;  // no Domain attribute: only the setting host matches
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    // Empty for a session cookie.
    std::optional<std::chrono::system_clock::time_point> expires;

    // Parses one Set-Cookie value received from `url`; empty when malformed (a control character
    // other than a tab anywhere in it included), when name and value
    // pass 4096 bytes, or when the Domain attribute names a domain `url`'s host is not inside or a
    // public suffix ("com", "co.uk") other than the host itself.
    [[nodiscard]] static std::optional<HTTPCookie> fromSetCookie(std::string_view header, const URL& url);
    [[nodiscard]] bool matches(const URL& url) const;
};

enum class HTTPCookieAcceptPolicy { Always = 0, Never = 1, OnlyFromMainDocumentDomain = 2 };

class HTTPCookieStorage : public Object {
public:
    static HTTPCookieStorage* sharedHTTPCookieStorage();
    [[nodiscard]] static Ref<HTTPCookieStorage> create() { return make<HTTPCookieStorage>(); }

    void setCookiesFromHeaders(const std::vector<std::string>& setCookieValues, const URL& url);
    // A cookie with the same name, domain and path is replaced; an expired one
    // deletes it. Past 50 cookies of a domain, or 3000 in all, the oldest goes.
    void setCookie(HTTPCookie cookie);
    void deleteCookie(const HTTPCookie& cookie);
    void removeAll();

    [[nodiscard]] std::vector<HTTPCookie> cookies() const;
    // Longer paths first, as they are sent.
    [[nodiscard]] std::vector<HTTPCookie> cookiesForURL(const URL& url) const;
    // "a=1; b=2", or empty when no cookie matches.
    [[nodiscard]] std::optional<std::string> cookieHeaderForURL(const URL& url) const;

    [[nodiscard]] HTTPCookieAcceptPolicy cookieAcceptPolicy() const;
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy);

private:
    void purgeExpiredLocked() const;
    mutable std::mutex _mutex;
    mutable std::vector<HTTPCookie> _cookies;  // Guarded by _mutex.
    HTTPCookieAcceptPolicy _policy = HTTPCookieAcceptPolicy::Always;  // Guarded by _mutex.
};

}  // namespace base
