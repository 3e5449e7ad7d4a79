/*
 * Gathers what is known about the application and the device into property dictionaries, and makes
 * the default distinct id. Both collectors start from an empty dictionary, take the version
 * entries from the main bundle, and add the device profile's facts and the machine name from
 * uname. Nothing is cached, so each call reads its sources again. A bundle entry or advertising
 * identifier without a value adds no key, while the model is stored even when it is empty.
 */
#include "analytics/TallyDeviceInfo.h"

#include <sys/utsname.h>

#include <string_view>

#include "analytics/Tally.h"
#include "base/fs/Bundle.h"
#include "base/text/Uuid.h"
#include "host/DeviceProfile.h"

namespace {

// A null, an array or a dictionary adds no key, so a missing bundle entry does not travel as an
// empty property.
void setIfPresent(base::Value& dictionary, std::string key, const base::Value& value) {
    if (value.isString() || value.isNumber()) dictionary.set(std::move(key), value);
}

}  // namespace

base::Value TallyDeviceInfo::collectAutomaticProperties() {
    base::Value properties = base::Value::dictionary();
    const base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
    if (bundle) {
        // The two keys are easily swapped: "$app_version" holds the build number, "$app_release"
        // the version shown to users.
        setIfPresent(properties, "$app_version", bundle->objectForInfoDictionaryKey("CFBundleVersion"));
        setIfPresent(properties, "$app_release", bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"));
    }
    if (auto ifa = IFA()) properties.set("$ios_ifa", *ifa);
    const host::DeviceProfile device = host::DeviceProfile::current();
    // Read once, so the two model keys below agree.
    const std::string model = deviceModel();
    properties.set("tl_lib", "iphone");
    properties.set("$lib_version", Tally::LibVersion);
    properties.set("$manufacturer", "Apple");
    properties.set("$os", device.systemName);
    properties.set("$os_version", device.systemVersion);
    properties.set("$model", model);
    properties.set("tl_device_model", model);
    // The cast drops a fraction: a height of 667.5 would be stored as 667.
    properties.set("$screen_height", static_cast<int64_t>(device.screenSize.height));
    properties.set("$screen_width", static_cast<int64_t>(device.screenSize.width));
    return properties;
}

base::Value TallyDeviceInfo::collectAutomaticPeopleProperties() {
    base::Value properties = base::Value::dictionary();
    properties.set("$ios_device_model", deviceModel());
    const base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
    if (bundle) {
        setIfPresent(properties, "$ios_app_version", bundle->objectForInfoDictionaryKey("CFBundleVersion"));
        setIfPresent(properties, "$ios_app_release", bundle->objectForInfoDictionaryKey("CFBundleShortVersionString"));
    }
    if (auto ifa = IFA()) properties.set("$ios_ifa", *ifa);
    properties.set("$ios_version", host::DeviceProfile::current().systemVersion);
    properties.set("$ios_lib_version", Tally::LibVersion);
    return properties;
}

std::string TallyDeviceInfo::deviceModel() {
    utsname name{};
    // On failure the name cannot be used, so the model becomes an empty string.
    if (uname(&name) != 0) return "";
    return name.machine;
}

std::optional<std::string> TallyDeviceInfo::IFA() { return std::nullopt; }

std::string TallyDeviceInfo::defaultDistinctId() {
    if (auto ifa = IFA()) return *ifa;
    // A new value on each call, so a caller that needs a stable id has to keep the first one.
    return base::uuidString();
}

std::string TallyDeviceInfo::currentRadio(const std::optional<std::string>& technology) {
    constexpr std::string_view prefix = "CTRadioAccessTechnology";
    if (!technology || technology->empty()) return "None";
    // "CTRadioAccessTechnologyLTE" loses its first 23 characters and gives "LTE"; a text without
    // the prefix is returned whole.
    if (technology->starts_with(prefix)) return technology->substr(prefix.size());
    return *technology;
}
