// A folder of resources with an Info.plist: the main bundle is the project's resource directory
// ($DARIR_RESOURCES, else the repository's resources/ folder). Any thread; immutable after creation.
// Bundles are shared objects; the main bundle lives for the process.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

namespace base {

class Bundle : public Object {
public:
    using Path = std::filesystem::path;

    [[nodiscard]] static Ref<Bundle> mainBundle();
    // Points the main bundle elsewhere (tests); an empty path goes back to the environment's choice.
    static void setMainBundlePath(const Path& path);
    // A bundle over any directory; null when it is not a directory.
    [[nodiscard]] static Ref<Bundle> bundleWithPath(const Path& path);

    [[nodiscard]] const Path& bundlePath() const noexcept { return _path; }
    [[nodiscard]] const Path& resourcePath() const noexcept { return _path; }

    // The path of an existing file "<name>.<type>" (just "<name>" when type is empty; a type may start
    // with "."), in the bundle or in a subdirectory of it; an empty path when there is none. An empty
    // name with a type finds the first file of that type, in name order.
    [[nodiscard]] Path pathForResource(std::string_view name, std::string_view type) const;
    [[nodiscard]] Path pathForResource(std::string_view name, std::string_view type, std::string_view directory) const;
    // Every file of that type in the bundle (or subdirectory), in name order.
    [[nodiscard]] std::vector<Path> pathsForResourcesOfType(std::string_view type, std::string_view directory = {}) const;

    // The dictionary of Info.plist; empty when the file is missing or unreadable.
    [[nodiscard]] const Value& infoDictionary() const noexcept { return _info; }
    [[nodiscard]] const Value& objectForInfoDictionaryKey(std::string_view key) const noexcept { return _info[key]; }
    // "CFBundleIdentifier" of the info dictionary, or "" when it has none.
    [[nodiscard]] std::string bundleIdentifier() const;

    // The text for key in the string table "<table>.strings" (a property-list dictionary; "Localizable"
    // when table is empty); else value, or key when value is empty too.
    [[nodiscard]] std::string localizedStringForKey(std::string_view key, std::string_view value,
                                                    std::string_view table) const;

    [[nodiscard]] std::string description() const override;

private:
    explicit Bundle(Path path);

    const Path _path;
    Value _info;
    // String tables read so far, by name. Guarded by _tablesMutex.
    mutable std::mutex _tablesMutex;
    mutable Value::Dictionary _tables;
};

}  // namespace base
