// Set-Cookie fields and HTTP dates from a server: parsed against host names of several shapes (a
// trailing dot, upper case, under a public suffix of two labels) and IP addresses, then (one field a
// line) stored and sent back as the Cookie header of the same URL. A date read and written again reads
// back as the same second.
#include <libpsl.h>

#include <string>
#include <vector>

#include "base/net/HTTPCookieStorage.h"
#include "base/net/detail/HTTPDate.h"
#include "base/text/StringUtils.h"
#include "fuzz/FuzzSupport.h"

namespace {

const std::vector<base::URL>& urls() {
    static const auto* list = new std::vector<base::URL>{
        *base::URL::fromString("http://www.example.com/a/b"), *base::URL::fromString("http://127.0.0.1/"),
        *base::URL::fromString("https://WWW.Example.co.uk/x/"), *base::URL::fromString("http://www.example.com./"),
        *base::URL::fromString("http://[::1]:8080/p/q")};
    return *list;
}

// A name written with the root's trailing dot ("com.") is the same name as without it.
bool isPublicSuffix(std::string domain) {
    static const psl_ctx_t* list = psl_latest(nullptr);
    if (domain.ends_with('.')) domain.pop_back();
    return list && psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE);
}

// What every cookie taken from url must be, whatever the field said.
void check(const base::HTTPCookie& cookie, const base::URL& url) {
    if (cookie.name.empty()) fuzz::fail("a cookie without a name");
    // Sent back in the Cookie header, where a control character (a line break) spoils the request.
    for (const char c : cookie.name + cookie.value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) fuzz::fail("a control character to send back");
    if (cookie.domain != base::asciiLowercase(cookie.domain)) fuzz::fail("a domain not in lower case");
    if (cookie.path.empty() || cookie.path[0] != '/') fuzz::fail("a path that does not start with a slash");
    const std::string host = base::asciiLowercase(url.host());
    if (cookie.hostOnly) {
        if (cookie.domain != host) fuzz::fail("a host-only cookie for another host");
        return;
    }
    if (cookie.domain.empty() || cookie.domain.front() == '.') fuzz::fail("an empty domain or one with a leading dot");
    if (isPublicSuffix(cookie.domain)) fuzz::fail("a cookie for every site under a public suffix");
    if (host != cookie.domain && !host.ends_with("." + cookie.domain)) fuzz::fail("a cookie for a domain the host is not in");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = fuzz::text(data, size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const auto& url : urls()) {
        if (auto cookie = base::HTTPCookie::fromSetCookie(text, url)) {
            check(*cookie, url);
            (void)cookie->matches(url);
        }
        auto store = base::HTTPCookieStorage::create();
        store->setCookiesFromHeaders(lines, url);
        for (const auto& cookie : store->cookies()) check(cookie, url);
        (void)store->cookieHeaderForURL(url);
    }
    using Clock = std::chrono::system_clock;
    const auto date = base::netdetail::parseHTTPDate(text);
    if (date && *date != Clock::time_point::min() && *date != Clock::time_point::max() &&
        base::netdetail::parseHTTPDate(base::netdetail::formatHTTPDate(*date)) != date)
        fuzz::fail("a date written back reads back otherwise");
    return 0;
}
