/*
 * Runs the response handler's static functions on hand-built responses and compares the retry
 * flag, error code and details with tables of expected values. The response() helper builds an
 * HTTP response without any network, and handle() turns the callback of handleCompletedResponse
 * into a returned Outcome. The tests cover status classes, content type matching, transport errors
 * and the Retry-After header in turn. They share no state, so their order does not matter.
 */
#include "platform/LOMNetworkResponseHandler.h"

#include <gtest/gtest.h>

#include "base/net/URLError.h"

namespace {

base::Ref<base::HTTPURLResponse> response(int status, base::HTTPHeaders headers = {}) {
    return base::make<base::HTTPURLResponse>(*base::URL::fromString("https://example.invalid/"), status, "HTTP/1.1",
                                             std::move(headers));
}

struct Outcome {
    bool retry = false;
    base::Error error;
};

// The lambda writes into a local by reference, so this relies on the block running before
// handleCompletedResponse returns. If the block were not called, the Outcome would keep its
// defaults, which look the same as a success: no retry and no error.
Outcome handle(const base::URLResponse* r, const base::URLRequest& request, base::Error transport = {}) {
    Outcome out;
    LOMNetworkResponseHandler::handleCompletedResponse(r, request, transport, [&](bool retry, base::Error e) {
        out.retry = retry;
        out.error = e;
    });
    return out;
}

}  // namespace

// Pins the borders between classes, which do not follow the hundreds. 408, 420 and 429 are retried
// with -1 like the 5xx statuses, while 400 or 404 give -5 without a retry. 203, 301 and 418 count
// as invalid (-4), although 419 and 431 are client errors, and 600 lies past the server range.
TEST(LOMNetworkResponseHandler, StatusesAreClassifiedWithTheirRetryAndErrorCode) {
    struct Case {
        int status;
        bool retry;
        int code;  // 0: no error
    } cases[] = {
        {200, false, 0},   {201, false, 0},   {202, false, 0},   {204, false, 0},   {304, false, 0},
        {203, false, -4},  {301, false, -4},  {302, false, -4},  {100, false, -4},  {418, false, -4},
        {400, false, -5},  {401, false, -5},  {404, false, -5},  {419, false, -5},  {431, false, -5},
        {408, true, -1},   {500, true, -1},   {503, true, -1},   {599, true, -1},   {420, true, -1},
        {429, true, -1},   {600, false, -4},
    };
    base::URLRequest request(base::URL::fromString("https://example.invalid/"));
    for (const auto& c : cases) {
        // The request sets no Accept header, so text/plain does not spoil the 200 rows: they still
        // expect code 0.
        auto r = response(c.status, {{"X-Request-Id", "req-1"}, {"Content-Type", "text/plain"}});
        Outcome out = handle(r.get(), request);
        EXPECT_EQ(c.retry, out.retry) << c.status;
        EXPECT_EQ(c.code, out.error ? out.error.code() : 0) << c.status;
        // Rows such as 200 or 304 carry no error, so there is no domain or user info to check.
        if (!out.error) continue;
        EXPECT_EQ("LOMNetworkError", out.error.domain());
        EXPECT_EQ(base::Value(c.status), out.error.userInfo()["status_code"]);
        EXPECT_EQ(base::Value("req-1"), out.error.userInfo()["request_id"]);
        EXPECT_EQ(base::Value("text/plain"), out.error.userInfo()["content_type"]);
    }
    // Absent headers leave their keys out.
    auto bare = handle(response(404).get(), request);
    EXPECT_FALSE(bare.error.userInfo().contains("request_id"));
    // The type is stored as the enum's integer: 404 is ClientError, which is 2.
    EXPECT_EQ(base::Value(2), bare.error.userInfo()["type"]);
    // No status at all is invalid.
    auto plain = base::make<base::URLResponse>(*base::URL::fromString("file:///x"), "text/plain", 0, std::nullopt);
    EXPECT_EQ(-4, handle(plain.get(), request).error.code());
}

