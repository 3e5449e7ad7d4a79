/*
 * Runs the serializers on responses built in memory and checks the returned object together with
 * the error chain. Two helpers make the response and the body bytes, and the tests pass them
 * straight to responseObjectForResponse, with an error slot or with null, since that choice
 * changes what gets decoded. Tables cover the JSON combinations of status, type, body and charset.
 * The remaining tests take validation, error chaining, property lists, XML, images and the
 * compound fallback in turn.
 */
#include "net/http/HNHTTPResponseSerializer.h"

#include <gtest/gtest.h>

#include "base/value/JSONSerialization.h"
#include "net/http/HNImage.h"
#include "net/http/HNXMLParser.h"

using base::Data;
using base::Error;
using base::Value;

namespace {

// An empty contentType leaves the header out altogether. The URL is dereferenced unchecked, so
// `url` must be one that parses.
base::Ref<base::HTTPURLResponse> response(int status, std::string contentType, std::string url = "http://h/r") {
    base::HTTPHeaders headers;
    if (!contentType.empty()) headers.set("Content-Type", contentType);
    return base::make<base::HTTPURLResponse>(*base::URL::fromString(url), status, "HTTP/1.1", headers);
}

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

TEST(HNJSONResponseSerializer, StatusTimesContentTypeTimesBody) {
    struct Case {
        int status;
        std::string contentType;
        std::optional<std::string> body;
        Value object;      // expected result
        int64_t code;      // expected outer error code, 0 for none
        int64_t inner;     // expected underlying error code, 0 for none
    };
    const Value parsed = Value::dictionary({{"a", 1}});
    // The two nested rows chain in different ways. A 500 with text/html fails both checks, so
    // -1011 lies over -1016 and decoding never starts. A 404 with "{" does get decoded, and the
    // parse error goes over the -1011 from validation.
    const Case cases[] = {
        {200, "application/json", "{\"a\":1}", parsed, 0, 0},
        {201, "text/javascript; charset=utf-8", "{\"a\":1}", parsed, 0, 0},
        {404, "application/json", "{\"a\":1}", parsed, -1011, 0},
        {200, "text/html", "<html>", Value(), -1016, 0},
        {200, "text/html", "", Value(), 0, 0},
        {200, "text/html", std::nullopt, Value(), 0, 0},
        {500, "text/html", "<html>", Value(), -1011, -1016},
        {200, "application/json", " ", Value(), 0, 0},
        {200, "application/json", "", Value(), 0, 0},
        {200, "application/json", "{", Value(), base::SerializationReadCorruptError, 0},
        {404, "application/json", "{", Value(), base::SerializationReadCorruptError, -1011},
        // A UTF-8 byte order mark is no part of the text: a marked blank or empty body is no object and no error.
        {200, "application/json", "\xEF\xBB\xBF{\"a\":1}", parsed, 0, 0},
        {200, "application/json", "\xEF\xBB\xBF ", Value(), 0, 0},
        {200, "application/json", "\xEF\xBB\xBF", Value(), 0, 0},
    };
    auto serializer = HNJSONResponseSerializer::serializer();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.contentType + " " + c.body.value_or("(none)"));
        // Declared inside the loop because a valid response leaves the slot untouched; an error
        // from the row before would otherwise leak into this one.
        Error error;
        // A missing body and an empty one are separate cases: nullopt is passed as a null pointer,
        // "" as a pointer to empty data.
        const Data body = bytes(c.body.value_or(""));
        Value object = serializer->responseObjectForResponse(response(c.status, c.contentType), c.body ? &body : nullptr, &error);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(error ? error.code() : 0, c.code);
        EXPECT_EQ(error.underlyingError() ? error.underlyingError().code() : 0, c.inner);
    }
}

TEST(HNJSONResponseSerializer, ErrorsCarryMessageURLResponseAndData) {
    auto serializer = HNJSONResponseSerializer::serializer();
    Error error;
    const Data body = bytes("<html>");
    // A 404 with type text/html fails both checks, so a single call yields the status error and
    // the type error beneath it.
    auto r = response(404, "text/html");
    serializer->responseObjectForResponse(r, &body, &error);
    EXPECT_EQ(error.domain(), "com.hnnetworking.error.serialization.response");
    EXPECT_EQ(error.localizedDescription(), "Request failed: not found (404)");
    EXPECT_EQ(error.userInfo()[base::NSURLErrorFailingURLErrorKey].asString(), "http://h/r");
    // Compares pointers: the info holds the very response object that was passed in, not an equal
    // one.
    EXPECT_EQ(error.userInfo()[HNNetworkingOperationFailingURLResponseErrorKey].asObject(), r.get());
    const Error inner = error.underlyingError();
    EXPECT_EQ(inner.localizedDescription(), "Request failed: unacceptable content-type: text/html");
    EXPECT_EQ(inner.userInfo()[HNNetworkingOperationFailingURLResponseDataErrorKey].asData(), body);
    EXPECT_TRUE(HNErrorIsCannotDecode(error));
}

