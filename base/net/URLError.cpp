/*
 * Builds the errors that URL loading reports, pairing a numeric code with readable text.
 * makeURLError puts the text and, when there is one, the failing URL into a user info dictionary,
 * asking URLErrorDescription for the text only if the caller gave none. Both functions work on
 * their arguments alone and share no state, so calls need no order.
 */
#include "base/net/URLError.h"

namespace base {

// Takes a plain integer rather than the enum, so a code from elsewhere can be passed without a
// cast or a range check.
std::string URLErrorDescription(std::int64_t code) {
    switch (code) {
    case NSURLErrorCancelled: return "cancelled";
    case NSURLErrorBadURL: return "bad URL";
    case NSURLErrorTimedOut: return "The request timed out.";
    case NSURLErrorUnsupportedURL: return "unsupported URL";
    case NSURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case NSURLErrorCannotConnectToHost: return "Could not connect to the server.";
    case NSURLErrorNetworkConnectionLost: return "The network connection was lost.";
    case NSURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case NSURLErrorResourceUnavailable: return "The requested resource is not available.";
    case NSURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case NSURLErrorBadServerResponse: return "The server returned a bad response.";
    case NSURLErrorUserCancelledAuthentication: return "The user cancelled authentication.";
    case NSURLErrorUserAuthenticationRequired: return "Authentication is required.";
    case NSURLErrorCannotDecodeContentData: return "The content could not be decoded.";
    case NSURLErrorCannotParseResponse: return "The response could not be parsed.";
    case NSURLErrorRequestBodyStreamExhausted: return "The request body stream could not be read.";
    case NSURLErrorFileDoesNotExist: return "The file does not exist.";
    case NSURLErrorDataLengthExceedsMaximum: return "The resource exceeds the maximum size.";
    case NSURLErrorSecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case NSURLErrorServerCertificateHasBadDate: return "The certificate for this server has expired.";
    case NSURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case NSURLErrorServerCertificateHasUnknownRoot: return "The certificate for this server was signed by an unknown certifying authority.";
    case NSURLErrorServerCertificateNotYetValid: return "The certificate for this server is not yet valid.";
    case NSURLErrorCannotCreateFile: return "The file could not be created.";
    case NSURLErrorCannotWriteToFile: return "The file could not be written.";
    case NSURLErrorBackgroundSessionRequiresSharedContainer: return "Background transfers cannot outlive this process.";
    // Codes without a case of their own end here, NSURLErrorUnknown (-1) among them, so the result
    // is never empty.
    default: return "unknown error";
    }
}

// The code is stored as given, even when it has no text: -1 with an empty description yields code
// -1 and "unknown error".
Error makeURLError(std::int64_t code, const std::optional<URL>& failingURL, std::string description) {
    Value::Dictionary info;
    // An empty description counts as not given, so an error cannot be made with a blank text.
    info[std::string(NSLocalizedDescriptionKey)] = description.empty() ? URLErrorDescription(code) : std::move(description);
    // Without a URL the key is left out rather than set to an empty string, so readers must expect
    // it to be absent.
    if (failingURL) info[std::string(NSURLErrorFailingURLErrorKey)] = failingURL->absoluteString();
    return Error(std::string(NSURLErrorDomain), code, Value(std::move(info)));
}

}  // namespace base
