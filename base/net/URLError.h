// Errors of URL loading: the codes of NSURLErrorDomain and how they are made,
// always with the failing URL in the user info. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/net/URL.h"
#include "base/value/Error.h"

namespace base {

enum URLErrorCode : std::int64_t {
    NSURLErrorUnknown = -1,
    NSURLErrorCancelled = -999,
    NSURLErrorBadURL = -1000,
    NSURLErrorTimedOut = -1001,
    NSURLErrorUnsupportedURL = -1002,
    NSURLErrorCannotFindHost = -1003,
    NSURLErrorCannotConnectToHost = -1004,
    NSURLErrorNetworkConnectionLost = -1005,
    NSURLErrorDNSLookupFailed = -1006,
    NSURLErrorHTTPTooManyRedirects = -1007,
    NSURLErrorResourceUnavailable = -1008,
    NSURLErrorNotConnectedToInternet = -1009,
    NSURLErrorRedirectToNonExistentLocation = -1010,
    NSURLErrorBadServerResponse = -1011,
    NSURLErrorUserCancelledAuthentication = -1012,
    NSURLErrorUserAuthenticationRequired = -1013,
    NSURLErrorZeroByteResource = -1014,
    NSURLErrorCannotDecodeRawData = -1015,
    NSURLErrorCannotDecodeContentData = -1016,
    NSURLErrorCannotParseResponse = -1017,
    NSURLErrorInternationalRoamingOff = -1018,
    NSURLErrorCallIsActive = -1019,
    NSURLErrorDataNotAllowed = -1020,
    NSURLErrorRequestBodyStreamExhausted = -1021,
    NSURLErrorFileDoesNotExist = -1100,
    NSURLErrorFileIsDirectory = -1101,
    NSURLErrorNoPermissionsToReadFile = -1102,
    NSURLErrorDataLengthExceedsMaximum = -1103,
    NSURLErrorSecureConnectionFailed = -1200,
    NSURLErrorServerCertificateHasBadDate = -1201,
    NSURLErrorServerCertificateUntrusted = -1202,
    NSURLErrorServerCertificateHasUnknownRoot = -1203,
    NSURLErrorServerCertificateNotYetValid = -1204,
    NSURLErrorCannotCreateFile = -3000,
    NSURLErrorCannotWriteToFile = -3003,
    // A background session cannot outlive this process (see URLSessionConfiguration).
    NSURLErrorBackgroundSessionRequiresSharedContainer = -995,
};

// An error of NSURLErrorDomain whose user info holds the description (the
// standard text of the code when none is given) and, when known, the failing
// URL under NSURLErrorFailingURLErrorKey.
[[nodiscard]] Error makeURLError(std::int64_t code, const std::optional<URL>& failingURL,
                                 std::string description = {});
// The standard text of a code ("cancelled", "The request timed out.", ...).
[[nodiscard]] std::string URLErrorDescription(std::int64_t code);

}  // namespace base