// The same 404 with a JSON body decodes in the table above, where an error slot is given. With
// null there is nowhere to report the bad status, so the object is withheld.
TEST(HNJSONResponseSerializer, WithoutErrorOutParameterAnyInvalidResponseStopsDecoding) {
    auto serializer = HNJSONResponseSerializer::serializer();
    const Data body = bytes("{\"a\":1}");
    EXPECT_TRUE(serializer->responseObjectForResponse(response(404, "application/json"), &body, nullptr).isNull());
    EXPECT_FALSE(serializer->responseObjectForResponse(response(200, "application/json"), &body, nullptr).isNull());
}

TEST(HNJSONResponseSerializer, DecodesNamedCharsetAndStripsNulls) {
    auto serializer = HNJSONResponseSerializer::serializer();
    struct Case {
        const char* charset;
        Data body;
        const char* text;
    };
    // The charset name alone decides the reading: "да" is E4 E0 in windows-1251 but C4 C1 in
    // koi8-r. In UTF-16LE every character here takes two bytes, low byte first, so even the
    // brackets and quotes carry a zero byte.
    const Case cases[] = {
        {"ISO-8859-1", {'[', '"', 0xE9, '"', ']'}, "é"},
        {"latin1", {'[', '"', 0xE9, '"', ']'}, "é"},
        {"windows-1251", {'[', '"', 0xE4, 0xE0, '"', ']'}, "да"},
        {"ISO-8859-15", {'[', '"', 0xA4, '"', ']'}, "€"},
        {"koi8-r", {'[', '"', 0xC4, 0xC1, '"', ']'}, "да"},
        {"Shift_JIS", {'[', '"', 0x93, 0xFA, '"', ']'}, "日"},
        {"UTF-16LE", {'[', 0, '"', 0, 0xE9, 0, '"', 0, ']', 0}, "é"},
    };
    for (const auto& c : cases) {
        const std::string type = std::string("application/json; charset=") + c.charset;
        EXPECT_EQ(serializer->responseObjectForResponse(response(200, type), &c.body, nullptr), Value::array({c.text}))
            << c.charset;
    }
    // Without a charset the body is read as UTF-8, which a Latin-1 'é' is not: no object, and a failure.
    EXPECT_TRUE(serializer->responseObjectForResponse(response(200, "application/json"), &cases[0].body, nullptr).isNull());
    // In UTF-8, 0xE9 opens a three-byte sequence, but the next byte is a quote and not a
    // continuation byte, so decoding to text fails before the JSON parser runs.
    Error undecodable;
    EXPECT_TRUE(serializer->responseObjectForResponse(response(200, "application/json"), &cases[0].body, &undecodable).isNull());
    EXPECT_EQ(undecodable.localizedDescription(), "Data failed decoding as a UTF-8 string");
    EXPECT_TRUE(HNErrorIsCannotDecode(undecodable));
    EXPECT_EQ(undecodable.userInfo()[HNNetworkingOperationFailingURLResponseDataErrorKey].asData(), cases[0].body);
    // A null response passes validation and names no charset, so the default UTF-8 applies and the
    // same bytes fail again.
    Error withoutResponse;
    EXPECT_TRUE(serializer->responseObjectForResponse(nullptr, &cases[0].body, &withoutResponse).isNull());
    EXPECT_TRUE(HNErrorIsCannotDecode(withoutResponse));
    // The 0 is what makes encodingFor fall back to the serializer's own encoding.
    EXPECT_EQ(HNStringEncodingFromIANAName("x-unheard-of"), 0u);

    // This changes the serializer used throughout the test, so it comes after the charset cases.
    serializer->setRemovesKeysWithNullValues(true);
    const Data body = bytes(R"({"a": null, "b": [{"c": null, "d": 1}, null]})");
    EXPECT_EQ(serializer->responseObjectForResponse(response(200, "application/json"), &body, nullptr),
              Value::dictionary({{"b", Value::array({Value::dictionary({{"d", 1}}), Value()})}}));
}

TEST(HNHTTPResponseSerializer, NonHTTPResponsesAreAlwaysValidAndRawDataComesBack) {
    auto serializer = HNHTTPResponseSerializer::serializer();
    Error error;
    EXPECT_TRUE(serializer->validateResponse(nullptr, nullptr, &error));
    auto plain = base::make<base::URLResponse>(*base::URL::fromString("file:///x"), "text/html", 3, std::nullopt);
    EXPECT_TRUE(serializer->validateResponse(plain, nullptr, &error));
    EXPECT_FALSE(error);
    const Data body = bytes("raw");
    // With no Content-Type and no type list in the base serializer, only the status fails: the raw
    // bytes come back along with a plain -1011.
    EXPECT_EQ(serializer->responseObjectForResponse(response(500, ""), &body, &error), Value(body));
    EXPECT_EQ(error.code(), -1011);
    EXPECT_FALSE(HNErrorIsCannotDecode(error));
}

