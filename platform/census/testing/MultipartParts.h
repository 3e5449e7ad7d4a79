// Splits a captured multipart/form-data body into its parts, for tests of uploads. Any thread; plain values.
#pragma once

#include <string>
#include <vector>

namespace censustest {

// The texts are copies cut from the captured body, so a part outlives the string it came from. A
// parameter missing from the headers leaves an empty string.
struct MultipartPart {
    std::string headers;  // the part's header lines as sent
    std::string name;     // from Content-Disposition
    std::string filename;
    std::string body;
};

// The boundary from a "multipart/form-data; boundary=..." header value.
inline std::string boundaryOf(const std::string& contentType) {
    const size_t at = contentType.find("boundary=");
    // 9 is the length of "boundary="; the rest of the header value is taken up to its end.
    return at == std::string::npos ? std::string() : contentType.substr(at + 9);
}

inline std::string quotedParameter(const std::string& headers, const std::string& key) {
    // The opening quote is part of the marker, so only quoted values are found.
    const std::string marker = key + "=\"";
    const size_t at = headers.find(marker);
    if (at == std::string::npos) return {};
    const size_t end = headers.find('"', at + marker.size());
    return headers.substr(at + marker.size(), end - at - marker.size());
}

inline std::vector<MultipartPart> parseMultipart(const std::string& body, const std::string& boundary) {
    std::vector<MultipartPart> parts;
    const std::string delimiter = "--" + boundary;
    size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        at += delimiter.size();
        // The closing delimiter is the boundary followed by two more dashes, and it ends the list.
        if (body.compare(at, 2, "--") == 0) break;
        at = body.find("\r\n", at) + 2;
        const size_t headersEnd = body.find("\r\n\r\n", at);
        const size_t next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) break;
        MultipartPart part;
        part.headers = body.substr(at, headersEnd - at);
        // The leading space keeps this from matching inside filename="...", which also contains
        // name=".
        part.name = quotedParameter(part.headers, " name");
        part.filename = quotedParameter(part.headers, "filename");
        part.body = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(std::move(part));
        // Skips only the line break, leaving at on the delimiter as the top of the loop expects.
        at = next + 2;
    }
    return parts;
}

}  // namespace censustest
