#include "xpromo/VDDeviceInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "attribution/TRLAdServices.h"
#include "base/fs/Bundle.h"
#include "base/net/NetworkReachability.h"
#include "base/net/URL.h"
#include "base/text/StringUtils.h"
#include "host/DeviceProfile.h"
#include "net/http/HNPreferredLanguages.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDUtils.h"

namespace {

std::mutex gCheckerMutex;
VDDeviceInfo::SchemeChecker gChecker;  // guarded by gCheckerMutex

// The locale's language and country from LC_ALL, LC_MESSAGES or LANG ("sv_SE.UTF-8").
std::pair<std::optional<std::string>, std::optional<std::string>> localeParts() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string_view locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale.empty() || locale == "C" || locale == "POSIX") break;
        const size_t sep = locale.find_first_of("_-");
        if (sep == std::string_view::npos) return {std::string(locale), std::nullopt};
        return {std::string(locale.substr(0, sep)), std::string(locale.substr(sep + 1))};
    }
    return {std::nullopt, std::nullopt};
}

std::string flag(bool value) { return value ? "true" : "false"; }

// Whether the program a desktop entry's "TryExec" names is there to run: a path when absolute, else
// looked up in the folders of PATH.
bool programExists(const std::string& program) {
    const auto executable = [](const std::filesystem::path& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) && access(path.c_str(), X_OK) == 0;
    };
    if (program.starts_with('/')) return executable(program);
    const char* pathValue = std::getenv("PATH");
    for (std::string_view rest = pathValue ? pathValue : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty() && executable(std::filesystem::path(folder) / program)) return true;
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// The schemes whose handler a desktop entry declares (in lower case, as schemes and media types know no case),
// read from its main group; none when the entry is hidden, which counts as deleted, or when the program its
// "TryExec" names is missing (the app is not installed).
std::vector<std::string> schemesOfEntry(const std::filesystem::path& path) {
    constexpr std::string_view kHandler = "x-scheme-handler/";
    std::vector<std::string> schemes;
    std::optional<std::string> tryExec;
    std::ifstream file(path);
    bool mainGroup = false;
    for (std::string line; std::getline(file, line);) {
        // "Key=Value", blanks around the "=" not counted, a carriage return at the end neither.
        const std::string text = base::trimWhitespaceAndNewlines(line);
        if (text.starts_with('[')) {
            mainGroup = text == "[Desktop Entry]";
            continue;
        }
        const size_t equals = text.find('=');
        if (!mainGroup || equals == std::string::npos) continue;
        const std::string key = base::trimWhitespace(text.substr(0, equals));
        const std::string value = base::trimWhitespace(text.substr(equals + 1));
        if (key == "Hidden" && value == "true") return {};
        if (key == "TryExec") tryExec = value;
        if (key != "MimeType") continue;
        const std::string types = base::asciiLowercase(value);
        for (std::string_view rest = types; !rest.empty();) {
            const size_t semicolon = rest.find(';');
            const std::string type = base::trimWhitespaceAndNewlines(rest.substr(0, semicolon));
            if (type.starts_with(kHandler) && type.size() > kHandler.size()) schemes.push_back(type.substr(kHandler.size()));
            rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        }
    }
    if (tryExec && !tryExec->empty() && !programExists(*tryExec)) return {};
    return schemes;
}

// The schemes whose handler a desktop entry in one of the XDG application folders, or a folder within one,
// declares. An entry is known by its desktop file id, its path in the applications folder with "-" for "/"
// ("kde/cakes.desktop" is "kde-cakes.desktop"), and shadows those of its id in the folders after its own (the
// user's before the system's): a user's entry, hidden or declaring other handlers, replaces the system's.
std::set<std::string, std::less<>> declaredSchemes() {
    std::vector<std::filesystem::path> folders;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome)
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (const char* home = std::getenv("HOME"); home && *home)
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirsValue = std::getenv("XDG_DATA_DIRS");
    std::string_view dataDirs = dataDirsValue && *dataDirsValue ? dataDirsValue : "/usr/local/share:/usr/share";
    while (!dataDirs.empty()) {
        const size_t colon = dataDirs.find(':');
        if (colon != 0) folders.emplace_back(std::filesystem::path(dataDirs.substr(0, colon)) / "applications");
        dataDirs = colon == std::string_view::npos ? std::string_view() : dataDirs.substr(colon + 1);
    }

    std::set<std::string, std::less<>> schemes;
    std::set<std::string, std::less<>> seen;  // desktop file ids, the first of each being the one in effect
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator entries(folder, std::filesystem::directory_options::skip_permission_denied, error);
        for (; !error && entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
            const std::filesystem::path& path = entries->path();
            if (path.extension() != ".desktop") continue;
            std::string id = path.lexically_relative(folder).string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (!seen.insert(std::move(id)).second) continue;
            for (std::string& scheme : schemesOfEntry(path)) schemes.insert(std::move(scheme));
        }
    }
    return schemes;
}

