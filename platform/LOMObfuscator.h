// Converts a kit's configuration dictionary to and from the "ObfuscatedKitInfo" form: base64 of an archived
// (binary property list) dictionary. Pure functions; any thread.
#pragma once

#include <string>

#include "base/value/Value.h"

class LOMObfuscator {
public:
    [[nodiscard]] static std::string obfuscatedDataFromDictionary(const base::Value& dictionary);
    // Raises "InvalidObfuscatedData" for empty input ("Attempting to deobfuscate nil or empty data.") and for
    // text that is not base64 of an archived dictionary ("Improperly obfuscated data.").
    [[nodiscard]] static base::Value dictionaryWithObfuscatedData(std::string_view data);
};
