/*
 * Parses, resolves, escapes and rebuilds URLs. parse() checks every byte and splits the text into
 * its parts, which stay percent-encoded as written but for the lowercased scheme; path() and the
 * two methods on top of it decode. fromString() keeps the caller's text as it came, while
 * resolving against a base or appending a component changes the parts and then needs recompose()
 * to bring the text in line. Optionals keep an absent part apart from an empty one, so "a?" has an
 * empty query and "a" has none.
 */
#include "base/net/URL.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <vector>

#include "base/text/StringUtils.h"

namespace base {

namespace {

constexpr std::string_view kAlnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kSubDelims = "!$&'()*+,;=";

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
// Expects a digit that isHex() accepted; 'f' and 'F' both give 5 + 10 = 15.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

// Every byte a reference may hold unescaped, '%' included (escapes are checked apart).
const URLCharacterSet& referenceChars() {
    static const URLCharacterSet set =
        URLCharacterSet(kAlnum).add("-._~").add(kSubDelims).add(":/?#[]@%");
    return set;
}


// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view in) {
    // For "/a/b/../c" the output grows to "/a/b", then "/../c" shrinks the input to "/c" and cuts
    // "/b" off the output, which ends as "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./")) {
            in.remove_prefix(2);
        } else if (in.starts_with("/./")) {
            // Two of the three characters go, as the second slash begins the next segment.
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // With nothing left to cut, the output stays empty, so ".." can't climb above the
            // root: "/../x" gives "/x".
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // A segment takes its leading slash along, so the search for the next one starts past
            // it.
            size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

}  // namespace

URLCharacterSet::URLCharacterSet(std::string_view chars) { add(chars); }

// Bytes from 128 up are skipped, so no set holds them and percentEncode() escapes every byte of a
// non-ASCII character.
URLCharacterSet& URLCharacterSet::add(std::string_view chars) {
    for (unsigned char c : chars)
        if (c < 128) _bits.set(c);
    return *this;
}

URLCharacterSet& URLCharacterSet::remove(std::string_view chars) {
    for (unsigned char c : chars)
        if (c < 128) _bits.reset(c);
    return *this;
}

const URLCharacterSet& URLCharacterSet::unreserved() {
    static const URLCharacterSet set = URLCharacterSet(kAlnum).add("-._~");
    return set;
}
const URLCharacterSet& URLCharacterSet::userAllowed() {
    static const URLCharacterSet set = URLCharacterSet(unreserved()).add(kSubDelims);
    return set;
}
const URLCharacterSet& URLCharacterSet::passwordAllowed() { return userAllowed(); }
const URLCharacterSet& URLCharacterSet::hostAllowed() {
    static const URLCharacterSet set = URLCharacterSet(unreserved()).add(kSubDelims).add(":[]");
    return set;
}
const URLCharacterSet& URLCharacterSet::pathAllowed() {
    static const URLCharacterSet set = URLCharacterSet(unreserved()).add(kSubDelims).add(":@/");
    return set;
}
const URLCharacterSet& URLCharacterSet::queryAllowed() {
    static const URLCharacterSet set = URLCharacterSet(unreserved()).add(kSubDelims).add(":@/?");
    return set;
}
const URLCharacterSet& URLCharacterSet::fragmentAllowed() { return queryAllowed(); }

// Works byte by byte: a space (0x20) becomes "%20". A '%' stays only if the set allows it, and the
// component sets above don't, so text that is already escaped would be escaped twice, "%20" to
// "%2520".
std::string percentEncode(std::string_view text, const URLCharacterSet& allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (allowed.contains(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// Keeps '%', and with it existing escapes, unless additional names it. It suits whole references,
// percentEncode() single raw parts.
std::string percentEscape(std::string_view text, std::string_view additional) {
    URLCharacterSet legal = referenceChars();
    legal.remove(additional);
    return percentEncode(text, legal);
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it.
        if (i + 2 >= text.size()) return std::nullopt;
        if (!isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
        i += 2;
    }
    return out;
}

std::optional<URL> URL::fromString(std::string_view text) {
    URL url;
    if (!url.parse(text)) return std::nullopt;
    // Kept as written, so an "HTTP:" scheme stays in capitals here though the parsed one is lower
    // case.
    url._text = std::string(text);
    return url;
}

std::optional<URL> URL::fromString(std::string_view text, const URL& base) {
    URL ref;
    if (!ref.parse(text)) return std::nullopt;
    // RFC 3986 section 5.2.2, the non-strict form: a reference in the base's own scheme without an
    // authority ("http:g" against an http base) is relative, as older pages and servers write it. One with
    // an authority resolves to itself either way.
    const bool inBaseScheme = ref._scheme == base._scheme && !ref._host;
    // Without a usable base, or with a different scheme of its own, the reference stands as
    // written; it may then still be relative.
    if (!base.isValid() || !base.isAbsolute() || (ref.isAbsolute() && !inBaseScheme)) {
        ref._text = std::string(text);
        return ref;
    }
    URL target;
    target._parsed = true;
    target._scheme = base._scheme;
    // An authority in the reference replaces the base's user, password, host and port as a whole.
    if (ref._host) {
        target._user = ref._user;
        target._password = ref._password;
        target._host = ref._host;
        target._port = ref._port;
        target._path = removeDotSegments(ref._path);
        target._query = ref._query;
    } else {
        target._user = base._user;
        target._password = base._password;
        target._host = base._host;
        target._port = base._port;
        // An empty path keeps the base's path, and its query too unless the reference brings one:
        // "#top" against "/a?q" gives "/a?q#top" on the same host.
        if (ref._path.empty()) {
            target._path = base._path;
            target._query = ref._query ? ref._query : base._query;
        } else {
            if (ref._path[0] == '/') {
                target._path = removeDotSegments(ref._path);
            } else {
                std::string merged;
                if (base._host && base._path.empty()) {
                    merged = "/" + ref._path;
                } else {
                    // The base's last segment is dropped: "/x/y" with "g" merges to "/x/g".
                    auto slash = base._path.rfind('/');
                    merged = (slash == std::string::npos ? std::string() : base._path.substr(0, slash + 1)) + ref._path;
                }
                target._path = removeDotSegments(merged);
            }
            target._query = ref._query;
        }
    }
    // The base's fragment is not inherited, not even by an empty reference.
    target._fragment = ref._fragment;
    target.recompose();
    return target;
}

URL URL::fileURLWithPath(std::string_view path) {
    std::filesystem::path p(path);
    if (p.is_relative()) p = std::filesystem::current_path() / p;
    // Escapes '?', '#' and '%' in file names, which would otherwise start a query or fragment or
    // read as an escape.
    std::string escaped = percentEncode(p.string(), URLCharacterSet::pathAllowed());
    return *fromString("file://" + escaped);
}

// On failure some parts may already be filled, so fromString() drops the object.
bool URL::parse(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!referenceChars().contains(c)) return false;
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return false;
    }
    std::string_view rest = text;
    // scheme ":" — a colon before any of "/?#" whose prefix is a valid scheme.
    size_t colon = rest.find(':');
    size_t delim = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && colon > 0 && (delim == std::string_view::npos || colon < delim)) {
        std::string_view s = rest.substr(0, colon);
        bool ok = std::isalpha(static_cast<unsigned char>(s[0])) != 0;
        for (char ch : s)
            ok = ok && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-' || ch == '.');
        // Refused outright: "1a:b" isn't taken as a relative path either.
        if (!ok) return false;
        _scheme = asciiLowercase(s);
        rest.remove_prefix(colon + 1);
    }
    // The fragment goes first, then the query, as a fragment may hold '?' and both may hold '/';
    // another order would cut in the wrong place.
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        _fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        _query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        // The last '@' ends the user info, so an earlier one belongs to the user or password; the
        // first ':' then parts those two.
        size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            size_t c = userinfo.find(':');
            _user = std::string(userinfo.substr(0, c));
            if (c != std::string_view::npos) _password = std::string(userinfo.substr(c + 1));
        }
        std::string_view hostPart = authority;
        std::string_view portPart;
        bool hasPort = false;
        if (authority.starts_with("[")) {
            size_t close = authority.find(']');
            if (close == std::string_view::npos) return false;
            // Stored without brackets; recompose() puts them back when it sees a colon in the
            // host.
            hostPart = authority.substr(1, close - 1);
            if (hostPart.find('[') != std::string_view::npos) return false;
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return false;
                hasPort = true;
                portPart = after.substr(1);
            }
        } else {
            size_t c = authority.rfind(':');
            if (c != std::string_view::npos) {
                hostPart = authority.substr(0, c);
                portPart = authority.substr(c + 1);
                hasPort = true;
            }
            if (hostPart.find_first_of("[]") != std::string_view::npos) return false;
        }
        if (hasPort && !portPart.empty()) {
            // Five digits keep the sum at 99999 at most, so the int can't overflow before the
            // range check. An empty port ("h:") never gets here and counts as none.
            if (portPart.size() > 5) return false;
            int port = 0;
            for (char ch : portPart) {
                if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
                port = port * 10 + (ch - '0');
            }
            if (port > 65535) return false;
            _port = port;
        }
        _host = std::string(hostPart);
    } else if (!_scheme && !rest.empty()) {
        // A relative path's first segment must not hold a colon (it would read as a scheme).
        std::string_view first = rest.substr(0, rest.find('/'));
        if (first.find(':') != std::string_view::npos) return false;
    }
    _path = std::string(rest);
    _parsed = true;
    return true;
}

