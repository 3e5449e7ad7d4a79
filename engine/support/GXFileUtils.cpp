/*
 * Turns a resource name into the full path of the variant that comes first for the running device.
 * A name goes through the filename lookup, then each search path is tried with each resolution key
 * in order, the key supplying a suffix or a directory according to the search mode; the first file
 * found wins and is cached. removeSuffixFromFile goes the other way, from a variant to its plain
 * name. One mutex guards the settings and caches; methods ending in Locked, and lookedUpName,
 * expect it to be held.
 */
#include "engine/support/GXFileUtils.h"

#include <utility>

#include "base/fs/FileManager.h"
#include "base/text/Format.h"
#include "engine/director/GXConfiguration.h"
#include "engine/support/GXPath.h"
#include "engine/support/GXPropertyList.h"

namespace {

// Ties each dictionary key to the resolution reported for it. A key that is not listed here reads
// as kGXResolutionUnknown, the same answer the default key gives.
constexpr std::pair<const char*, gxResourceResolution> kKeyResolutions[] = {
    {kGXFileUtilsDefault, kGXResolutionUnknown},
    {kGXFileUtilsiPhone, kGXResolutioniPhone},
    {kGXFileUtilsiPhoneHD, kGXResolutioniPhoneRetinaDisplay},
    {kGXFileUtilsiPhone5, kGXResolutioniPhone5},
    {kGXFileUtilsiPhone5HD, kGXResolutioniPhone5RetinaDisplay},
    {kGXFileUtilsiPad, kGXResolutioniPad},
    {kGXFileUtilsiPadHD, kGXResolutioniPadRetinaDisplay},
};

gxResourceResolution resolutionOfKey(std::string_view key) {
    for (const auto& [name, resolution] : kKeyResolutions) {
        if (key == name) return resolution;
    }
    return kGXResolutionUnknown;
}

std::string valueFor(const GXFileUtils::StringMap& map, std::string_view key) {
    auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

// A file name split into the stem and the extension a device suffix goes in front of; a compressed
// file keeps its inner extension: "t.pvr.gxz" is ("t", "pvr.gxz").
std::pair<std::string, std::string> splitStem(std::string_view component) {
    std::string extension = gxPathExtension(component);
    std::string stem = gxDeletingPathExtension(component);
    if (extension == "gxz" || extension == "gz") {
        const std::string inner = gxPathExtension(stem);
        if (!inner.empty()) {
            extension = inner + "." + extension;
            stem = gxDeletingPathExtension(stem);
        }
    }
    return {stem, extension};
}

// A suffix marks a variant only at the end of the stem: "x-hdr.png" is not an "-hd" file.
bool stemCarries(std::string_view stem, std::string_view suffix) {
    // The length check comes first because the subtraction would wrap for a stem shorter than the
    // suffix. An empty suffix matches every stem.
    return stem.size() >= suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix;
}

}  // namespace

GXFileUtils* GXFileUtils::sharedFileUtils() {
    // The reference is allocated and never deleted, so the object stays usable while other statics
    // are destroyed at exit.
    static const auto& shared = *new base::Ref<GXFileUtils>(base::make<GXFileUtils>());
    return shared.get();
}

GXFileUtils::GXFileUtils()
    : _directoriesDict{{kGXFileUtilsiPad, "resources-ipad"},
                       {kGXFileUtilsiPadHD, "resources-ipadhd"},
                       {kGXFileUtilsiPhone, "resources-iphone"},
                       {kGXFileUtilsiPhoneHD, "resources-iphonehd"},
                       {kGXFileUtilsiPhone5, "resources-iphone5"},
                       {kGXFileUtilsiPhone5HD, "resources-iphone5hd"},
                       {kGXFileUtilsDefault, ""}},
      _suffixesDict{{kGXFileUtilsiPad, "-ipad"},
                    {kGXFileUtilsiPadHD, "-ipadhd"},
                    {kGXFileUtilsiPhone, ""},
                    {kGXFileUtilsiPhoneHD, "-hd"},
                    {kGXFileUtilsiPhone5, "-iphone5"},
                    {kGXFileUtilsiPhone5HD, "-iphone5hd"},
                    {kGXFileUtilsDefault, ""}} {
    // The Locked form runs without the mutex here, as no other thread can hold this object yet.
    buildSearchResolutionsOrderLocked();
}

void GXFileUtils::buildSearchResolutionsOrder() {
    std::lock_guard guard(_mutex);
    buildSearchResolutionsOrderLocked();
}

void GXFileUtils::buildSearchResolutionsOrderLocked() {
    // The order decides which variant wins, as the search stops at the first hit: keys go from the
    // device's own down to more general ones. Rebuilding discards an order given to
    // setSearchResolutionsOrder.
    std::vector<std::string>& order = _searchResolutionsOrder;
    order.clear();
    switch (GXConfiguration::sharedConfiguration()->runningDevice()) {
        case kGXDevicePhone:
            order = {kGXFileUtilsiPhone};
            break;
        case kGXDevicePhoneRetina:
            order = {kGXFileUtilsiPhoneHD, kGXFileUtilsiPhone};
            break;
        case kGXDeviceTallPhone:
            order = {kGXFileUtilsiPhone5, kGXFileUtilsiPhone};
            break;
        case kGXDeviceTallPhoneRetina:
            order = {kGXFileUtilsiPhone5HD, kGXFileUtilsiPhoneHD, kGXFileUtilsiPhone5, kGXFileUtilsiPhone};
            break;
        case kGXDeviceTablet:
            order = {kGXFileUtilsiPad};
            // Phone variants come after the tablet's own, so within a search path they only fill
            // gaps: kGXFileUtilsiPad, then kGXFileUtilsiPhone5HD, kGXFileUtilsiPhoneHD and the
            // default.
            if (_enableiPhoneResourcesOniPad) order.insert(order.end(), {kGXFileUtilsiPhone5HD, kGXFileUtilsiPhoneHD});
            break;
        case kGXDeviceTabletRetina:
            order = {kGXFileUtilsiPadHD, kGXFileUtilsiPad};
            if (_enableiPhoneResourcesOniPad) order.insert(order.end(), {kGXFileUtilsiPhone5HD, kGXFileUtilsiPhoneHD});
            break;
        default:
            break;
    }
    // Goes last for every device, so one the switch does not list still searches with this key
    // alone.
    order.emplace_back(kGXFileUtilsDefault);
}

std::string GXFileUtils::lookedUpName(std::string_view filename) const {
    auto it = _filenameLookup.find(filename);
    return it == _filenameLookup.end() ? std::string(filename) : it->second;
}

std::string GXFileUtils::fullPathForFilename(std::string_view filename, gxResourceResolution* resolutionType) {
    // Set before any return, so a miss or an absolute path reports unknown instead of leaving the
    // caller's variable untouched.
    if (resolutionType) *resolutionType = kGXResolutionUnknown;
    if (filename.empty()) return "";
    // An absolute path comes back as given, without a check that the file exists.
    if (gxIsAbsolutePath(filename)) return std::string(filename);

    std::lock_guard guard(_mutex);
    // Keyed by the name asked for, before the lookup, so a hit skips both the lookup and the file
    // checks. Only finds are stored; a missing name is searched again at each call.
    if (auto hit = _fullPathCache.find(filename); hit != _fullPathCache.end()) {
        if (resolutionType) *resolutionType = hit->second.resolutionType;
        return hit->second.fullpath;
    }
    const std::string name = lookedUpName(filename);
    // Search paths are the outer loop, so place outranks resolution: with paths "a" and "b" on a
    // retina phone, the kGXFileUtilsiPhone variant in "a" is taken before the kGXFileUtilsiPhoneHD
    // one in "b".
    for (const std::string& searchPath : _searchPath) {
        for (const std::string& key : _searchResolutionsOrder) {
            std::string found;
            gxResourceResolution resolution;
            if (_searchMode == kGXFileUtilsSearchSuffixMode) {
                const std::string suffix = valueFor(_suffixesDict, key);
                // For a relative search path this reaches bundle(), which locks the mutex this
                // method already holds, so the mutex must let one thread lock it again.
                found = getPathForFilename(gxAppendingPathComponent(searchPath, name), suffix);
                resolution = resolutionTypeForKey(suffix, _suffixesDict);
            } else {
                const std::string directory = valueFor(_directoriesDict, key);
                found = getPathForFilename(name, directory, searchPath);
                resolution = resolutionTypeForKey(directory, _directoriesDict);
            }
            if (!found.empty()) {
                _fullPathCache.insert_or_assign(std::string(filename), CacheValue{found, resolution});
                if (resolutionType) *resolutionType = resolution;
                return found;
            }
        }
    }
    return "";
}

std::string GXFileUtils::fullPathFromRelativePath(std::string_view relativePath, gxResourceResolution* resolutionType) {
    std::string found = fullPathForFilename(relativePath, resolutionType);
    // A miss gives back the path itself, so a non-empty result does not prove that the file is
    // there.
    return found.empty() ? std::string(relativePath) : found;
}

std::string GXFileUtils::fullPathForFilenameIgnoringResolutions(std::string_view filename) {
    if (filename.empty()) return "";
    if (gxIsAbsolutePath(filename)) return std::string(filename);

    std::lock_guard guard(_mutex);
    if (auto hit = _fullPathNoResolutionsCache.find(filename); hit != _fullPathNoResolutionsCache.end()) {
        return hit->second;
    }
    const std::string name = lookedUpName(filename);
    for (const std::string& searchPath : _searchPath) {
        const std::string candidate = gxAppendingPathComponent(searchPath, name);
        std::string found;
        // A relative candidate is never taken from the working directory: only the bundle answers it.
        if (gxIsAbsolutePath(candidate) && base::FileManager::fileExists(candidate)) {
            found = candidate;
        } else {
            found = pathForResource(gxLastPathComponent(candidate), "", gxDeletingLastPathComponent(candidate));
        }
        if (!found.empty()) {
            _fullPathNoResolutionsCache.insert_or_assign(std::string(filename), found);
            return found;
        }
    }
    return "";
}

std::string GXFileUtils::fullPathFromRelativePathIgnoringResolutions(std::string_view relativePath) {
    std::string found = fullPathForFilenameIgnoringResolutions(relativePath);
    return found.empty() ? std::string(relativePath) : found;
}

std::string GXFileUtils::getPathForFilename(std::string_view path, std::string_view suffix) {
    std::string newPath(path);
    if (!suffix.empty()) {
        const auto [stem, extension] = splitStem(gxLastPathComponent(path));
        // A name that already carries the suffix is used as it is: with "-hd", "ui/hero.png"
        // becomes "ui/hero-hd.png" while "ui/hero-hd.png" stays, and "t.pvr.gxz" becomes
        // "t-hd.pvr.gxz".
        if (!stemCarries(stem, suffix)) {
            const std::string directory = gxDeletingLastPathComponent(path);
            newPath = gxAppendingPathExtension(gxAppendingPathComponent(directory, stem + std::string(suffix)), extension);
        }
    }
    if (gxIsAbsolutePath(path)) return base::FileManager::fileExists(newPath) ? newPath : "";
    return pathForResource(gxLastPathComponent(newPath), "", gxDeletingLastPathComponent(path));
}

std::string GXFileUtils::getPathForFilename(std::string_view path, std::string_view resourceDirectory,
                                            std::string_view searchPath) {
    const std::string pathDirectory = gxDeletingLastPathComponent(path);
    const std::string file = gxLastPathComponent(path);
    if (gxIsAbsolutePath(path)) {
        const std::string full =
            gxAppendingPathComponent(gxAppendingPathComponent(pathDirectory, resourceDirectory), file);
        return base::FileManager::fileExists(full) ? full : "";
    }
    // The variant directory goes right before the file, after the name's own directories:
    // "ui/hero.png" under search path "assets" with "resources-ipad" is looked for in
    // "assets/ui/resources-ipad".
    const std::string directory =
        gxAppendingPathComponent(gxAppendingPathComponent(searchPath, pathDirectory), resourceDirectory);
    return pathForResource(file, "", directory);
}

std::string GXFileUtils::pathForResource(std::string_view name, std::string_view type,
                                         std::string_view directory) const {
    // An absolute directory is checked on disk and never touches the bundle; only a relative one
    // is resolved inside it.
    if (gxIsAbsolutePath(directory)) {
        std::string full = gxAppendingPathComponent(directory, name);
        if (!type.empty()) full = gxAppendingPathExtension(full, type);
        return base::FileManager::fileExists(full) ? full : "";
    }
    // Held in a local reference so that the bundle stays alive even if another thread calls
    // setBundle during the search.
    const base::Ref<base::Bundle> bundle = this->bundle();
    if (!bundle || name.empty()) return "";
    return bundle->pathForResource(name, type, directory).string();
}

gxResourceResolution GXFileUtils::resolutionTypeForKey(std::string_view value, const StringMap& dictionary) {
    // Searches backwards, from a suffix or directory to its key. If two keys share a value, the
    // first one in the map's order decides the resolution reported.
    for (const auto& [key, entry] : dictionary) {
        if (entry == value) return resolutionOfKey(key);
    }
    return kGXResolutionUnknown;
}

std::optional<std::string> GXFileUtils::removeSuffix(std::string_view suffix, std::string_view path) const {
    // An empty suffix counts as removed and gives the path back; nullopt is kept for a path that
    // does not carry the suffix.
    if (suffix.empty()) return std::string(path);
    const auto [stem, extension] = splitStem(gxLastPathComponent(path));
    if (!stemCarries(stem, suffix)) return std::nullopt;
    const std::string bare = gxAppendingPathExtension(stem.substr(0, stem.size() - suffix.size()), extension);
    return gxAppendingPathComponent(gxDeletingLastPathComponent(path), bare);
}

std::string GXFileUtils::removeSuffixFromFile(std::string_view path) {
    std::lock_guard guard(_mutex);
    return removeSuffixFromFileLocked(path);
}

std::string GXFileUtils::removeSuffixFromFileLocked(std::string_view path) {
    if (auto hit = _removeSuffixCache.find(path); hit != _removeSuffixCache.end()) return hit->second;
    std::string result(path);
    // The first key whose suffix fits ends the loop. A key with an empty suffix, or with none in
    // the dictionary, fits every path, so keys after it are not tried.
    for (const std::string& key : _searchResolutionsOrder) {
        if (std::optional<std::string> stripped = removeSuffix(valueFor(_suffixesDict, key), path)) {
            result = std::move(*stripped);
            break;
        }
    }
    _removeSuffixCache.insert_or_assign(std::string(path), result);
    return result;
}

std::string GXFileUtils::standarizePath(std::string_view path) {
    std::string standard = gxStandardizingPath(path);
    std::lock_guard guard(_mutex);
    // Only suffix mode puts the variant in the file name; in directory mode the name is left as it
    // is. The Locked form is used because the mutex is already held.
    if (_searchMode == kGXFileUtilsSearchSuffixMode) standard = removeSuffixFromFileLocked(standard);
    return standard;
}

bool GXFileUtils::fileExistsAtPath(std::string_view path, std::string_view suffix) {
    std::string fullpath(path);
    // A relative path is first looked up in the bundle without the suffix; if that gives an
    // absolute path, the variant is then checked on disk next to that file. If it is not found,
    // the bundle is asked for the variant itself.
    if (!gxIsAbsolutePath(path)) {
        std::string inBundle = pathForResource(gxLastPathComponent(path), "", gxDeletingLastPathComponent(path));
        if (!inBundle.empty()) fullpath = std::move(inBundle);
    }
    return !getPathForFilename(fullpath, suffix).empty();
}

bool GXFileUtils::iPhoneRetinaDisplayFileExistsAtPath(std::string_view path) {
    return fileExistsAtPath(path, valueFor(suffixesDict(), kGXFileUtilsiPhoneHD));
}

bool GXFileUtils::iPadFileExistsAtPath(std::string_view path) {
    return fileExistsAtPath(path, valueFor(suffixesDict(), kGXFileUtilsiPad));
}

bool GXFileUtils::iPadRetinaDisplayFileExistsAtPath(std::string_view path) {
    return fileExistsAtPath(path, valueFor(suffixesDict(), kGXFileUtilsiPadHD));
}

void GXFileUtils::setiPhoneRetinaDisplaySuffix(std::string_view suffix) {
    std::lock_guard guard(_mutex);
    _suffixesDict.insert_or_assign(kGXFileUtilsiPhoneHD, std::string(suffix));
}

void GXFileUtils::setiPadSuffix(std::string_view suffix) {
    std::lock_guard guard(_mutex);
    _suffixesDict.insert_or_assign(kGXFileUtilsiPad, std::string(suffix));
}

void GXFileUtils::setiPadRetinaDisplaySuffix(std::string_view suffix) {
    std::lock_guard guard(_mutex);
    _suffixesDict.insert_or_assign(kGXFileUtilsiPadHD, std::string(suffix));
}

void GXFileUtils::setEnableiPhoneResourcesOniPad(bool enable) {
    std::lock_guard guard(_mutex);
    // Returning early when nothing changes keeps a custom order from setSearchResolutionsOrder; a
    // real change replaces it with the device's.
    if (_enableiPhoneResourcesOniPad == enable) return;
    _enableiPhoneResourcesOniPad = enable;
    buildSearchResolutionsOrderLocked();
}

bool GXFileUtils::isEnablediPhoneResourcesOniPad() const {
    std::lock_guard guard(_mutex);
    return _enableiPhoneResourcesOniPad;
}

void GXFileUtils::loadFilenameLookupDictionaryFromFile(std::string_view filename) {
    const std::string fullpath = fullPathForFilenameIgnoringResolutions(filename);
    if (fullpath.empty()) return;
    const base::Value dictionary = gxDictionaryWithContentsOfFile(fullpath);
    if (!dictionary.isDictionary()) return;
    const base::Value& version = dictionary["metadata"]["version"];
    // Each early return leaves the lookup in force as it was; a file of version 1 without
    // "filenames" replaces it by an empty one.
    if ((!version.isInteger() && !version.isString()) || version.intValue() != 1) return;
    StringMap lookup;
    const base::Value& filenames = dictionary["filenames"];
    if (filenames.isDictionary()) {
        for (const auto& [name, target] : filenames.asDictionary()) {
            if (target.isString()) lookup.insert_or_assign(name, target.stringValue());
        }
    }
    setFilenameLookup(std::move(lookup));
}

void GXFileUtils::purgeCachedEntries() {
    std::lock_guard guard(_mutex);
    // The setters and buildSearchResolutionsOrder leave these caches alone, so this must be called
    // after them for names already resolved to be searched again.
    _fullPathCache.clear();
    _fullPathNoResolutionsCache.clear();
    _removeSuffixCache.clear();
}

base::Ref<base::Bundle> GXFileUtils::bundle() const {
    std::lock_guard guard(_mutex);
    // No bundle set means the main one, so setBundle with null returns to it.
    return _bundle ? _bundle : base::Bundle::mainBundle();
}

void GXFileUtils::setBundle(base::Ref<base::Bundle> bundle) {
    std::lock_guard guard(_mutex);
    _bundle = std::move(bundle);
}

std::vector<std::string> GXFileUtils::searchResolutionsOrder() const {
    std::lock_guard guard(_mutex);
    return _searchResolutionsOrder;
}

void GXFileUtils::setSearchResolutionsOrder(std::vector<std::string> order) {
    std::lock_guard guard(_mutex);
    // Taken as given: the default key is not added, and an empty order makes fullPathForFilename
    // miss every relative name not already cached.
    _searchResolutionsOrder = std::move(order);
}

GXFileUtils::StringMap GXFileUtils::suffixesDict() const {
    std::lock_guard guard(_mutex);
    return _suffixesDict;
}

void GXFileUtils::setSuffixesDict(StringMap suffixes) {
    std::lock_guard guard(_mutex);
    _suffixesDict = std::move(suffixes);
}

GXFileUtils::StringMap GXFileUtils::directoriesDict() const {
    std::lock_guard guard(_mutex);
    return _directoriesDict;
}

void GXFileUtils::setDirectoriesDict(StringMap directories) {
    std::lock_guard guard(_mutex);
    _directoriesDict = std::move(directories);
}

std::vector<std::string> GXFileUtils::searchPath() const {
    std::lock_guard guard(_mutex);
    return _searchPath;
}

void GXFileUtils::setSearchPath(std::vector<std::string> searchPath) {
    std::lock_guard guard(_mutex);
    // Searched front to back; with an empty list, no relative name is found unless it is already
    // cached.
    _searchPath = std::move(searchPath);
}

GXFileUtils::StringMap GXFileUtils::filenameLookup() const {
    std::lock_guard guard(_mutex);
    return _filenameLookup;
}

void GXFileUtils::setFilenameLookup(StringMap lookup) {
    std::lock_guard guard(_mutex);
    // Keys have to be written as callers pass the name, directories included, since the whole name
    // is looked up.
    _filenameLookup = std::move(lookup);
}

GXFileUtilsSearchMode GXFileUtils::searchMode() const {
    std::lock_guard guard(_mutex);
    return _searchMode;
}

void GXFileUtils::setSearchMode(GXFileUtilsSearchMode mode) {
    std::lock_guard guard(_mutex);
    _searchMode = mode;
}

std::string GXFileUtils::description() const {
    std::lock_guard guard(_mutex);
    // Counts only the paths found by fullPathForFilename, not those in the other two caches.
    return base::checkedFormat("<%s = %p | %zu cached paths, search mode %d>", className().c_str(),
                               static_cast<const void*>(this), _fullPathCache.size(), static_cast<int>(_searchMode));
}