// The charset counts when both sides name one: utf-8 against UTF-8 matches because case is
// ignored, and latin1 fails. A response without a charset still passes, and so does latin1 when
// the request has no Accept-Charset.
TEST(LOMNetworkResponseHandler, SuccessMustCarryTheAcceptedContentType) {
    struct Case {
        const char* accept;
        const char* acceptCharset;
        const char* contentType;  // null: no header
        bool matches;
    } cases[] = {
        {nullptr, nullptr, nullptr, true},
        {"application/json", nullptr, "application/json", true},
        {"application/json", nullptr, "APPLICATION/JSON", true},
        {"application/json", nullptr, "text/html", false},
        {"application/json", nullptr, nullptr, false},
        {"application/json", "utf-8", "application/json; charset=UTF-8", true},
        {"application/json", "utf-8", "application/json; charset=latin1", false},
        {"application/json", "utf-8", "application/json", true},
        {"application/json", nullptr, "application/json; charset=latin1", true},
    };
    for (const auto& c : cases) {
        base::URLRequest request(base::URL::fromString("https://example.invalid/"));
        // A null in the table leaves the header unset, which is a different case from an empty
        // value.
        if (c.accept) request.setValue(std::string(c.accept), "Accept");
        if (c.acceptCharset) request.setValue(std::string(c.acceptCharset), "Accept-Charset");
        base::HTTPHeaders headers;
        if (c.contentType) headers.set("Content-Type", std::string(c.contentType));
        auto r = response(200, headers);
        EXPECT_EQ(c.matches, LOMNetworkResponseHandler::contentTypeForResponseMatchesRequest(r.get(), request))
            << (c.contentType ? c.contentType : "(none)");
        Outcome out = handle(r.get(), request);
        EXPECT_FALSE(out.retry);
        // A mismatch turns a 200 into an invalid response (-4), and asking again is not expected
        // to help, so retry stays false.
        EXPECT_EQ(c.matches ? 0 : -4, out.error ? out.error.code() : 0);
    }
}

TEST(LOMNetworkResponseHandler, OnlyATimedOutTransportErrorIsRetried) {
    base::URLRequest request(base::URL::fromString("https://example.invalid/"));
    auto url = *base::URL::fromString("https://example.invalid/");
    Outcome timedOut = handle(nullptr, request, base::makeURLError(base::NSURLErrorTimedOut, url));
    EXPECT_TRUE(timedOut.retry);
    // The transport error comes through with its own code and is not rewrapped as -1, so callers
    // must read the retry flag rather than the code alone.
    EXPECT_EQ(base::NSURLErrorTimedOut, timedOut.error.code());
    Outcome notFound = handle(nullptr, request, base::makeURLError(base::NSURLErrorCannotFindHost, url));
    EXPECT_FALSE(notFound.retry);
    EXPECT_EQ(base::NSURLErrorCannotFindHost, notFound.error.code());
}

TEST(LOMNetworkResponseHandler, RetryAfterIsReadAsSecondsWithAFloorForNonsense) {
    // The temporary response lives until the end of the full expression, so the raw pointer from
    // get() stays valid during the call.
    EXPECT_EQ(2.0, LOMNetworkResponseHandler::retryValueForResponse(response(503).get()));
    EXPECT_EQ(7.5, LOMNetworkResponseHandler::retryValueForResponse(response(503, {{"Retry-After", "7.5"}}).get()));
    // A negative value is replaced by the default 2.0 rather than clamped to zero; fractions such
    // as 7.5 are kept.
    EXPECT_EQ(2.0, LOMNetworkResponseHandler::retryValueForResponse(response(503, {{"Retry-After", "-4"}}).get()));
    EXPECT_EQ(2.0, LOMNetworkResponseHandler::retryValueForResponse(response(503, {{"Retry-After", "soon"}}).get()));
    // Not a number, or no finite one: "nan" would retry at once, "inf" never.
    for (const char* text : {"nan", "inf", "1e999", "-nan"})
        EXPECT_EQ(2.0, LOMNetworkResponseHandler::retryValueForResponse(response(503, {{"Retry-After", text}}).get())) << text;
    EXPECT_EQ(2.0, LOMNetworkResponseHandler::retryValueForResponse(nullptr));
}