// Undoes parse(), except for details the parts don't hold: the colon of an empty port is gone.
void URL::recompose() {
    std::string t;
    if (_scheme) t += *_scheme + ":";
    if (_host) {
        t += "//";
        if (_user) {
            t += *_user;
            if (_password) t += ":" + *_password;
            t += "@";
        }
        t += _host->find(':') != std::string::npos ? "[" + *_host + "]" : *_host;
        if (_port) t += ":" + std::to_string(*_port);
    }
    t += _path;
    if (_query) t += "?" + *_query;
    if (_fragment) t += "#" + *_fragment;
    _text = std::move(t);
}

// Explicit and default ports compare equal: "https" without a port matches "https" with 443.
bool URL::hasSameOrigin(const URL& other) const {
    return scheme() == other.scheme() && host() == other.host() && effectivePort() == other.effectivePort();
}

int URL::effectivePort() const {
    if (_port) return *_port;
    std::string s = scheme();
    if (s == "http" || s == "ws") return 80;
    if (s == "https" || s == "wss") return 443;
    if (s == "ftp") return 21;
    return -1;
}

std::string URL::path() const {
    std::string p = percentDecode(_path).value_or(_path);
    // Drops one trailing slash, but the root stays "/": "/a%20b/" gives "/a b".
    if (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string URL::requestTarget() const {
    std::string t = _path.empty() ? "/" : _path;
    if (_query) t += "?" + *_query;
    return t;
}

std::string URL::absoluteStringWithoutFragment() const {
    size_t hash = _text.find('#');
    return hash == std::string::npos ? _text : _text.substr(0, hash);
}

bool URL::isHTTP() const {
    std::string s = scheme();
    return s == "http" || s == "https";
}

std::string URL::lastPathComponent() const {
    std::string p = path();
    if (p == "/") return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".profile" gives none, "a.tar.gz" gives
    // "gz".
    return dot == std::string::npos || dot == 0 ? std::string() : last.substr(dot + 1);
}

URL URL::URLByAppendingPathComponent(std::string_view component) const {
    URL u = *this;
    // Adds a slash only where one is missing. Slashes inside the component stay, while a '%'
    // becomes "%25", so pass it unescaped. The query and fragment are kept.
    if (u._path.empty() || u._path.back() != '/') u._path += "/";
    u._path += percentEncode(component, URLCharacterSet::pathAllowed());
    u.recompose();
    return u;
}

std::ostream& operator<<(std::ostream& out, const URL& url) { return out << url.absoluteString(); }

}  // namespace base
