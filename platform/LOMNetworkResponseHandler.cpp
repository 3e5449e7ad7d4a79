/*
 * Turns a finished request into a verdict: whether to try again, and which error to report.
 * handleCompletedResponse is the entry point for the client; it looks at the transport error
 * first, then sorts the HTTP status into a response type, and for a successful status compares the
 * content type with the request's Accept header. Errors made from a response carry its type,
 * status and identifying headers as user info. There is no state, so the functions may be called
 * in any order.
 */
#include "platform/LOMNetworkResponseHandler.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "base/net/URLError.h"

namespace {

const base::HTTPURLResponse* http(const base::URLResponse* response) {
    // Gives null both for a null response and for one that is not HTTP, so callers need a single
    // test.
    return dynamic_cast<const base::HTTPURLResponse*>(response);
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first so that the length passed to strncasecmp holds for both
    // strings.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<std::string> LOMNetworkResponseHandler::headerForResponse(const base::URLResponse* response,
                                                                        std::string_view key) {
    auto h = http(response);
    if (!h) return std::nullopt;
    return h->valueForHTTPHeaderField(key);
}

double LOMNetworkResponseHandler::retryValueForResponse(const base::URLResponse* response) {
    auto text = headerForResponse(response, "Retry-After");
    if (!text) return 2.0;
    char* end = nullptr;
    double value = std::strtod(text->c_str(), &end);
    // Text with no leading number, such as an HTTP date, leaves end at the start and gets the
    // default. strtod also accepts "inf" and "nan", which the finite test refuses. A value of 0
    // passes here and is raised to 2 by computeDelayForResponse.
    if (end == text->c_str() || !std::isfinite(value) || value < 0) return 2.0;
    return value;
}

std::optional<std::string> LOMNetworkResponseHandler::requestIdForResponse(const base::URLResponse* response) {
    return headerForResponse(response, "X-Request-Id");
}

bool LOMNetworkResponseHandler::contentTypeForResponseMatchesRequest(const base::URLResponse* response,
                                                                     const base::URLRequest& request) {
    auto accept = request.valueForHTTPHeaderField("Accept");
    if (!accept) return true;
    auto contentType = headerForResponse(response, "Content-Type");
    if (!contentType) return false;
    static constexpr std::string_view separator = "; charset=";
    size_t at = contentType->find(separator);
    // "application/json; charset=utf-8" is split into "application/json" and "utf-8". When the
    // separator is missing, at is npos and the whole value is taken as the type.
    std::string type = contentType->substr(0, at);
    // The whole Accept value is compared, so a request has to name exactly one media type for a
    // reply to match.
    if (!equalIgnoringCase(type, *accept)) return false;
    auto acceptCharset = request.valueForHTTPHeaderField("Accept-Charset");
    // The charset counts only if both sides name one; a reply without a charset is accepted.
    if (acceptCharset && at != std::string::npos) {
        std::string charset = contentType->substr(at + separator.size());
        if (!equalIgnoringCase(charset, *acceptCharset)) return false;
    }
    return true;
}

base::Error LOMNetworkResponseHandler::errorForCode(int code, base::Value userInfo) {
    return base::Error(LOMNetworkErrorDomain, code, std::move(userInfo));
}

base::Error LOMNetworkResponseHandler::errorForResponse(const base::URLResponse* response,
                                                        LOMNetworkClientResponseType type, int status) {
    int code = 0;
    switch (type) {
        // The empty error tests as false, which callers take as success.
        case LOMNetworkClientResponseType::Success: return {};
        case LOMNetworkClientResponseType::Invalid: code = LOMNetworkErrorInvalidResponse; break;
        case LOMNetworkClientResponseType::ClientError: code = LOMNetworkErrorClientError; break;
        case LOMNetworkClientResponseType::ServerError:
        // Both types share one code because both are retried; the type in the user info still
        // tells them apart.
        case LOMNetworkClientResponseType::Throttled: code = LOMNetworkErrorRetryable; break;
    }
    base::Value info = base::Value::dictionary({{"type", static_cast<int>(type)}, {"status_code", status}});
    if (auto id = requestIdForResponse(response)) info.set("request_id", *id);
    if (auto contentType = headerForResponse(response, "Content-Type")) info.set("content_type", *contentType);
    return errorForCode(code, std::move(info));
}

LOMNetworkClientResponseType LOMNetworkResponseHandler::responseTypeForStatus(int status) {
    // The listed codes go before the 5xx range. A status found in neither, such as 301 or 402, is
    // invalid and therefore not retried.
    switch (status) {
        case 200: case 201: case 202: case 204: case 304: return LOMNetworkClientResponseType::Success;
        case 400: case 401: case 403: case 404: case 406: case 410: case 411: case 413: case 419: case 422: case 431:
            return LOMNetworkClientResponseType::ClientError;
        case 420: case 429: return LOMNetworkClientResponseType::Throttled;
        // A request time-out is a 4xx status, but it is grouped with the server errors so that it
        // is retried.
        case 408: return LOMNetworkClientResponseType::ServerError;
        default: break;
    }
    if (status >= 500 && status <= 599) return LOMNetworkClientResponseType::ServerError;
    return LOMNetworkClientResponseType::Invalid;
}

LOMNetworkClientResponseType LOMNetworkResponseHandler::clientResponseType(const base::URLResponse* response) {
    auto h = http(response);
    if (!h) return LOMNetworkClientResponseType::Invalid;
    return responseTypeForStatus(h->statusCode());
}

void LOMNetworkResponseHandler::handleCompletedResponse(const base::URLResponse* response,
                                                        const base::URLRequest& originalRequest, const base::Error& error,
                                                        const std::function<void(bool, base::Error)>& block) {
    if (error) {
        // Among transport errors only a time-out is worth another attempt. The error itself is
        // passed on unchanged in either case.
        bool timedOut = error.domain() == base::NSURLErrorDomain && error.code() == base::NSURLErrorTimedOut;
        block(timedOut, error);
        return;
    }
    auto h = http(response);
    // A response that is not HTTP is reported with status 0 and, through clientResponseType, as
    // invalid.
    int status = h ? h->statusCode() : 0;
    auto type = clientResponseType(response);
    switch (type) {
        case LOMNetworkClientResponseType::Success:
            // A 200 reply of type text/html to a request that accepts application/json ends as an
            // invalid response whose status_code is still 200, and it is not retried.
            if (!contentTypeForResponseMatchesRequest(response, originalRequest))
                block(false, errorForResponse(response, LOMNetworkClientResponseType::Invalid, status));
            else
                block(false, {});
            return;
        case LOMNetworkClientResponseType::Invalid:
        case LOMNetworkClientResponseType::ClientError: block(false, errorForResponse(response, type, status)); return;
        // The client does not pass this error on: it either tries again or reports the retry limit
        // instead.
        case LOMNetworkClientResponseType::ServerError:
        case LOMNetworkClientResponseType::Throttled: block(true, errorForResponse(response, type, status)); return;
    }
}
