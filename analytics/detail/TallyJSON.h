// Checks and repairs shared by the reply parsers, the wire format and the files. Pure functions, any thread.
#pragma once

#include <string>
#include <vector>

#include "base/text/Log.h"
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

// Levels of arrays and dictionaries one property value may nest. A record adds its own few levels on the
// wire and in the files, and both refuse a whole batch or file nested beyond 512.
inline constexpr int MaximumPropertyDepth = 100;

// Whether value holds containers nested more than levels deep (the value itself counts as one).
[[nodiscard]] inline bool nestsDeeperThan(const base::Value& value, int levels) {
    if (!value.isArray() && !value.isDictionary()) return false;
    if (levels <= 0) return true;
    if (value.isArray()) {
        for (const auto& item : value.asArray()) {
            if (nestsDeeperThan(item, levels - 1)) return true;
        }
    } else {
        for (const auto& [key, item] : value.asDictionary()) {
            if (nestsDeeperThan(item, levels - 1)) return true;
        }
    }
    return false;
}

// Leaves out of a record's properties each value nested too deep to be sent or kept, with a logged error,
// so that it costs neither the other records of its batch nor the file that holds the queue.
// The items of an array (the names of "$unset") likewise.
inline void removeTooDeepProperties(base::Value& properties) {
    if (properties.isArray()) {
        base::Value::Array kept;
        for (const auto& item : properties.asArray()) {
            if (nestsDeeperThan(item, MaximumPropertyDepth)) {
                base::checkedLog("Tally: an item nests deeper than %d levels and is left out", MaximumPropertyDepth);
            } else {
                kept.push_back(item);
            }
        }
        if (kept.size() != properties.size()) properties = base::Value(std::move(kept));
        return;
    }
    if (!properties.isDictionary()) return;
    std::vector<std::string> tooDeep;
    for (const auto& [key, item] : properties.asDictionary()) {
        if (nestsDeeperThan(item, MaximumPropertyDepth)) tooDeep.push_back(key);
    }
    for (const std::string& key : tooDeep) {
        base::checkedLog("Tally: property \"%s\" nests deeper than %d levels and is left out", key.c_str(),
                         MaximumPropertyDepth);
        properties.remove(key);
    }
}

}  // namespace tally::detail
