// URLs as RFC 3986 references: parsing, resolution against a base, components
// and percent escaping. A value type; any thread.
#pragma once

#include <bitset>
#include <iosfwd>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A set of ASCII bytes that may stand unescaped; bytes >= 0x80 never may.
class URLCharacterSet {
public:
    URLCharacterSet() = default;
    explicit URLCharacterSet(std::string_view chars);
    [[nodiscard]] bool contains(unsigned char c) const { return c < 128 && _bits[c]; }
    URLCharacterSet& add(std::string_view chars);
    URLCharacterSet& remove(std::string_view chars);

    static const URLCharacterSet& unreserved();  // ALPHA DIGIT - . _ ~
    static const URLCharacterSet& userAllowed();
    static const URLCharacterSet& passwordAllowed();
    static const URLCharacterSet& hostAllowed();
    static const URLCharacterSet& pathAllowed();
    static const URLCharacterSet& queryAllowed();
    static const URLCharacterSet& fragmentAllowed();

private:
    std::bitset<128> _bits;
};

// Escapes every byte of the UTF-8 text that is not in `allowed` as %XX.
[[nodiscard]] std::string percentEncode(std::string_view text, const URLCharacterSet& allowed);
// Escapes the bytes that are never legal in a URL (controls, space, non-ASCII,
// " < > \ ^ ` { | }) and, in addition, every character of `additional`.
[[nodiscard]] std::string percentEscape(std::string_view text, std::string_view additional = {});
// Decodes %XX sequences; empty when a '%' is not followed by two hex digits.
[[nodiscard]] std::optional<std::string> percentDecode(std::string_view text);

class URL {
public:
    // An empty URL: isValid() is false and every component is empty.
    URL() = default;

    // Parses an absolute URL or a relative reference; empty for text that is
    // not a valid reference (spaces, non-ASCII, bad escapes, bad port).
    [[nodiscard]] static std::optional<URL> fromString(std::string_view text);
    // Resolves `text` against `base` (RFC 3986 section 5.2).
    [[nodiscard]] static std::optional<URL> fromString(std::string_view text, const URL& base);
    // "file://" + the escaped absolute path; a relative path is taken from
    // the current directory.
    [[nodiscard]] static URL fileURLWithPath(std::string_view path);

    [[nodiscard]] bool isValid() const { return _parsed; }
    // The whole reference after resolution, as text.
    [[nodiscard]] const std::string& absoluteString() const { return _text; }
    [[nodiscard]] bool isAbsolute() const { return _scheme.has_value(); }

    // Components as they stand in the text (still escaped), except where noted.
    [[nodiscard]] std::string scheme() const { return _scheme.value_or(""); }
    [[nodiscard]] const std::optional<std::string>& user() const { return _user; }
    [[nodiscard]] const std::optional<std::string>& password() const { return _password; }
    // Without the brackets of an IPv6 literal.
    [[nodiscard]] std::string host() const { return _host.value_or(""); }
    [[nodiscard]] bool hasAuthority() const { return _host.has_value(); }
    [[nodiscard]] std::optional<int> port() const { return _port; }
    // The port or the scheme's default (80, 443, 21); -1 when unknown.
    [[nodiscard]] int effectivePort() const;
    // Same scheme, host and effective port.
    [[nodiscard]] bool hasSameOrigin(const URL& other) const;
    [[nodiscard]] const std::string& percentEncodedPath() const { return _path; }
    // Decoded; a trailing "/" is dropped unless the path is "/" itself.
    [[nodiscard]] std::string path() const;
    [[nodiscard]] const std::optional<std::string>& query() const { return _query; }
    [[nodiscard]] const std::optional<std::string>& fragment() const { return _fragment; }
    // Path and query as sent in an HTTP request line ("/" for an empty path).
    [[nodiscard]] std::string requestTarget() const;
    // The text without the fragment.
    [[nodiscard]] std::string absoluteStringWithoutFragment() const;

    [[nodiscard]] bool isFileURL() const { return scheme() == "file"; }
    [[nodiscard]] bool isHTTP() const;  // http or https
    [[nodiscard]] std::string lastPathComponent() const;
    [[nodiscard]] std::string pathExtension() const;
    // Appends one escaped segment, adding "/" between; an empty component
    // only makes the path end in "/".
    [[nodiscard]] URL URLByAppendingPathComponent(std::string_view component) const;

    bool operator==(const URL& o) const { return _text == o._text; }
    bool operator!=(const URL& o) const { return _text != o._text; }

private:
    bool parse(std::string_view text);
    void recompose();

    bool _parsed = false;
    std::string _text;
    std::optional<std::string> _scheme;
    std::optional<std::string> _user, _password;
    std::optional<std::string> _host;  // present when the reference has an authority
    std::optional<int> _port;
    std::string _path;
    std::optional<std::string> _query, _fragment;
};

// Prints the absolute string (for test output).
std::ostream& operator<<(std::ostream& out, const URL& url);

}  // namespace base
