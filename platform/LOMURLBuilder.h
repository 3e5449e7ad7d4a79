// Assembles a request URL from a base, path components and query values. One thread; a value the caller owns.
#pragma once

#include <optional>
#include <string>

#include "base/net/URL.h"
#include "base/value/Value.h"

class LOMURLBuilder {
public:
    [[nodiscard]] static LOMURLBuilder URLWithBase(const std::string& base);

    void appendComponent(const std::string& component);
    void escapeAndAppendComponent(const std::string& component);
    // Nothing for a null value; "?" before the first query value, "&" after; the key as is, the value
    // escaped (numbers as decimal text).
    void appendValue(const base::Value& value, const std::string& queryParam);

    // Percent-escapes every byte outside the unreserved set of RFC 3986.
    [[nodiscard]] static std::string escapeString(const std::string& text);
    // Null when the text is no URL.
    [[nodiscard]] std::optional<base::URL> URL() const;
    [[nodiscard]] const std::string& URLString() const { return _URLString; }

private:
    std::string _URLString;
    unsigned _queryParams = 0;
};
