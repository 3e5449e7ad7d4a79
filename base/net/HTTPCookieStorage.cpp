#include "base/net/HTTPCookieStorage.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <stdexcept>

#include "base/net/detail/HTTPDate.h"
#include "base/text/StringUtils.h"

namespace base {

namespace {

// A server decides how many cookies it sends: the store keeps at most these (the least the cookie
// standard asks a client to hold), letting the oldest go first, and refuses a larger cookie.
constexpr size_t kMaximumCookieBytes = 4096;  // name and value
constexpr size_t kMaximumCookiesPerDomain = 50;
constexpr size_t kMaximumCookies = 3000;

// An IP address names one host: it never matches as a suffix (127.9.0.1 is not "in" 0.1).
bool isIPAddress(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;  // IPv6, bracketed or not
    in_addr v4{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1;
}

bool domainMatches(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    if (isIPAddress(host)) return false;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// "com", "co.uk", "github.io": names under which unrelated sites live (the public suffix list the
// system keeps, else the library's own copy). A name written with the root's dot ("co.uk.") is the same
// name: the list knows it only without the dot, and took it for no suffix.
bool isPublicSuffix(std::string domain) {
    static const psl_ctx_t* list = psl_latest(nullptr);
    if (domain.ends_with('.')) domain.pop_back();
    return list && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE);
}

std::string defaultPath(const URL& url) {
    const std::string& p = url.percentEncodedPath();
    if (p.empty() || p[0] != '/') return "/";
    size_t slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

// A control character other than a tab anywhere in a Set-Cookie field (a bare carriage return passes the
// HTTP reader) would be sent back in the Cookie header, where a line break makes every later request to
// the site refused: such a field is ignored whole, as the cookie standard asks.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t') || u == 0x7F;
    });
}

bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

}  // namespace

std::optional<HTTPCookie> HTTPCookie::fromSetCookie(std::string_view header, const URL& url) {
    if (hasControlCharacter(trimWhitespaceAndNewlines(header))) return std::nullopt;
    HTTPCookie c;
    size_t semi = header.find(';');
    std::string pair = trimWhitespaceAndNewlines(header.substr(0, semi));
    size_t eq = pair.find('=');
    if (eq == std::string::npos) return std::nullopt;
    c.name = trimWhitespaceAndNewlines(std::string_view(pair).substr(0, eq));
    c.value = trimWhitespaceAndNewlines(std::string_view(pair).substr(eq + 1));
    if (c.name.empty() || c.name.size() + c.value.size() > kMaximumCookieBytes) return std::nullopt;
    std::string host = asciiLowercase(url.host());
    c.domain = host;
    c.path = defaultPath(url);
    std::optional<long long> maxAge;
    while (semi != std::string_view::npos) {
        header.remove_prefix(semi + 1);
        semi = header.find(';');
        std::string attr = trimWhitespaceAndNewlines(header.substr(0, semi));
        size_t aeq = attr.find('=');
        std::string key = asciiLowercase(trimWhitespaceAndNewlines(std::string_view(attr).substr(0, aeq)));
        std::string value = aeq == std::string::npos ? std::string() : trimWhitespaceAndNewlines(std::string_view(attr).substr(aeq + 1));
        if (key == "domain" && !value.empty()) {
            std::string d = asciiLowercase(value);
            if (d.front() == '.') d.erase(0, 1);
            // "Domain=." names no domain: without this it would match every host ending in the root's dot.
            if (d.empty()) continue;
            if (!domainMatches(host, d)) return std::nullopt;  // a host may not set cookies for others
            if (isPublicSuffix(d)) {
                // Not for every site under .com: only the host that is the suffix itself, host-only.
                if (d != host) return std::nullopt;
                continue;
            }
            c.domain = d;
            c.hostOnly = false;
        } else if (key == "path" && !value.empty() && value[0] == '/') {
            c.path = value;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        } else if (key == "max-age") {
            // Only an optional '-' and digits make a number of seconds: "100abc" or "+5" is no
            // Max-Age at all, and leaves the cookie to the Expires attribute or the session.
            const std::string_view digits = std::string_view(value).substr(value.starts_with('-') ? 1 : 0);
            if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char ch) {
                    return std::isdigit(static_cast<unsigned char>(ch));
                }))
                continue;
            try {
                maxAge = std::stoll(value);
            } catch (const std::out_of_range&) {
                // Beyond 64 bits: as far as the clock goes, either way.
                maxAge = value.starts_with('-') ? LLONG_MIN : LLONG_MAX;
            }
        } else if (key == "expires") {
            if (auto t = netdetail::parseHTTPDate(value)) c.expires = t;
        }
    }
    // Far futures (and pasts) are held at the ends of the clock instead of wrapping round.
    if (maxAge) c.expires = netdetail::timePointAfter(std::chrono::system_clock::now(), *maxAge);
    return c;
}

