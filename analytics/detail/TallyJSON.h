// Checks shared by the parsers of decide-reply objects. Pure functions, any thread.
#pragma once

#include "base/value/Value.h"

namespace tally::detail {

// A number (of any kind) whose integer value is at least 1: how every identifier of a reply is checked.
[[nodiscard]] inline bool isIdentifier(const base::Value& value) {
    return value.isNumber() && value.integerValue() >= 1;
}

}  // namespace tally::detail
