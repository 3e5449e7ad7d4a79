// The answer to a URL request: its URL, MIME type, text encoding, expected
// length and, for HTTP, status and header fields. Immutable once made; any
// thread; shared through Ref.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/URL.h"

namespace base {

// The expected length (and byte counts) when the size is not known.
inline constexpr int64_t kURLResponseUnknownLength = -1;

class URLResponse : public Object {
public:
    URLResponse(URL url, std::string mimeType, int64_t expectedContentLength, std::optional<std::string> textEncodingName);

    [[nodiscard]] const URL& url() const { return _url; }
    // Lower case, without parameters; empty when the server named none.
    [[nodiscard]] const std::string& MIMEType() const { return _mimeType; }
    [[nodiscard]] int64_t expectedContentLength() const { return _expectedLength; }
    // The IANA charset name as the server gave it, or empty.
    [[nodiscard]] const std::optional<std::string>& textEncodingName() const { return _textEncoding; }
    // A file name for the body: the last component of the Content-Disposition's
    // name or else of the URL's path, when it is one ("", "." and ".." are not),
    // or "Unknown".
    [[nodiscard]] virtual std::string suggestedFilename() const;

    [[nodiscard]] std::string description() const override;

private:
    URL _url;
    std::string _mimeType;
    int64_t _expectedLength;
    std::optional<std::string> _textEncoding;
};

class HTTPURLResponse : public URLResponse {
public:
    // MIME type, charset and expected length come from the header fields.
    HTTPURLResponse(URL url, int statusCode, std::string httpVersion, HTTPHeaders headers);

    [[nodiscard]] int statusCode() const { return _status; }
    [[nodiscard]] const std::string& HTTPVersion() const { return _version; }
    [[nodiscard]] const HTTPHeaders& allHeaderFields() const { return _headers; }
    [[nodiscard]] std::optional<std::string> valueForHTTPHeaderField(std::string_view name) const {
        return _headers.value(name);
    }
    [[nodiscard]] std::string suggestedFilename() const override;
    // "Content-Range: bytes first-last/length" (or "bytes */length", as a 416 names the whole length); each
    // part -1 when the field does not give it. An invalid range (its last byte before its first, or not inside
    // the length) gives its first byte alone.
    struct ContentRange {
        int64_t first = -1, last = -1, length = -1;
    };
    [[nodiscard]] ContentRange contentRange() const;
    // The first byte of a partial answer's range; -1 when it names none.
    [[nodiscard]] int64_t contentRangeStart() const { return contentRange().first; }
    // "not found" for 404 and so on; "server error" for an unknown 5xx.
    [[nodiscard]] static std::string localizedStringForStatusCode(int statusCode);

    [[nodiscard]] std::string description() const override;

private:
    int _status;
    std::string _version;
    HTTPHeaders _headers;
};

// Splits "text/html; charset=ISO-8859-1" into the lower-case type and charset.
struct ContentType {
    std::string mimeType;
    std::optional<std::string> charset;
    static ContentType parse(std::string_view value);
};

}  // namespace base