// Whether apps handle schemes, for the checks of one list: the desktop entries are read once, at the
// first check that needs them, however long the server's list is.
class SchemeLookup {
public:
    bool canOpen(std::string_view scheme) {
        if (scheme.empty()) return false;
        if (!_checker) {
            std::lock_guard lock(gCheckerMutex);
            _checker = gChecker;
        }
        if (*_checker) return (*_checker)(scheme);
        if (!_declared) _declared = declaredSchemes();
        return _declared->contains(base::asciiLowercase(scheme));
    }

private:
    std::optional<VDDeviceInfo::SchemeChecker> _checker;
    std::optional<std::set<std::string, std::less<>>> _declared;
};

// Copies the entry's fields in their order, with "installed" after "name"; absent fields are left out.
base::Value annotatedEntry(const base::Value& entry, bool installedAsString, SchemeLookup& schemes) {
    base::Value result = base::Value::dictionary();
    for (const char* key : {"bundle_id", "name"})
        if (entry.contains(key)) result.set(key, entry[key]);
    // Installed when something opens the address "<url_scheme>://": the address's scheme is what counts, so a
    // scheme the server writes with its "://" (as the apps report their own) is that scheme.
    const base::Value& scheme = entry["url_scheme"];
    const std::optional<base::URL> address =
        scheme.isString() ? base::URL::fromString(scheme.stringValue() + "://") : std::nullopt;
    const bool installed = address && address->isAbsolute() && schemes.canOpen(address->scheme());
    result.set("installed", installedAsString ? base::Value(flag(installed)) : base::Value(installed));
    for (const char* key : {"url_scheme", "company_name"})
        if (entry.contains(key)) result.set(key, entry[key]);
    return result;
}

std::string installedApps(std::string_view json, bool installedAsString) {
    static constexpr const char* kInvalidList = "[{ \"bundle_id\": \"invalid\", \"installed\": false }]";
    base::Value list = VDUtils::vd_deserializeMessageJSON(json);
    if (list.isDictionary()) {
        VDDebug::log("Received a dictionary, but expected a json array.");
        return kInvalidList;
    }
    if (!list.isArray()) {
        VDDebug::log("Received string or invalid data");
        return kInvalidList;
    }
    base::Value annotated = base::Value::array();
    SchemeLookup schemes;
    for (size_t i = 0; i < list.size(); ++i) {
        const base::Value& entry = list[i];
        if (entry.isDictionary() && entry.contains("bundle_id"))
            annotated.append(annotatedEntry(entry, installedAsString, schemes));
    }
    return VDUtils::vd_serializeMessageJSON(annotated).value_or("[]");
}

std::string infoString(std::string_view key) {
    const base::Value& value = base::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
    return value.isString() ? value.stringValue() : "";
}

}  // namespace

std::string VDDeviceInfo::bundleId() { return base::Bundle::mainBundle()->bundleIdentifier(); }

std::string VDDeviceInfo::bundleVersion() { return infoString("CFBundleShortVersionString"); }

std::string VDDeviceInfo::bundleVersionCode() { return infoString("CFBundleVersion"); }

std::optional<std::string> VDDeviceInfo::appName() {
    std::string name = infoString("CFBundleDisplayName");
    if (name.empty()) return std::nullopt;
    return name;
}

std::string VDDeviceInfo::language() { return HNPreferredLanguages().front(); }

std::string VDDeviceInfo::preferredLanguages() {
    std::string joined;
    for (const std::string& language : HNPreferredLanguages()) joined += (joined.empty() ? "" : ",") + language;
    return joined;
}

std::optional<std::string> VDDeviceInfo::languageCode() { return localeParts().first; }

