// Reads and writes XML and binary property lists as Values.
// Any thread; stateless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/Error.h"
#include "base/value/Value.h"

namespace base {

enum class PropertyListFormat { XML = 100, Binary = 200 };

class PropertyListSerialization {
public:
    // Nesting deeper than this is refused when reading and writing.
    static constexpr int MaximumDepth = 512;

    // Reads an XML or binary property list, whichever the bytes are; the format read goes to *format
    // when given. Integers read as signed 64-bit (another writer's unsigned value above INT64_MAX reads
    // negative). Strings or keys holding U+0000 are refused. On failure: a null Value and an error in
    // SerializationErrorDomain (SerializationReadCorruptError).
    [[nodiscard]] static Value propertyListWithData(std::span<const std::uint8_t> data, PropertyListFormat* format = nullptr,
                                                    Error* error = nullptr);
    [[nodiscard]] static Value propertyListWithData(std::string_view data, PropertyListFormat* format = nullptr,
                                                    Error* error = nullptr);

    // Values keep dictionaries sorted by key. This gives the keys of the top-level dictionary in the
    // order the data writes them, each once; empty when the data is no property list or its top is no
    // dictionary.
    [[nodiscard]] static std::vector<std::string> topLevelKeysInWrittenOrder(std::string_view data);

    // Writes the value in the given format. XML dates keep whole seconds (earlier ones round down),
    // binary dates keep microseconds (those outside 1932-12-13 to 2069-01-19 their full value). Refused with
    // empty data and a SerializationWriteInvalidError: null, objects, integers above INT64_MAX, dates that
    // are not finite, in XML dates outside 1932-12-13 to 2069-01-19 (what XML dates here hold: 32-bit seconds
    // from 2001), strings that are not UTF-8, keys that are not UTF-8.
    [[nodiscard]] static Data dataWithPropertyList(const Value& value, PropertyListFormat format, Error* error = nullptr);

    // Whether dataWithPropertyList would accept the value in that format; the reason goes to *error when it
    // would not.
    [[nodiscard]] static bool propertyListIsValid(const Value& value, Error* error = nullptr,
                                                  PropertyListFormat format = PropertyListFormat::Binary);
};

}  // namespace base
