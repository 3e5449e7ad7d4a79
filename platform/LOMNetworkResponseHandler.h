// Classifies a finished request (success, invalid, client error, server error, throttled), says whether to
// retry and builds the "LOMNetworkError" errors. Pure functions; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/net/URLRequest.h"
#include "base/net/URLResponse.h"
#include "base/value/Error.h"

inline constexpr const char* LOMNetworkErrorDomain = "LOMNetworkError";

enum LOMNetworkErrorCode : int {
    LOMNetworkErrorRetryable = -1,      // server error, time-out or throttled
    LOMNetworkErrorNoTask = -3,         // the session made no task
    LOMNetworkErrorInvalidResponse = -4,
    LOMNetworkErrorClientError = -5,
    LOMNetworkErrorRetryLimit = -6,
};

enum class LOMNetworkClientResponseType : int { Success = 0, Invalid = 1, ClientError = 2, ServerError = 3, Throttled = 4 };

class LOMNetworkResponseHandler {
public:
    [[nodiscard]] static std::optional<std::string> headerForResponse(const base::URLResponse* response,
                                                                      std::string_view key);
    // "Retry-After" as seconds; 2.0 when absent, unreadable, not finite or negative.
    [[nodiscard]] static double retryValueForResponse(const base::URLResponse* response);
    [[nodiscard]] static std::optional<std::string> requestIdForResponse(const base::URLResponse* response);
    [[nodiscard]] static bool contentTypeForResponseMatchesRequest(const base::URLResponse* response,
                                                                   const base::URLRequest& request);
    [[nodiscard]] static base::Error errorForCode(int code, base::Value userInfo = {});
    // No error for Success.
    [[nodiscard]] static base::Error errorForResponse(const base::URLResponse* response, LOMNetworkClientResponseType type,
                                                      int status);
    // The type of a status; a response without a status code is Invalid.
    [[nodiscard]] static LOMNetworkClientResponseType clientResponseType(const base::URLResponse* response);
    [[nodiscard]] static LOMNetworkClientResponseType responseTypeForStatus(int status);
    // block(retry, error).
    static void handleCompletedResponse(const base::URLResponse* response, const base::URLRequest& originalRequest,
                                        const base::Error& error, const std::function<void(bool, base::Error)>& block);
};
