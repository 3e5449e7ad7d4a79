#include "base/net/HTTPCookieStorage.h"

#include <gtest/gtest.h>

namespace base {
namespace {

URL url(const char* text) { return *URL::fromString(text); }

TEST(HTTPCookieStorage, MatchesDomainPathSecurityAndExpiry) {
    auto store = HTTPCookieStorage::create();
    store->setCookiesFromHeaders({"host=1", "wide=2; Domain=.example.com", "deep=3; Path=/a/b",
                                  "safe=4; Secure", "gone=5; Max-Age=0", "evil=6; Domain=other.com"},
                                 url("http://www.example.com/page"));
    struct Case {
        const char* where;
        const char* header;
    };
    const Case cases[] = {
        {"http://www.example.com/a/b/c", "deep=3; host=1; wide=2"},
        {"http://www.example.com/", "host=1; wide=2"},
        {"https://www.example.com/x", "host=1; wide=2; safe=4"},
        {"http://shop.example.com/", "wide=2"},
        {"http://example.com/", "wide=2"},
        {"http://notexample.com/", ""},
        {"http://other.com/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(store->cookieHeaderForURL(url(c.where)).value_or(""), c.header) << c.where;

    // A later Set-Cookie replaces; an expired one deletes.
    store->setCookiesFromHeaders({"host=7"}, url("http://www.example.com/page"));
    EXPECT_EQ(store->cookieHeaderForURL(url("http://www.example.com/")), "host=7; wide=2");
    store->setCookiesFromHeaders({"host=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, url("http://www.example.com/page"));
    EXPECT_EQ(store->cookieHeaderForURL(url("http://www.example.com/")), "wide=2");

    store->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Never);
    store->setCookiesFromHeaders({"late=1"}, url("http://www.example.com/"));
    EXPECT_EQ(store->cookies().size(), 3u);  // wide, deep, safe
}

}  // namespace
}  // namespace base
