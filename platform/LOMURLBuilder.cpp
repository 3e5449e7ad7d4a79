/*
 * Builds a URL as one growing string, in call order, and parses it only when URL() is called. The
 * first query value adds the "?", so path pieces have to be appended before it.
 */
#include "platform/LOMURLBuilder.h"

#include <cctype>
#include <cstdio>

LOMURLBuilder LOMURLBuilder::URLWithBase(const std::string& base) {
    LOMURLBuilder builder;
    builder._URLString = base;
    return builder;
}

void LOMURLBuilder::appendComponent(const std::string& component) { _URLString += component; }

void LOMURLBuilder::escapeAndAppendComponent(const std::string& component) { _URLString += escapeString(component); }

void LOMURLBuilder::appendValue(const base::Value& value, const std::string& queryParam) {
    if (value.isNull()) return;
    _URLString += _queryParams++ == 0 ? "?" : "&";
    _URLString += queryParam + "=" + escapeString(value.stringValue());
}

std::string LOMURLBuilder::escapeString(const std::string& text) {
    std::string out;
    // Bytes are taken as unsigned because std::isalnum does not accept negative values.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Room for "%", two hex digits and the terminator: a space becomes "%20", and a
            // two-byte UTF-8 character such as "é" becomes "%C3%A9".
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::optional<base::URL> LOMURLBuilder::URL() const {
    auto url = base::URL::fromString(_URLString);
    if (!url || url->absoluteString().empty()) return std::nullopt;
    return url;
}
