// Finds the application's icon: the Info.plist's icon entries, then the conventional file names, keeping the
// largest PNG within 152 x 152 pixels. One thread at a time; the icon is looked up once. Owned by its caller.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "platform/LOMIcon.h"

class LOMAppIconUtility : public base::Object {
public:
    // Over the main bundle.
    LOMAppIconUtility();
    LOMAppIconUtility(base::Value appInfoDictionary, std::filesystem::path iconRootPath);

    // Null when none was found (logged).
    [[nodiscard]] base::Ref<LOMIcon> applicationIcon();
    [[nodiscard]] base::Ref<LOMIcon> fetchApplicationIcon();
    [[nodiscard]] base::Ref<LOMIcon> iconFromIOS7StyleCFBundleIconsInFieldWithKey(const std::string& key);
    [[nodiscard]] base::Ref<LOMIcon> iconFromCFBundleIconFiles();
    [[nodiscard]] base::Ref<LOMIcon> iconFromCFBundleIconFile();
    [[nodiscard]] base::Ref<LOMIcon> iconByFallingBackOnDefaultIconNamingConvention();
    [[nodiscard]] base::Ref<LOMIcon> largestIconInIconNames(const std::vector<std::string>& names, bool prerendered);

    [[nodiscard]] static bool isIconImageFileNameExtensionPresentInName(const std::string& name);
    static void addIconNameWithModifier(const std::string& modifier, const std::string& name, std::set<std::string>& names);
    [[nodiscard]] static std::set<std::string> iconNameSetWithAlternateNamesAddedToIconNameSet(
        const std::set<std::string>& names);

private:
    const base::Value _appInfoDictionary;
    const std::filesystem::path _iconRootPath;
    bool _looked = false;
    base::Ref<LOMIcon> _icon;
};
