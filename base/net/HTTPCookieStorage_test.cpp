#include "base/net/HTTPCookieStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace base {
namespace {

URL url(const char* text) { return *URL::fromString(text); }

// The Cookie header sent back once "name=old" is set and then "name=new" with these attributes.
std::string headerAfterReplacing(const std::string& attributes) {
    auto store = HTTPCookieStorage::create();
    store->setCookiesFromHeaders({"name=old"}, url("http://www.example.com/"));
    store->setCookiesFromHeaders({"name=new; " + attributes}, url("http://www.example.com/"));
    return store->cookieHeaderForURL(url("http://www.example.com/")).value_or("");
}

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

TEST(HTTPCookieStorage, FarFuturesKeepTheCookieAndFarPastsDeleteIt) {
    const struct {
        const char* attributes;
        bool kept;
    } cases[] = {
        {"Expires=Fri, 31 Dec 9999 23:59:59 GMT", true},
        {"Max-Age=10000000000", true},
        {"Max-Age=99999999999999999999", true},
        {"Max-Age=-10000000000", false},
        {"Max-Age=-99999999999999999999", false},
        {"Expires=Sat, 01 Jan 0000 00:00:00 GMT", true},  // no date: the cookie lasts the session
        {"Expires=Mon, 01 Jan 1600 00:00:00 GMT", true},
        {"Expires=Sat, 01 Jan 1601 00:00:00 GMT", false},
        {"Expires=Wed, 31 Dec 1969 23:59:59 GMT", false},  // the second before 1970, as servers delete
        {"Expires=Thu, 01 Jan 70 00:00:00 GMT", false},
    };
    for (const auto& c : cases) EXPECT_EQ(headerAfterReplacing(c.attributes), c.kept ? "name=new" : "") << c.attributes;
}

TEST(HTTPCookieStorage, AMaxAgeThatIsNoWholeNumberIsIgnored) {
    // Max-Age outranks Expires, so an ignored one leaves the cookie to the date (or the session).
    const struct {
        const char* attributes;
        bool kept;
    } cases[] = {
        {"Max-Age=0abc", true},
        {"Max-Age=+0", true},
        {"Max-Age=0x10", true},
        {"Max-Age=-", true},
        {"Max-Age=", true},
        {"Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=100abc", false},
        {"Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=+100", false},
        {"Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=100", true},
        {"Max-Age=100; Max-Age=0s", true},  // the last number stands
        {"Max-Age=-5", false},
        {"Max-Age=0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(headerAfterReplacing(c.attributes), c.kept ? "name=new" : "") << c.attributes;
}

TEST(HTTPCookieStorage, DomainsOfIPAddressesMatchOnlyThemselves) {
    auto store = HTTPCookieStorage::create();
    store->setCookiesFromHeaders({"wide=1; Domain=0.1", "same=2; Domain=127.0.0.1", "host=3"}, url("http://127.0.0.1/"));
    EXPECT_EQ(store->cookieHeaderForURL(url("http://127.0.0.1/")).value_or(""), "same=2; host=3");
    EXPECT_EQ(store->cookieHeaderForURL(url("http://127.9.0.1/")).value_or(""), "");
    store->setCookiesFromHeaders({"v6=4; Domain=1"}, url("http://[::1]/"));
    EXPECT_EQ(store->cookieHeaderForURL(url("http://[::1]/")).value_or(""), "");
}

TEST(HTTPCookieStorage, PublicSuffixesCannotBeCookieDomains) {
    auto store = HTTPCookieStorage::create();
    // A site may not set a cookie for every site under .com or .co.uk; a suffix that is the host
    // itself gives a cookie of that host only.
    store->setCookiesFromHeaders({"all=1; Domain=.com", "nation=2; Domain=co.uk", "own=3; Domain=example.com"},
                                 url("http://www.example.com/"));
    store->setCookiesFromHeaders({"shop=4; Domain=co.uk"}, url("http://www.shop.co.uk/"));
    store->setCookiesFromHeaders({"self=5; Domain=github.io"}, url("http://github.io/"));
    // The same names written with the root's dot.
    store->setCookiesFromHeaders({"dotted=6; Domain=co.uk."}, url("http://www.shop.co.uk./"));
    const std::pair<const char*, const char*> cases[] = {
        {"http://www.example.com/", "own=3"},
        {"http://other.com/", ""},
        {"http://www.shop.co.uk/", ""},
        {"http://news.co.uk/", ""},
        {"http://github.io/", "self=5"},
        {"http://someone.github.io/", ""},
        {"http://www.shop.co.uk./", ""},
        {"http://news.co.uk./", ""},
    };
    for (const auto& [where, header] : cases) EXPECT_EQ(store->cookieHeaderForURL(url(where)).value_or(""), header) << where;
}

// A host written with the root's dot ("example.com.") ends in a dot: "Domain=." names no domain, so
// the cookie stays the host's own instead of going to every host written that way.
TEST(HTTPCookieStorage, ADomainOfOnlyADotNamesNoDomain) {
    auto store = HTTPCookieStorage::create();
    store->setCookiesFromHeaders({"dot=1; Domain=."}, url("http://www.example.com./"));
    const auto kept = store->cookies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].hostOnly);
    EXPECT_EQ(kept[0].domain, "www.example.com.");
    EXPECT_EQ(store->cookieHeaderForURL(url("http://www.example.com./")).value_or(""), "dot=1");
    EXPECT_EQ(store->cookieHeaderForURL(url("http://bank.example.org./")).value_or(""), "");
}

// A control character in a field (a bare carriage return passes the HTTP reader) would go out in the
// Cookie header, and one with a line break has every later request to the site refused: the field is
// ignored whole, and the cookie it would have replaced stays.
TEST(HTTPCookieStorage, FieldsWithControlCharactersAreIgnored) {
    const URL site = url("http://www.example.com/");
    const std::string refused[] = {"name=new\rX-Other: 1", std::string("name=n\0ew", 9), "name=new\x7f",
                                   "na\x01me=new", "name=new; Max\x1f-Age=5"};
    for (const auto& field : refused) {
        auto store = HTTPCookieStorage::create();
        store->setCookiesFromHeaders({"name=old"}, site);
        store->setCookiesFromHeaders({field}, site);
        EXPECT_EQ(store->cookieHeaderForURL(site).value_or(""), "name=old") << field;
    }
    auto store = HTTPCookieStorage::create();
    store->setCookiesFromHeaders({"tab=a\tb\r\n"}, site);
    EXPECT_EQ(store->cookieHeaderForURL(site).value_or(""), "tab=a\tb") << "a tab, and line breaks around the field, are no fault";
}

// However many cookies a server sends, the store (and so every request's Cookie header) stays bounded.
TEST(HTTPCookieStorage, ServersCannotGrowTheStoreWithoutBound) {
    auto store = HTTPCookieStorage::create();
    const URL site = url("http://a.example.com/");
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i) many.push_back("c" + std::to_string(i) + "=" + std::to_string(i));
    store->setCookiesFromHeaders(many, site);
    const auto kept = store->cookiesForURL(site);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const HTTPCookie& c) { return c.name == "c0"; }), 0)
        << "the oldest goes first";
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [](const HTTPCookie& c) { return c.name == "c59"; }), 1);

    for (int host = 0; host < 70; ++host) {
        std::vector<std::string> batch;
        for (int i = 0; i < 50; ++i) batch.push_back("k" + std::to_string(i) + "=v");
        store->setCookiesFromHeaders(batch, url(("http://h" + std::to_string(host) + ".example.net/").c_str()));
    }
    EXPECT_EQ(store->cookies().size(), 3000u);
    EXPECT_TRUE(store->cookiesForURL(site).empty()) << "the oldest domains' cookies went first";

    store->setCookiesFromHeaders({"big=" + std::string(4096, 'x'), "fits=" + std::string(4092, 'x')}, site);
    const auto now = store->cookiesForURL(site);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].name, "fits");
}

}  // namespace
}  // namespace base