bool HTTPCookie::matches(const URL& url) const {
    std::string host = asciiLowercase(url.host());
    if (hostOnly ? host != domain : !domainMatches(host, domain)) return false;
    if (secure && url.scheme() != "https") return false;
    std::string p = url.percentEncodedPath().empty() ? "/" : url.percentEncodedPath();
    if (!pathMatches(p, path)) return false;
    return !expires || *expires > std::chrono::system_clock::now();
}

HTTPCookieStorage* HTTPCookieStorage::sharedHTTPCookieStorage() {
    static HTTPCookieStorage* shared = new HTTPCookieStorage();  // lives for the process
    return shared;
}

void HTTPCookieStorage::setCookiesFromHeaders(const std::vector<std::string>& values, const URL& url) {
    if (cookieAcceptPolicy() == HTTPCookieAcceptPolicy::Never) return;
    for (const auto& v : values)
        if (auto c = HTTPCookie::fromSetCookie(v, url)) setCookie(std::move(*c));
}

void HTTPCookieStorage::setCookie(HTTPCookie cookie) {
    std::lock_guard<std::mutex> lock(_mutex);
    bool expired = cookie.expires && *cookie.expires <= std::chrono::system_clock::now();
    auto same = std::find_if(_cookies.begin(), _cookies.end(), [&](const HTTPCookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
    if (same != _cookies.end()) {
        // A replacement keeps the place (the creation time) of the cookie it replaces.
        if (expired)
            _cookies.erase(same);
        else
            *same = std::move(cookie);
        return;
    }
    if (expired) return;
    const std::string domain = cookie.domain;
    _cookies.push_back(std::move(cookie));
    const auto ofDomain = [&](const HTTPCookie& c) { return c.domain == domain; };
    if (static_cast<size_t>(std::count_if(_cookies.begin(), _cookies.end(), ofDomain)) > kMaximumCookiesPerDomain)
        _cookies.erase(std::find_if(_cookies.begin(), _cookies.end(), ofDomain));
    if (_cookies.size() > kMaximumCookies) _cookies.erase(_cookies.begin());
}

void HTTPCookieStorage::deleteCookie(const HTTPCookie& cookie) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_cookies, [&](const HTTPCookie& c) {
        return c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path;
    });
}

void HTTPCookieStorage::removeAll() {
    std::lock_guard<std::mutex> lock(_mutex);
    _cookies.clear();
}

void HTTPCookieStorage::purgeExpiredLocked() const {
    auto now = std::chrono::system_clock::now();
    std::erase_if(_cookies, [&](const HTTPCookie& c) { return c.expires && *c.expires <= now; });
}

std::vector<HTTPCookie> HTTPCookieStorage::cookies() const {
    std::lock_guard<std::mutex> lock(_mutex);
    purgeExpiredLocked();
    return _cookies;
}

std::vector<HTTPCookie> HTTPCookieStorage::cookiesForURL(const URL& url) const {
    std::vector<HTTPCookie> out;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        purgeExpiredLocked();
        for (const auto& c : _cookies)
            if (c.matches(url)) out.push_back(c);
    }
    std::stable_sort(out.begin(), out.end(), [](const HTTPCookie& a, const HTTPCookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

std::optional<std::string> HTTPCookieStorage::cookieHeaderForURL(const URL& url) const {
    std::string header;
    for (const auto& c : cookiesForURL(url)) {
        if (!header.empty()) header += "; ";
        header += c.name + "=" + c.value;
    }
    if (header.empty()) return std::nullopt;
    return header;
}

HTTPCookieAcceptPolicy HTTPCookieStorage::cookieAcceptPolicy() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _policy;
}

void HTTPCookieStorage::setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) {
    std::lock_guard<std::mutex> lock(_mutex);
    _policy = policy;
}

}  // namespace base
