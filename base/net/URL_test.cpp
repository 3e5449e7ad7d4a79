#include "base/net/URL.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(URL, ResolvesReferencesAsRFC3986Says) {
    const URL base = *URL::fromString("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/../y", "http://a/b/c/y"},
        // A reference in the base's own scheme is relative; another scheme's is not.
        {"http:g", "http://a/b/c/g"},
        {"HTTP:../g?y", "http://a/b/g?y"},
        {"http:", "http://a/b/c/d;p?q"},
        {"https:g", "https:g"},
    };
    for (const auto& [ref, expected] : cases) {
        auto url = URL::fromString(ref, base);
        ASSERT_TRUE(url) << ref;
        EXPECT_EQ(url->absoluteString(), expected) << ref;
    }
}

TEST(URL, SplitsComponents) {
    auto url = URL::fromString("HTTPS://user:p%40ss@Example.com:8443/a%20b/c.json?x=1&y=2#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "https");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8443);
    EXPECT_EQ(url->path(), "/a b/c.json");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->requestTarget(), "/a%20b/c.json?x=1&y=2");
    EXPECT_EQ(url->pathExtension(), "json");
    EXPECT_EQ(url->lastPathComponent(), "c.json");

    auto v6 = URL::fromString("http://[::1]:8080/");
    ASSERT_TRUE(v6);
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->effectivePort(), 8080);
    EXPECT_EQ(URL::fromString("https://h/")->effectivePort(), 443);
    EXPECT_FALSE(URL::fromString("https://h/")->port());
}

TEST(URL, RefusesMalformedText) {
    for (const char* bad : {"http://a b/", "http://h/%zz", "http://h/%4", "http://h:99999/", "http://h:12a/",
                            "http://[::1/", "http://[[::1]/", "//[[*5]", "1http://h/", "http://h/\xc3\xa9", ":b"}) {
        EXPECT_FALSE(URL::fromString(bad)) << bad;
    }
    // A relative path whose first segment has a colon reads as a scheme; "a:b" itself is a valid URL.
    EXPECT_TRUE(URL::fromString("a:b"));
}

TEST(URL, AppendsPathComponents) {
    EXPECT_EQ(URL::fromString("http://h/api")->URLByAppendingPathComponent("").absoluteString(), "http://h/api/");
    EXPECT_EQ(URL::fromString("http://h/api/")->URLByAppendingPathComponent("a b").absoluteString(), "http://h/api/a%20b");
    // The base-with-slash rule of the HTTP managers: relative text resolves below the segment.
    URL base = URL::fromString("http://h/v1")->URLByAppendingPathComponent("");
    EXPECT_EQ(URL::fromString("users?id=3", base)->absoluteString(), "http://h/v1/users?id=3");
    EXPECT_EQ(URL::fromString("https://other/x", base)->absoluteString(), "https://other/x");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/a b").absoluteString(), "file:///tmp/a%20b");
    EXPECT_EQ(URL::fileURLWithPath("/tmp/a b").path(), "/tmp/a b");
}

TEST(PercentEscaping, EscapesWhatEachFormAsks) {
    // The analytics form: legal URL characters stay except the listed ones.
    EXPECT_EQ(percentEscape("a+b/c=d e\"%", "!*'();:@&=+$,/?%#[]"), "a%2Bb%2Fc%3Dd%20e%22%25");
    EXPECT_EQ(percentEscape("a+b/c?d"), "a+b/c?d");
    EXPECT_EQ(percentEncode("é ~", URLCharacterSet::unreserved()), "%C3%A9%20~");
    EXPECT_EQ(percentDecode("%C3%A9%20x"), "é x");
    EXPECT_FALSE(percentDecode("%2"));
    EXPECT_FALSE(percentDecode("%g0"));
}

}  // namespace
}  // namespace base
