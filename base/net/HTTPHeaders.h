// HTTP header fields with case-insensitive names, kept in the order first set.
// A value type; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

class HTTPHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<Field> fields);

    // The value of the field named `name` in any case, or empty.
    [[nodiscard]] std::optional<std::string> value(std::string_view name) const;
    [[nodiscard]] bool contains(std::string_view name) const { return value(name).has_value(); }
    // Replaces the field (keeping its position and first spelling); an empty
    // optional removes it.
    void set(std::string_view name, std::optional<std::string> value);
    // Appends to an existing field with ", ", or adds it.
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name) { set(name, std::nullopt); }

    [[nodiscard]] const std::vector<Field>& fields() const { return _fields; }
    [[nodiscard]] bool empty() const { return _fields.empty(); }
    [[nodiscard]] size_t size() const { return _fields.size(); }

    static bool namesEqual(std::string_view a, std::string_view b);
    // Whether the text can go into a field's line: a line break would let what follows it add fields of its own
    // or end the head early, and a NUL would cut it short.
    static bool fitsOnLine(std::string_view text);

private:
    std::vector<Field> _fields;
};

}  // namespace base
