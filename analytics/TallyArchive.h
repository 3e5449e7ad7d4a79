// The on-disk form of the analytics files: a binary property list {"$archiver": "TallyArchive",
// "$version": 1, "$top": root}, where values a property list cannot hold are tagged dictionaries.
// Any thread; stateless.
#pragma once

#include <filesystem>
#include <optional>

#include "base/value/Value.h"

class TallyArchive {
public:
    // Writes root atomically, replacing the file; false when it cannot be encoded or written.
    static bool writeRootObject(const base::Value& root, const std::filesystem::path& path);
    // The root of a file written by writeRootObject; empty when the file is missing or not one.
    [[nodiscard]] static std::optional<base::Value> readRootObject(const std::filesystem::path& path);
    // The bytes of such a file, and the root they hold: empty when root cannot be encoded, or the bytes are
    // not one.
    [[nodiscard]] static base::Data dataWithRootObject(const base::Value& root);
    [[nodiscard]] static std::optional<base::Value> rootObjectWithData(const base::Data& bytes);

    // Tagging: null {"$class": "null"}; dates {"$class": "date", "time": seconds since 1970}; 32-bit
    // reals {"$class": "float", "value": real}; integers above INT64_MAX {"$class": "unsigned", "value":
    // decimal text}; in-process objects become their description; a dictionary with its own "$class"
    // key is wrapped as {"$class": "dictionary", "entries": it}. Malformed UTF-8 in texts and keys is
    // written as U+FFFD.
    [[nodiscard]] static base::Value encode(const base::Value& value);
    [[nodiscard]] static base::Value decode(const base::Value& value);
};
