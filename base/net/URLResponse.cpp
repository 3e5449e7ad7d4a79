/*
 * Turns the header fields of an HTTP response into typed facts: MIME type, charset, body length,
 * byte range and a file name to save under. Type, charset and length are parsed while an
 * HTTPURLResponse is constructed and handed to its URLResponse base; range and file name are
 * worked out from the kept headers on each call. A malformed length or range gives an unknown or
 * empty result instead of an exception. File names from the header and from the URL pass through
 * the same filter.
 */
#include "base/net/URLResponse.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>

#include "base/text/StringUtils.h"

namespace base {

namespace {


// The last component of a name, when it names a file inside the folder it is saved in (not empty, "." or
// ".."); a name must never lead out of that folder. Both separators count, whoever made the name.
std::optional<std::string> safeFileName(std::string name) {
    // Cutting after the last separator of either kind turns "../a\b.txt" into "b.txt".
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // Checked after the cut, because "docs/" becomes empty and "a/.." becomes ".." only then.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

std::string unquote(std::string s) {
    // The size test keeps a lone quote, which is both front and back, from making size() - 2 wrap
    // around.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}


int64_t lengthFrom(const HTTPHeaders& headers) {
    auto v = headers.value("Content-Length");
    if (!v) return kURLResponseUnknownLength;
    try {
        size_t used = 0;
        // stoll throws when there are no digits or the number overflows; the catch below turns
        // both into the unknown length.
        long long n = std::stoll(*v, &used);
        return n >= 0 ? n : kURLResponseUnknownLength;
    } catch (...) {
        return kURLResponseUnknownLength;
    }
}

}  // namespace

// Splits at semicolons: `Text/HTML; Charset="UTF-8"` gives "text/html" and UTF-8. The type is
// lowercased, while the charset keeps its case and loses its quotes.
ContentType ContentType::parse(std::string_view value) {
    ContentType out;
    size_t semi = value.find(';');
    out.mimeType = asciiLowercase(trimWhitespaceAndNewlines(value.substr(0, semi)));
    // Each round drops the part already read, so semi is always relative to the shortened view. If
    // charset occurs twice, the last one wins.
    while (semi != std::string_view::npos) {
        value.remove_prefix(semi + 1);
        semi = value.find(';');
        std::string param = trimWhitespaceAndNewlines(value.substr(0, semi));
        size_t eq = param.find('=');
        if (eq != std::string::npos && asciiLowercase(trimWhitespaceAndNewlines(param.substr(0, eq))) == "charset")
            out.charset = unquote(trimWhitespaceAndNewlines(param.substr(eq + 1)));
    }
    return out;
}

URLResponse::URLResponse(URL url, std::string mimeType, int64_t expectedContentLength,
                         std::optional<std::string> textEncodingName)
    : _url(std::move(url)),
      _mimeType(std::move(mimeType)),
      _expectedLength(expectedContentLength),
      _textEncoding(std::move(textEncodingName)) {}

std::string URLResponse::suggestedFilename() const {
    // An unusable last component becomes "Unknown", so the result is never empty.
    return safeFileName(_url.lastPathComponent()).value_or("Unknown");
}

std::string URLResponse::description() const {
    return "<" + className() + ": " + _url.absoluteString() + ">";
}

// The base is initialized before the members, so it reads headers while they are still intact;
// only afterwards are they moved into _headers. Without a Content-Type the MIME type is empty.
HTTPURLResponse::HTTPURLResponse(URL url, int statusCode, std::string httpVersion, HTTPHeaders headers)
    : URLResponse(url, ContentType::parse(headers.value("Content-Type").value_or("")).mimeType, lengthFrom(headers),
                  ContentType::parse(headers.value("Content-Type").value_or("")).charset),
      _status(statusCode),
      _version(std::move(httpVersion)),
      _headers(std::move(headers)) {}

// "bytes 0-499/1234" gives first 0, last 499, length 1234. A missing field or another unit gives a
// default ContentRange. When the start is readable but the rest contradicts it, the start is kept
// and last and length are -1, as for "bytes 0-499/499", whose whole would need at least 500 bytes.
HTTPURLResponse::ContentRange HTTPURLResponse::contentRange() const {
    const std::string field = valueForHTTPHeaderField("Content-Range").value_or("");
    constexpr std::string_view kUnit = "bytes ";
    if (!field.starts_with(kUnit)) return {};
    const char* at = field.data() + kUnit.size();
    const char* end = field.data() + field.size();
    // A number ending at `stop`, or -1 (and `at` left where it was).
    const auto number = [&](char stop) -> int64_t {
        int64_t value = -1;
        const auto [next, ec] = std::from_chars(at, end, value);
        // Overflow, a missing stop character and a negative number all fail here, before at moves.
        if (ec != std::errc() || next == end || *next != stop || value < 0) return -1;
        at = next + 1;
        return value;
    };
    ContentRange range;
    if (at != end && *at == '*') {
        at += 1;
        if (at == end || *at != '/') return {};
        ++at;
    } else {
        range.first = number('-');
        if (range.first < 0) return {};
        range.last = number('/');
        // Also catches an unreadable last byte, since the -1 from number is below any accepted
        // first.
        if (range.last < range.first) return {range.first, -1, -1};
    }
    int64_t length = -1;
    const auto [next, ec] = std::from_chars(at, end, length);
    // The digits must run to the end of the field. A "*" for the whole does not parse and leaves
    // length at its default.
    if (ec == std::errc() && next == end && length >= 0) range.length = length;
    // A whole that ends at or before the part's last byte cannot hold the part: the range is as invalid as one
    // that ends before it starts.
    if (range.last >= 0 && range.length >= 0 && range.length <= range.last) return {range.first, -1, -1};
    return range;
}

// A usable name in Content-Disposition wins; otherwise the name comes from the URL.
std::string HTTPURLResponse::suggestedFilename() const {
    if (auto disposition = _headers.value("Content-Disposition")) {
        std::string_view d = *disposition;
        // The search runs on a lowercased copy, but the position is used in the original so that
        // the name keeps its case.
        size_t at = asciiLowercase(std::string(d)).find("filename=");
        if (at != std::string::npos) {
            // 9 is the length of "filename=". With no later semicolon, find returns npos and
            // substr clamps the huge count to the end of the field.
            auto name = safeFileName(unquote(trimWhitespaceAndNewlines(d.substr(at + 9, d.find(';', at) - (at + 9)))));
            if (name) return *name;
        }
    }
    return URLResponse::suggestedFilename();
}

std::string HTTPURLResponse::localizedStringForStatusCode(int code) {
    // Built once on first use and deliberately never destroyed, so it stays valid for calls made
    // during process exit.
    static const auto& texts = *new const std::map<int, std::string>{
        {100, "continue"}, {101, "switching protocols"}, {200, "no error"}, {201, "created"},
        {202, "accepted"}, {203, "non-authoritative information"}, {204, "no content"},
        {205, "reset content"}, {206, "partial content"}, {300, "multiple choices"},
        {301, "moved permanently"}, {302, "found"}, {303, "see other"}, {304, "not modified"},
        {305, "needs proxy"}, {307, "temporarily redirected"}, {308, "permanently redirected"},
        {400, "bad request"}, {401, "unauthorized"}, {402, "payment required"}, {403, "forbidden"},
        {404, "not found"}, {405, "method not allowed"}, {406, "unacceptable"},
        {407, "proxy authentication required"}, {408, "request timed out"}, {409, "conflict"},
        {410, "no longer exists"}, {411, "length required"}, {412, "precondition failed"},
        {413, "request too large"}, {414, "requested URL too long"}, {415, "unsupported media type"},
        {416, "requested range not satisfiable"}, {417, "expectation failed"}, {429, "too many requests"},
        {500, "internal server error"}, {501, "unimplemented"}, {502, "bad gateway"},
        {503, "service unavailable"}, {504, "gateway timed out"}, {505, "unsupported version"}};
    // Exact codes come first; the ranges below serve the rest, so 404 gives "not found" but 418
    // gives "client error".
    if (auto it = texts.find(code); it != texts.end()) return it->second;
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    return "server error";
}

std::string HTTPURLResponse::description() const {
    return "<" + className() + ": " + url().absoluteString() + " { Status Code: " + std::to_string(_status) + " }>";
}

}  // namespace base
