// Reads and writes JSON text as Values.
// Any thread; stateless.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/value/Error.h"
#include "base/value/Value.h"

namespace base {

class JSONSerialization {
public:
    enum ReadingOptions : unsigned {
        ReadingMutableContainers = 1 << 0,  // accepted; every Value is mutable anyway
        ReadingMutableLeaves = 1 << 1,      // accepted; likewise
        ReadingFragmentsAllowed = 1 << 2,   // a top level that is neither an object nor an array
    };
    enum WritingOptions : unsigned {
        WritingPrettyPrinted = 1 << 0,      // two-space indentation, one entry a line
        WritingSortedKeys = 1 << 1,         // accepted; keys are always in byte order
        WritingFragmentsAllowed = 1 << 2,   // a top level that is neither a dictionary nor an array
    };

    // Nesting deeper than this is refused when reading and writing: 512 containers, whatever they hold.
    static constexpr int MaximumDepth = 512;
    // Longer text is refused before it is parsed: its values would take some twenty times its size.
    static constexpr size_t MaximumLength = 32u << 20;

    // Parses UTF-8 JSON (a leading byte-order mark is skipped). Integral numbers become integers
    // (unsigned above INT64_MAX), other numbers reals, true/false booleans, null null. The top level
    // must be an object or an array unless fragments are allowed. On failure: a null Value and an
    // error in SerializationErrorDomain (SerializationReadCorruptError) saying where it failed.
    [[nodiscard]] static Value JSONObjectWithData(std::string_view json, unsigned options = 0, Error* error = nullptr);
    [[nodiscard]] static Value JSONObjectWithData(std::span<const std::uint8_t> json, unsigned options = 0,
                                                  Error* error = nullptr);

    // Writes compact JSON (or pretty with WritingPrettyPrinted). Reals print in their shortest
    // round-trip form and keep a decimal point; 32-bit floats print their shortest float form.
    // Refused with "" and a SerializationWriteInvalidError: data, dates, objects, NaN and infinities,
    // strings that are not UTF-8, a top level that is not a dictionary or array (unless allowed).
    [[nodiscard]] static std::string dataWithJSONObject(const Value& value, unsigned options = 0, Error* error = nullptr);

    // Whether dataWithJSONObject would accept the value with no options.
    [[nodiscard]] static bool isValidJSONObject(const Value& value);
};

}  // namespace base