std::optional<std::string> VDDeviceInfo::countryCode() { return localeParts().second; }

std::string VDDeviceInfo::operatingSystem() { return host::DeviceProfile::current().systemName; }

std::string VDDeviceInfo::operatingSystemVersion() { return host::DeviceProfile::current().systemVersion; }

bool VDDeviceInfo::hasCamera() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error))
        if (entry.path().filename().string().starts_with("video")) return true;
    return false;
}

std::string VDDeviceInfo::timeZone() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_zone ? local.tm_zone : "UTC";
}

std::string VDDeviceInfo::urlScheme() { return bundleId() + "://"; }

std::optional<std::string> VDDeviceInfo::vendorId() {
    std::string id = TRLAdServices::current()->vendorId();
    if (id.empty()) return std::nullopt;
    return id;
}

base::Value VDDeviceInfo::vd_platformFeatures() {
    return base::Value::dictionary({
        {"accelerometer", vd_accelerometerAvailible()},
        {"gyroscope", vd_gyroAvailible()},
        {"location _service", vd_locationServicesEnabled()},
        {"vibration", vd_deviceCanVibrate()},
        {"has_camera", vd_deviceHasCamera()},
    });
}

// No motion or location services reach this platform.
std::string VDDeviceInfo::vd_accelerometerAvailible() { return flag(false); }

std::string VDDeviceInfo::vd_gyroAvailible() { return flag(false); }

std::string VDDeviceInfo::vd_locationServicesEnabled() { return flag(false); }

std::string VDDeviceInfo::vd_deviceCanVibrate() {
    return flag(host::DeviceProfile::current().model.find("iPod") == std::string::npos);
}

std::string VDDeviceInfo::vd_deviceHasCamera() { return flag(hasCamera()); }

std::string VDDeviceInfo::vd_screenOrientation() {
    switch (host::DeviceProfile::current().orientation) {
        case host::InterfaceOrientation::LandscapeLeft:
        case host::InterfaceOrientation::LandscapeRight: return "Landscape";
        case host::InterfaceOrientation::Portrait:
        case host::InterfaceOrientation::PortraitUpsideDown: return "Portrait";
    }
    return "Unknown";
}

double VDDeviceInfo::vd_screenWidth() {
    const host::DeviceProfile profile = host::DeviceProfile::current();
    return double(profile.scale) * std::min(profile.screenSize.width, profile.screenSize.height);
}

double VDDeviceInfo::vd_screenHeight() {
    const host::DeviceProfile profile = host::DeviceProfile::current();
    return double(profile.scale) * std::max(profile.screenSize.width, profile.screenSize.height);
}

std::string VDDeviceInfo::vd_locale() {
    auto [language, country] = localeParts();
    if (!language) return "";
    return country ? *language + "-" + *country : *language;
}

std::string VDDeviceInfo::vd_internetConnectionType() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "8.8.8.8", &address.sin_addr);
    auto reachability = base::NetworkReachability::createWithAddress(reinterpret_cast<const sockaddr*>(&address));
    uint32_t flags = 0;
    if (!reachability || !reachability->getFlags(&flags)) return "unknown";
    if ((flags & base::NetworkReachabilityFlagsReachable) && !(flags & base::NetworkReachabilityFlagsConnectionRequired))
        return (flags & base::NetworkReachabilityFlagsIsWWAN) ? "WWAN" : "WIFI";
    return "none";
}

std::string VDDeviceInfo::vd_VilkoSproutKitLibraryVersionString() {
    // 201 -> "2.0.1": a dot after the first and after the (new) third character.
    std::string digits = std::to_string(static_cast<long long>(kVDLibraryVersion));
    if (digits.size() > 1) digits.insert(1, ".");
    if (digits.size() > 3) digits.insert(3, ".");
    return digits;
}

std::string VDDeviceInfo::vd_getInstalledAppsWithUrlSchemesJSON(std::string_view json) { return installedApps(json, false); }

std::string VDDeviceInfo::getInstalledAppsWithUrlSchemesJSON(std::string_view json) { return installedApps(json, true); }

void VDDeviceInfo::setSchemeCheckerForTesting(SchemeChecker checker) {
    std::lock_guard lock(gCheckerMutex);
    gChecker = std::move(checker);
}

bool VDDeviceInfo::canOpenScheme(std::string_view scheme) { return SchemeLookup().canOpen(scheme); }
