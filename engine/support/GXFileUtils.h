// Turns resource names into full paths of the variant made for the running device (file-name
// suffix or resource folder) and tells which screen class that file was made for.
// Any thread (the texture loader uses it too); one process-wide instance that lives for the process.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/Bundle.h"

// The screen class a resource file was made for; textures store it.
enum gxResourceResolution : int32_t {
    kGXResolutionUnknown = 0,
    kGXResolutioniPhone = 1,
    kGXResolutioniPhoneRetinaDisplay = 2,
    kGXResolutioniPhone5 = 3,
    kGXResolutioniPhone5RetinaDisplay = 4,
    kGXResolutioniPad = 5,
    kGXResolutioniPadRetinaDisplay = 6,
};

// Device keys of suffixesDict, directoriesDict and searchResolutionsOrder.
inline constexpr const char* kGXFileUtilsDefault = "default";
inline constexpr const char* kGXFileUtilsiPhone = "iphone";
inline constexpr const char* kGXFileUtilsiPhoneHD = "iphonehd";
inline constexpr const char* kGXFileUtilsiPhone5 = "iphone5";
inline constexpr const char* kGXFileUtilsiPhone5HD = "iphone5hd";
inline constexpr const char* kGXFileUtilsiPad = "ipad";
inline constexpr const char* kGXFileUtilsiPadHD = "ipadhd";

enum GXFileUtilsSearchMode : int32_t { kGXFileUtilsSearchSuffixMode = 0, kGXFileUtilsSearchDirectoryMode = 1 };

// Paths are strings; an empty string is "none" (no file found).
class GXFileUtils : public base::Object {
public:
    using StringMap = std::map<std::string, std::string, std::less<>>;

    static GXFileUtils* sharedFileUtils();
    // A fresh instance, its resolution order built for the running device.
    GXFileUtils();

    void buildSearchResolutionsOrder();

    // The full path of the best variant of filename for this device, or "" when there is none.
    // Answers are cached under the caller's name until purgeCachedEntries.
    std::string fullPathForFilename(std::string_view filename, gxResourceResolution* resolutionType = nullptr);
    // As above, but the name itself when nothing is found.
    std::string fullPathFromRelativePath(std::string_view relativePath, gxResourceResolution* resolutionType = nullptr);
    // The file under its own name in the search paths, whatever the device; "" when there is none.
    std::string fullPathForFilenameIgnoringResolutions(std::string_view filename);
    std::string fullPathFromRelativePathIgnoringResolutions(std::string_view relativePath);

    // path with suffix added before its extension (".pvr.gxz" counts as one), if that file exists.
    std::string getPathForFilename(std::string_view path, std::string_view suffix);
    // path's file inside resourceDirectory (under searchPath and path's own folder), if it exists.
    std::string getPathForFilename(std::string_view path, std::string_view resourceDirectory,
                                   std::string_view searchPath);
    // An absolute directory is looked in directly; a relative one inside the bundle. "" when missing.
    std::string pathForResource(std::string_view name, std::string_view type, std::string_view directory) const;
    // The resolution of the first key (in key order) whose value is value; unknown when none is.
    static gxResourceResolution resolutionTypeForKey(std::string_view value, const StringMap& dictionary);

    // path without suffix at the end of its file's stem; path itself for an empty suffix; nothing
    // when the stem does not end in suffix.
    std::optional<std::string> removeSuffix(std::string_view suffix, std::string_view path) const;
    // path without the suffix of the first device key of the resolution order that it carries.
    std::string removeSuffixFromFile(std::string_view path);
    // The standardised path; in suffix mode also without its device suffix (the texture cache's key).
    std::string standarizePath(std::string_view path);

    bool fileExistsAtPath(std::string_view path, std::string_view suffix);
    bool iPhoneRetinaDisplayFileExistsAtPath(std::string_view path);
    bool iPadFileExistsAtPath(std::string_view path);
    bool iPadRetinaDisplayFileExistsAtPath(std::string_view path);
    void setiPhoneRetinaDisplaySuffix(std::string_view suffix);
    void setiPadSuffix(std::string_view suffix);
    void setiPadRetinaDisplaySuffix(std::string_view suffix);

    void setEnableiPhoneResourcesOniPad(bool enable);
    void setEnableFallbackSuffixes(bool enable) { setEnableiPhoneResourcesOniPad(enable); }
    [[nodiscard]] bool isEnablediPhoneResourcesOniPad() const;

    // Takes "filenames" of a property list whose "metadata" → "version" is 1; anything else is ignored.
    void loadFilenameLookupDictionaryFromFile(std::string_view filename);
    void purgeCachedEntries();

    // The resource root: the bundle set here, else the main bundle of the moment.
    [[nodiscard]] base::Ref<base::Bundle> bundle() const;
    void setBundle(base::Ref<base::Bundle> bundle);
    [[nodiscard]] std::vector<std::string> searchResolutionsOrder() const;
    void setSearchResolutionsOrder(std::vector<std::string> order);
    [[nodiscard]] StringMap suffixesDict() const;
    void setSuffixesDict(StringMap suffixes);
    [[nodiscard]] StringMap directoriesDict() const;
    void setDirectoriesDict(StringMap directories);
    [[nodiscard]] std::vector<std::string> searchPath() const;
    void setSearchPath(std::vector<std::string> searchPath);
    [[nodiscard]] StringMap filenameLookup() const;
    void setFilenameLookup(StringMap lookup);
    [[nodiscard]] GXFileUtilsSearchMode searchMode() const;
    void setSearchMode(GXFileUtilsSearchMode mode);

    [[nodiscard]] std::string description() const override;

private:
    struct CacheValue {
        std::string fullpath;
        gxResourceResolution resolutionType = kGXResolutionUnknown;
    };

    void buildSearchResolutionsOrderLocked();
    std::string lookedUpName(std::string_view filename) const;
    std::string removeSuffixFromFileLocked(std::string_view path);

    // One lock over everything: the loader thread resolves names while the main thread may
    // change settings or purge. Recursive because public methods call one another.
    mutable std::recursive_mutex _mutex;
    base::Ref<base::Bundle> _bundle;  // null: the main bundle
    std::map<std::string, CacheValue, std::less<>> _fullPathCache;
    StringMap _fullPathNoResolutionsCache;
    StringMap _removeSuffixCache;
    StringMap _directoriesDict;
    StringMap _suffixesDict;
    StringMap _filenameLookup;
    std::vector<std::string> _searchResolutionsOrder;
    std::vector<std::string> _searchPath{""};
    GXFileUtilsSearchMode _searchMode = kGXFileUtilsSearchSuffixMode;
    bool _enableiPhoneResourcesOniPad = false;
};
