/*
 * Turns resource names into paths below one folder and answers lookups from the property lists
 * kept there. A bundle reads its Info.plist once, during construction, and a string table at its
 * first lookup. The main bundle sits behind mainMutex and is replaced, not altered, when its path
 * changes, so a Ref handed out earlier still shows the old folder.
 */
#include "base/fs/Bundle.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"

namespace base {

namespace {

namespace stdfs = std::filesystem;

std::mutex mainMutex;
Ref<Bundle>* mainInstance = nullptr;  // Guarded by mainMutex; made on first use, kept for the process
// Never destroyed, so the path stays usable while static destructors run.
stdfs::path& mainOverride() {         // Guarded by mainMutex
    static auto& value = *new stdfs::path;
    return value;
}

// Call with mainMutex held. A DARIR_RESOURCES that is set but empty counts as unset.
stdfs::path mainPath() {
    if (!mainOverride().empty()) return mainOverride();
    if (const char* env = std::getenv("DARIR_RESOURCES"); env && *env) return env;
    return DARIR_RESOURCES_DIR;
}

// A missing or unreadable file, or a plist of another kind, gives an empty dictionary, so callers
// can look up keys unchecked.
Value readDictionary(const stdfs::path& file) {
    if (!FileManager::fileExists(file)) return Value(Value::Dictionary());
    std::optional<Data> data = FileManager::readFile(file);
    Value plist = data ? PropertyListSerialization::propertyListWithData(*data) : Value();
    return plist.isDictionary() ? plist : Value(Value::Dictionary());
}

std::string fileName(std::string_view name, std::string_view type) {
    if (!type.empty() && type[0] == '.') type.remove_prefix(1);
    std::string file(name);
    if (!type.empty()) file += "." + std::string(type);
    return file;
}

}  // namespace

// _info reads the member _path, since the parameter is already moved from; _path must stay
// declared before _info.
Bundle::Bundle(Path path) : _path(std::move(path)), _info(readDictionary(_path / "Info.plist")) {}

Ref<Bundle> Bundle::mainBundle() {
    std::lock_guard<std::mutex> guard(mainMutex);
    if (!mainInstance) mainInstance = new Ref<Bundle>(Ref<Bundle>::adopt(new Bundle(mainPath())));
    return *mainInstance;
}

void Bundle::setMainBundlePath(const Path& path) {
    std::lock_guard<std::mutex> guard(mainMutex);
    mainOverride() = path;
    // Before first use there is nothing to replace: mainBundle() then picks up the override
    // itself.
    if (mainInstance) *mainInstance = Ref<Bundle>::adopt(new Bundle(mainPath()));
}

Ref<Bundle> Bundle::bundleWithPath(const Path& path) {
    if (!FileManager::isDirectory(path)) return nullptr;
    return Ref<Bundle>::adopt(new Bundle(path));
}

Bundle::Path Bundle::pathForResource(std::string_view name, std::string_view type) const {
    return pathForResource(name, type, {});
}

Bundle::Path Bundle::pathForResource(std::string_view name, std::string_view type, std::string_view directory) const {
    if (name.empty()) {
        // Without this the candidate below would be the folder itself, which exists.
        if (type.empty()) return {};
        std::vector<Path> all = pathsForResourcesOfType(type, directory);
        return all.empty() ? Path() : all.front();
    }
    Path candidate = _path / Path(directory) / fileName(name, type);
    return FileManager::fileExists(candidate) ? candidate : Path();
}

std::vector<Bundle::Path> Bundle::pathsForResourcesOfType(std::string_view type, std::string_view directory) const {
    if (!type.empty() && type[0] == '.') type.remove_prefix(1);
    const std::string suffix = type.empty() ? std::string() : "." + std::string(type);
    std::vector<Path> out;
    const Path dir = _path / Path(directory);
    for (const std::string& name : FileManager::contentsOfDirectory(dir).value_or(std::vector<std::string>())) {
        // The strict comparison leaves out a file named just ".png" when the type is "png". With
        // no type the suffix is empty and every entry matches, subfolders included.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            out.push_back(dir / name);
        }
    }
    return out;
}

std::string Bundle::bundleIdentifier() const { return _info.stringForKey("CFBundleIdentifier"); }

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value, std::string_view table) const {
    const std::string name = table.empty() ? std::string("Localizable") : std::string(table);
    std::string found;
    {
        // Held across the read, so concurrent callers load a table once. A missing table is kept
        // as an empty dictionary and not looked for again.
        std::lock_guard<std::mutex> guard(_tablesMutex);
        auto it = _tables.find(name);
        if (it == _tables.end()) it = _tables.emplace(name, readDictionary(_path / (name + ".strings"))).first;
        found = it->second.stringForKey(key);
    }
    // An empty text in the table counts as no translation.
    if (!found.empty()) return found;
    return value.empty() ? std::string(key) : std::string(value);
}

std::string Bundle::description() const { return "Bundle <" + _path.string() + ">"; }

}  // namespace base
