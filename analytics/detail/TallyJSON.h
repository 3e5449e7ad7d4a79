// Checks and repairs shared by the reply parsers, the wire format and the files. Pure functions, any thread.
#pragma once

#include <string>

#include "base/text/Utf16.h"
#include "base/value/Value.h"

namespace tally::detail {

// A number (of any kind) whose integer value is at least 1: how every identifier of a reply is checked.
[[nodiscard]] inline bool isIdentifier(const base::Value& value) {
    return value.isNumber() && value.integerValue() >= 1;
}

// The text with malformed UTF-8 bytes replaced by U+FFFD, so JSON and property lists accept it.
[[nodiscard]] inline std::string wellFormedUtf8(const std::string& text) {
    std::string repaired = base::toUtf8(base::toUtf16(text));
    return repaired == text ? text : repaired;
}

}  // namespace tally::detail
