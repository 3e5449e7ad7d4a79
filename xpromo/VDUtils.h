// The library's small shared pieces: JSON in and out, its resource bundle, query escaping and
// appending, and images looked up in the game first and in the library's bundle after.
// Pure functions apart from the bundle, which is found once per process; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/core/Ref.h"
#include "base/value/Value.h"

namespace base {
class Bundle;
}
namespace host {
class Picture;
}

// Query pairs in the order they are appended.
using VDQueryParams = std::vector<std::pair<std::string, std::string>>;

class VDUtils {
public:
    // The text parsed as JSON, a bare string or number at the top level allowed; null when it does not
    // parse (a JSON null reads as null too: callers test for the kind they expect).
    [[nodiscard]] static base::Value vd_deserializeMessageJSON(std::string_view text);
    // Compact JSON text; nullopt when the value cannot be written (an object, a NaN).
    [[nodiscard]] static std::optional<std::string> vd_serializeMessageJSON(const base::Value& value);

    // "VilkoSproutKit.bundle" in the main bundle's resource folder, looked up on the first call and
    // kept; null when the folder is missing.
    [[nodiscard]] static base::Ref<base::Bundle> frameworkBundle();
    // Tests point the library at a bundle of their own (null: look it up again on the next call).
    static void setFrameworkBundleForTesting(base::Ref<base::Bundle> bundle);
};

// The text percent-escaped for a query key or value: whatever a URL never holds, and also
// ! * ' " ( ) ; : @ & = + $ , / ? % # [ ] and the space.
[[nodiscard]] std::string vd_escapeQueryParameter(std::string_view text);

// The address with the pairs appended to its query, escaped, "&"-separated. An address without a
// query gets "?" even when there are no pairs. A fragment stays at the end, after the query.
[[nodiscard]] std::string vd_URLByAddingQueryParams(std::string_view address, const VDQueryParams& params);

// The game's own image of that name when it has one, else the library's: "<name>" with its own
// extension, else "<name>.png"; null when neither exists. "@2x" files are twice as dense.
[[nodiscard]] base::Ref<host::Picture> bundleImageNamed(std::string_view name);