TEST(HNChainedError, KeepsTheOuterErrorAndAnExistingUnderlyingOne) {
    const Error a("d", 1), b("d", 2), c("d", 3);
    EXPECT_EQ(HNChainedError(Error(), b), b);
    EXPECT_EQ(HNChainedError(a, Error()), a);
    const Error ab = HNChainedError(a, b);
    EXPECT_EQ(ab.code(), 1);
    EXPECT_EQ(ab.underlyingError(), b);
    // `ab` already has b beneath it, so c is dropped and neither replaces b nor goes below it.
    EXPECT_EQ(HNChainedError(ab, c).underlyingError(), b);
}

TEST(HNPropertyListResponseSerializer, ParsesAndChainsReaderErrors) {
    auto serializer = HNPropertyListResponseSerializer::serializer();
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key><integer>2</integer></dict></plist>)";
    const Data good = bytes(xml), bad = bytes("nonsense");
    Error error;
    EXPECT_EQ(serializer->responseObjectForResponse(response(200, "application/x-plist"), &good, &error),
              Value::dictionary({{"k", 2}}));
    EXPECT_FALSE(error);
    // The type and status are fine, so *error is still empty and the reader's error comes back
    // alone, in its own domain.
    EXPECT_TRUE(serializer->responseObjectForResponse(response(200, "application/x-plist"), &bad, &error).isNull());
    EXPECT_EQ(error.domain(), base::SerializationErrorDomain);
}

TEST(HNXMLParserResponseSerializer, AnswersAnUnparsedParserOverTheBody) {
    auto serializer = HNXMLParserResponseSerializer::serializer();
    const Data body = bytes("<a x=\"1\"><b>t</b></a>");
    auto parser = serializer->responseObjectForResponse(response(200, "text/xml"), &body, nullptr).objectAs<HNXMLParser>();
    ASSERT_TRUE(parser);
    std::string trace;
    parser->didStartElement = [&](const std::string& name, const HNXMLParser::Attributes& a) {
        trace += "<" + name + (a.count("x") ? a.at("x") : "");
    };
    parser->foundCharacters = [&](const std::string& text) { trace += text; };
    EXPECT_TRUE(parser->parse());
    // The start of a adds "<a" and its x value "1", the start of b adds "<b", and the text adds
    // "t". End tags add nothing.
    EXPECT_EQ(trace, "<a1<bt");
    // The element is never closed, so the fault appears only when parse() runs.
    HNXMLParser broken(bytes("<a>"));
    EXPECT_FALSE(broken.parse());
    EXPECT_TRUE(broken.parserError());
}

TEST(HNImageResponseSerializer, InflatesSmallImagesOnly) {
    // Each pixel has four bytes, all 128, with alpha last and not premultiplied. Widening w to
    // size_t first makes the whole product use that type.
    auto png = [](int w, int h) {
        return host::Image::imageWithPixels(w, h, std::vector<uint8_t>(size_t(w) * h * 4, 128),
                                            host::ImageAlphaInfo::Last)->PNGRepresentation();
    };
    auto serializer = HNImageResponseSerializer::serializer();
    serializer->setImageScale(2);
    // The large image has 1025 * 1024 = 1,049,600 pixels, one column more than 1024 by 1024, and
    // comes back without inflation although the setting is on.
    const Data small = png(4, 2), big = png(1025, 1024);
    auto image = serializer->responseObjectForResponse(response(200, "image/png"), &small, nullptr).objectAs<HNImage>();
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isInflated());
    EXPECT_EQ(image->scale(), 2);
    // 128 * 128 / 255 is about 64.25, stored as 64; an untouched pixel would still read 128.
    EXPECT_EQ(image->image()->pixels()[0], 64);  // premultiplied by alpha 128
    auto large = serializer->responseObjectForResponse(response(200, "image/png"), &big, nullptr).objectAs<HNImage>();
    ASSERT_TRUE(large);
    EXPECT_FALSE(large->isInflated());

    const Data junk = bytes("not an image");
    EXPECT_TRUE(serializer->responseObjectForResponse(response(200, "image/png"), &junk, nullptr).isNull());
    serializer->setAutomaticallyInflatesResponseImage(false);
    auto plain = serializer->responseObjectForResponse(response(200, "image/png"), &small, nullptr).objectAs<HNImage>();
    EXPECT_FALSE(plain->isInflated());
}

TEST(HNCompoundResponseSerializer, FirstObjectWinsElseRawData) {
    // The property list member comes first and refuses application/json with -1016. That error is
    // dropped, and the JSON member supplies the object.
    auto compound = HNCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
        {HNPropertyListResponseSerializer::serializer(), HNJSONResponseSerializer::serializer()});
    const Data json = bytes("{\"a\":1}");
    Error error;
    EXPECT_EQ(compound->responseObjectForResponse(response(200, "application/json"), &json, &error),
              Value::dictionary({{"a", 1}}));
    EXPECT_FALSE(error);
    const Data html = bytes("<p>");
    // Both members refuse text/html, so the base class answers. It accepts any type with a 200,
    // which is why the bytes come back and the error stays empty.
    EXPECT_EQ(compound->responseObjectForResponse(response(200, "text/html"), &html, &error), Value(html));
    EXPECT_FALSE(error);
}

}  // namespace
