#include "net/http/HNHTTPRequestSerializer.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/value/JSONSerialization.h"
#include "net/http/HNPreferredLanguages.h"

using base::Value;

namespace {

std::string bodyText(const base::URLRequest& request) {
    const auto& body = request.HTTPBody();
    return body ? std::string(body->begin(), body->end()) : std::string();
}

std::string pathAndQuery(const base::URLRequest& request) {
    return request.url() ? request.url()->requestTarget() : std::string();
}

const Value kQuery = Value::dictionary({{"q", "a b&c"}});

TEST(HNHTTPRequestSerializer, FormEncodingSortsKeysKeepsArrayOrderAndEscapes) {
    struct Case {
        Value parameters;
        std::string expected;
    };
    const Case cases[] = {
        {Value::dictionary({{"b", Value::array({1, 2})}, {"a", Value::dictionary({{"y", "x y"}})}}), "a[y]=x%20y&b[]=1&b[]=2"},
        {Value::dictionary({{"k", nullptr}}), "k"},
        {Value::dictionary({{"k", ""}}), "k="},
        {Value::dictionary({{"user", Value::dictionary({{"name", "x"}})}}), "user[name]=x"},
        {Value::dictionary({{"ids", Value::array({3, 1})}}), "ids[]=3&ids[]=1"},
        {Value::dictionary({{"a.b", "~-_."}, {"c", true}, {"d", 1.5}}), "a.b=~-_.&c=1&d=1.5"},
        {Value::dictionary({{"x", ":/?&=;+!@#$()',*[]"}}), "x=%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%27%2C%2A%5B%5D"},
        {Value::dictionary({{"é", "ü"}}), "%C3%A9=%C3%BC"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HNQueryStringFromParametersWithEncoding(c.parameters, HNUTF8StringEncoding), c.expected)
            << c.parameters.description();
}

TEST(HNHTTPRequestSerializer, GetAppendsQueryAndPostFillsFormBody) {
    auto serializer = HNHTTPRequestSerializer::serializer();
    auto get = serializer->requestWithMethod("GET", "http://h/p", kQuery);
    ASSERT_TRUE(get);
    EXPECT_EQ(pathAndQuery(*get), "/p?q=a%20b%26c");
    EXPECT_FALSE(get->HTTPBody());
    auto getWithQuery = serializer->requestWithMethod("get", "http://h/p?x=1", kQuery);
    EXPECT_EQ(pathAndQuery(*getWithQuery), "/p?x=1&q=a%20b%26c");
    // The parameters go into the query, never into a fragment (which is not sent).
    for (const char* url : {"http://h/p#top", "http://h/p?x=1#top"}) {
        auto withFragment = serializer->requestWithMethod("GET", url, kQuery);
        ASSERT_TRUE(withFragment && withFragment->url());
        EXPECT_TRUE(withFragment->url()->query().value_or("").ends_with("q=a%20b%26c")) << url;
        EXPECT_EQ(withFragment->url()->fragment(), "top") << url;
    }

    auto post = serializer->requestWithMethod("POST", "http://h/p", kQuery);
    EXPECT_EQ(pathAndQuery(*post), "/p");
    EXPECT_EQ(bodyText(*post), "q=a%20b%26c");
    EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");

    serializer->setValue("text/plain", "content-type");
    auto typed = serializer->requestWithMethod("POST", "http://h/p", kQuery);
    EXPECT_EQ(typed->valueForHTTPHeaderField("Content-Type"), "text/plain");
    EXPECT_EQ(typed->allHTTPHeaderFields().fields().size(), serializer->HTTPRequestHeaders().size());
}

// A field or value the serializer's encoding cannot write (or that is no UTF-8 at all) fails the request: written as
// nothing, it sent another parameter than the caller's and reported success.
TEST(HNHTTPRequestSerializer, TextTheEncodingCannotWriteFailsTheRequest) {
    struct Case {
        HNStringEncoding encoding;
        Value parameters;
        std::optional<std::string> query;  // none: the request fails
    };
    const Case cases[] = {
        {HNISOLatin1StringEncoding, Value::dictionary({{"k", "é"}}), "k=%E9"},
        {HNISOLatin1StringEncoding, Value::dictionary({{"k", "日"}}), std::nullopt},
        {HNISOLatin1StringEncoding, Value::dictionary({{"日", nullptr}}), std::nullopt},
        {HNASCIIStringEncoding, Value::dictionary({{"a", "x"}, {"b", Value::array({"ü"})}}), std::nullopt},
        {HNUTF8StringEncoding, Value::dictionary({{"k", "\xff\xfe"}}), std::nullopt},
        {HNISOLatin1StringEncoding, Value::dictionary({{"k", "\xc3"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.description());
        EXPECT_EQ(HNQueryStringFromParametersWithEncoding(c.parameters, c.encoding), c.query);
        auto serializer = HNHTTPRequestSerializer::serializer();
        serializer->setStringEncoding(c.encoding);
        for (const char* method : {"GET", "POST"}) {
            base::Error error;
            auto request = serializer->requestWithMethod(method, "http://h/p", c.parameters, &error);
            EXPECT_EQ(request.has_value(), c.query.has_value()) << method;
            if (request) {
                EXPECT_EQ(std::string(method) == "GET" ? pathAndQuery(*request) : bodyText(*request),
                          std::string(method) == "GET" ? "/p?" + *c.query : *c.query);
            } else {
                EXPECT_EQ(error.domain(), HNURLRequestSerializationErrorDomain);
                EXPECT_EQ(error.code(), -1000);
            }
        }
    }
}

TEST(HNHTTPRequestSerializer, RequestHeadersWinOverSerializerHeaders) {
    auto serializer = HNHTTPRequestSerializer::serializer();
    serializer->setValue("from-serializer", "X-Token");
    serializer->setAuthorizationHeaderFieldWithUsername("Aladdin", "open sesame");
    base::URLRequest request(base::URL::fromString("http://h/"));
    request.setValue("from-request", "x-token");
    auto built = serializer->requestBySerializingRequest(request, Value(), nullptr);
    EXPECT_EQ(built->valueForHTTPHeaderField("X-Token"), "from-request");
    EXPECT_EQ(built->valueForHTTPHeaderField("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");

    serializer->setAuthorizationHeaderFieldWithToken("abc");
    EXPECT_EQ(serializer->valueForHTTPHeaderField("authorization"), "Token token=\"abc\"");
    serializer->clearAuthorizationHeader();
    EXPECT_FALSE(serializer->valueForHTTPHeaderField("Authorization"));
}

TEST(HNHTTPRequestSerializer, AcceptLanguageListsAtMostSixLanguages) {
    const char* saved = std::getenv("LANGUAGE");
    const std::string restore = saved ? saved : "";
    setenv("LANGUAGE", "en_US:fr:de:it:es:nl:sv:da", 1);
    EXPECT_EQ(HNHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("Accept-Language"),
              "en-US;q=1, fr;q=0.9, de;q=0.8, it;q=0.7, es;q=0.6, nl;q=0.5");
    setenv("LANGUAGE", "fr", 1);
    EXPECT_EQ(HNHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("Accept-Language"), "fr;q=1");
    if (saved) setenv("LANGUAGE", restore.c_str(), 1); else unsetenv("LANGUAGE");
}

TEST(HNHTTPRequestSerializer, UserAgentIsASCII) {
    auto agent = HNHTTPRequestSerializer::serializer()->valueForHTTPHeaderField("User-Agent");
    ASSERT_TRUE(agent);
    EXPECT_NE(agent->find("; iOS "), std::string::npos);
    EXPECT_NE(agent->find("; Scale/"), std::string::npos);
    const std::pair<const char*, const char*> cases[] = {
        {"Party/1.0 (Phone; iOS 1.2; Scale/2.00)", "Party/1.0 (Phone; iOS 1.2; Scale/2.00)"},
        {"Fête/1.0 (Ærø; Straße)", "Fete/1.0 (AEro; Strasse)"},
        {"Праздник/2.0 (Телефон)", "Prazdnik/2.0 (Telefon)"},
        {"App \xff/1", "App /1"},
    };
    for (const auto& [text, ascii] : cases) EXPECT_EQ(HNASCIITransliteration(text), ascii) << text;
}

TEST(HNHTTPRequestSerializer, SettingsApplyOnlyOnceSet) {
    auto serializer = HNHTTPRequestSerializer::serializer();
    auto before = serializer->requestWithMethod("GET", "http://h/", Value());
    EXPECT_EQ(before->timeoutInterval(), base::URLRequest::kDefaultTimeoutInterval);
    EXPECT_TRUE(before->HTTPShouldHandleCookies());
    serializer->setTimeoutInterval(10);
    serializer->setHTTPShouldHandleCookies(false);
    for (int i = 0; i < 2; ++i) {
        auto after = serializer->requestWithMethod("GET", "http://h/", Value());
        EXPECT_EQ(after->timeoutInterval(), 10);
        EXPECT_FALSE(after->HTTPShouldHandleCookies());
    }
    EXPECT_EQ(serializer->mutableObservedChangedKeyPaths(),
              (std::set<std::string>{"HTTPShouldHandleCookies", "timeoutInterval"}));
}

TEST(HNHTTPRequestSerializer, QueryStringBlockReplacesEncodingAndReportsErrors) {
    auto serializer = HNHTTPRequestSerializer::serializer();
    serializer->setQueryStringSerializationWithBlock([](const base::URLRequest&, const Value&, base::Error* error) {
        return std::string("custom");
    });
    EXPECT_EQ(pathAndQuery(*serializer->requestWithMethod("GET", "http://h/p", kQuery)), "/p?custom");

    serializer->setQueryStringSerializationWithBlock([](const base::URLRequest&, const Value&, base::Error* error) {
        base::setError(error, base::Error("test", 7));
        return std::string();
    });
    base::Error error;
    EXPECT_FALSE(serializer->requestWithMethod("GET", "http://h/p", kQuery, &error));
    EXPECT_EQ(error.code(), 7);

    serializer->setQueryStringSerializationWithStyle(HNHTTPRequestQueryStringSerializationStyle::Default);
    EXPECT_EQ(pathAndQuery(*serializer->requestWithMethod("GET", "http://h/p", kQuery)), "/p?q=a%20b%26c");
}

TEST(HNJSONRequestSerializer, PostWritesJSONBodyAndGetUsesQuery) {
    auto serializer = HNJSONRequestSerializer::serializer();
    auto post = serializer->requestWithMethod("POST", "http://h/p", Value::dictionary({{"a", nullptr}}));
    EXPECT_EQ(bodyText(*post), "{\"a\":null}");
    EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/json");
    auto get = serializer->requestWithMethod("GET", "http://h/p", Value::dictionary({{"a", 1}}));
    EXPECT_EQ(pathAndQuery(*get), "/p?a=1");
    EXPECT_FALSE(get->HTTPBody());

    base::Error error;
    auto bad = serializer->requestWithMethod("POST", "http://h/p", Value::dictionary({{"d", Value(base::Data{1})}}), &error);
    ASSERT_TRUE(bad);
    EXPECT_TRUE(error);
    EXPECT_FALSE(bad->HTTPBody());
}

TEST(HNPropertyListRequestSerializer, PostWritesPlistBody) {
    auto serializer = HNPropertyListRequestSerializer::serializer();
    auto post = serializer->requestWithMethod("PUT", "http://h/p", Value::dictionary({{"a", 1}}));
    EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-plist");
    EXPECT_EQ(base::PropertyListSerialization::propertyListWithData(bodyText(*post)), Value::dictionary({{"a", 1}}));
    auto copy = base::dynamic_ref_cast<HNPropertyListRequestSerializer>(serializer->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format(), base::PropertyListFormat::XML);
}

}  // namespace
