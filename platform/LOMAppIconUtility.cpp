/*
 * Searches a fixed series of sources for the application icon and stops at the first that yields
 * one. Each source only supplies file names; a shared step adds the name variants, loads the files
 * under the icon root and picks among them by area. A source that is absent or of the wrong type
 * counts as having no icon, so the search moves on to the next.
 */
#include "platform/LOMAppIconUtility.h"

#include <algorithm>
#include <cctype>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "host/Image.h"

namespace {

// Elements that are not strings are dropped without a log, so one bad entry does not cost the rest
// of the list.
std::vector<std::string> stringsOf(const base::Value& array) {
    std::vector<std::string> names;
    for (const auto& v : array.asArray())
        if (v.isString()) names.push_back(v.asString());
    return names;
}

void logMalformed(const std::string& key) {
    base::checkedLog("[Loom] Info.plist field %s appears malformed", key.c_str());
}

// Names that could escape the bundle are not icons of it.
bool isPlainName(const std::string& name) {
    // Joining a name such as "../Escaped" to the root would lead outside it, and a name starting
    // with a slash would replace the root altogether.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

}  // namespace

LOMAppIconUtility::LOMAppIconUtility()
    : LOMAppIconUtility(base::Bundle::mainBundle()->infoDictionary(), base::Bundle::mainBundle()->bundlePath()) {}

LOMAppIconUtility::LOMAppIconUtility(base::Value appInfoDictionary, std::filesystem::path iconRootPath)
    : _appInfoDictionary(std::move(appInfoDictionary)), _iconRootPath(std::move(iconRootPath)) {}

base::Ref<LOMIcon> LOMAppIconUtility::applicationIcon() {
    // The flag, not a null check on _icon, marks the search as done, so a failed search is neither
    // repeated nor logged again.
    if (!_looked) {
        _icon = fetchApplicationIcon();
        _looked = true;
    }
    return _icon;
}

base::Ref<LOMIcon> LOMAppIconUtility::fetchApplicationIcon() {
    // The order is the priority. Sizes are compared only within one source, so a small icon from
    // an earlier source wins over a larger one from a later source.
    if (auto icon = iconFromIOS7StyleCFBundleIconsInFieldWithKey("CFBundleIcons~ipad")) return icon;
    if (auto icon = iconFromIOS7StyleCFBundleIconsInFieldWithKey("CFBundleIcons")) return icon;
    if (auto icon = iconFromCFBundleIconFiles()) return icon;
    if (auto icon = iconFromCFBundleIconFile()) return icon;
    if (auto icon = iconByFallingBackOnDefaultIconNamingConvention()) return icon;
    base::checkedLog("[Loom] Unable to locate application icon");
    return nullptr;
}

base::Ref<LOMIcon> LOMAppIconUtility::iconFromIOS7StyleCFBundleIconsInFieldWithKey(const std::string& key) {
    const base::Value& icons = _appInfoDictionary[key];
    // An absent key is normal and passes silently; only an entry that is present but has the wrong
    // shape is logged.
    if (icons.isNull()) return nullptr;
    const base::Value& primary = icons["CFBundlePrimaryIcon"];
    const base::Value& files = primary["CFBundleIconFiles"];
    // One wrong level is enough to reject the entry, so a dictionary without a usable
    // CFBundlePrimaryIcon is also logged, under the outer key.
    if (!icons.isDictionary() || !primary.isDictionary() || !files.isArray()) {
        logMalformed(key);
        return nullptr;
    }
    const base::Value& prerendered = primary["UIPrerenderedIcon"];
    // A flag that is neither a number nor a string, an array for instance, counts as not
    // prerendered.
    return largestIconInIconNames(stringsOf(files), prerendered.isNumber() || prerendered.isString() ? prerendered.boolValue() : false);
}

base::Ref<LOMIcon> LOMAppIconUtility::iconFromCFBundleIconFiles() {
    const base::Value& files = _appInfoDictionary["CFBundleIconFiles"];
    if (files.isNull()) return nullptr;
    if (!files.isArray()) {
        logMalformed("CFBundleIconFiles");
        return nullptr;
    }
    return largestIconInIconNames(stringsOf(files), false);
}

base::Ref<LOMIcon> LOMAppIconUtility::iconFromCFBundleIconFile() {
    const base::Value& file = _appInfoDictionary["CFBundleIconFile"];
    if (file.isNull()) return nullptr;
    if (!file.isString()) {
        logMalformed("CFBundleIconFile");
        return nullptr;
    }
    return largestIconInIconNames({file.asString()}, false);
}

base::Ref<LOMIcon> LOMAppIconUtility::iconByFallingBackOnDefaultIconNamingConvention() {
    // These names already end in .png and so gain no variants: exactly these eight files are
    // tried.
    return largestIconInIconNames({"Icon.png", "Icon@2x.png", "Icon-72.png", "Icon-72@2x.png", "Icon-Small.png",
                                   "Icon-Small@2x.png", "Icon-Small-50.png", "Icon-Small-50@2x.png"},
                                  false);
}

bool LOMAppIconUtility::isIconImageFileNameExtensionPresentInName(const std::string& name) {
    std::string extension = std::filesystem::path(name).extension().string();
    // Lower-casing makes "Done.PNG" count as a PNG name. The unsigned char parameter matters, as
    // tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension == ".png";
}

void LOMAppIconUtility::addIconNameWithModifier(const std::string& modifier, const std::string& name,
                                                std::set<std::string>& names) {
    names.insert(name + modifier);
}

std::set<std::string> LOMAppIconUtility::iconNameSetWithAlternateNamesAddedToIconNameSet(const std::set<std::string>& names) {
    // Variants go into a copy while the loop walks the original, so they do not get variants of
    // their own. "Icon" gives Icon, Icon@2x, Icon~ipad and Icon@2x~ipad.
    std::set<std::string> result = names;
    for (const auto& name : names) {
        // The modifier is appended at the very end, which for a full file name would give
        // "Icon.png@2x".
        if (isIconImageFileNameExtensionPresentInName(name)) continue;
        for (const char* modifier : {"@2x", "~ipad", "@2x~ipad"}) addIconNameWithModifier(modifier, name, result);
    }
    return result;
}

base::Ref<LOMIcon> LOMAppIconUtility::largestIconInIconNames(const std::vector<std::string>& names, bool prerendered) {
    // Going through a set removes duplicate names and fixes the order in which files are tried,
    // whatever the order in the plist.
    std::set<std::string> candidates = iconNameSetWithAlternateNamesAddedToIconNameSet({names.begin(), names.end()});
    std::filesystem::path bestPath;
    LOMIconSize best{};
    for (const auto& name : candidates) {
        if (!isPlainName(name)) continue;
        std::string fileName = isIconImageFileNameExtensionPresentInName(name) ? name : name + ".png";
        std::filesystem::path path = _iconRootPath / fileName;
        auto image = host::Image::imageWithContentsOfFile(path.string());
        // Most variants usually have no file, so one that does not load is skipped without a log.
        if (!image) continue;
        LOMIconSize size{double(image->width()), double(image->height())};
        // The comparison is strict, so of two equal areas the first in sorted name order stays.
        // The limit is checked per file: an oversized image is passed over without hiding a
        // smaller one that fits.
        if (size.width * size.height > best.width * best.height && LOMIcon::isWithinMaxSurfaceArea(size)) {
            best = size;
            bestPath = path;
        }
    }
    if (bestPath.empty()) return nullptr;
    return LOMIcon::iconWithPNGImageAtPath(bestPath, best, prerendered);
}
