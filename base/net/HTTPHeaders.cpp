/*
 * Keeps the fields in one vector and finds them by a linear search that ignores case; the
 * constructor and add() both write through set(), so a name does not appear twice.
 */
#include "base/net/HTTPHeaders.h"

#include <algorithm>
#include "base/text/StringUtils.h"

namespace base {

HTTPHeaders::HTTPHeaders(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) set(name, value);
}

bool HTTPHeaders::namesEqual(std::string_view a, std::string_view b) {
    return equalsIgnoringCase(a, b);
}

bool HTTPHeaders::fitsOnLine(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; a view made from the literal alone
    // would stop before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::optional<std::string> HTTPHeaders::value(std::string_view name) const {
    for (const auto& f : _fields)
        if (namesEqual(f.first, name)) return f.second;
    return std::nullopt;
}

void HTTPHeaders::set(std::string_view name, std::optional<std::string> value) {
    auto it = std::find_if(_fields.begin(), _fields.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (!value) {
        if (it != _fields.end()) _fields.erase(it);
        return;
    }
    if (it != _fields.end())
        it->second = std::move(*value);
    else
        _fields.emplace_back(std::string(name), std::move(*value));
}

void HTTPHeaders::add(std::string_view name, std::string_view value) {
    // Adding "b" to a field that holds "a" stores "a, b".
    auto existing = this->value(name);
    set(name, existing ? *existing + ", " + std::string(value) : std::string(value));
}

}  // namespace base
