// Device and application facts sent with every event and people record, and the default distinct id.
// Any thread; reads the main bundle, the device profile and the system once per call.
#pragma once

#include <optional>
#include <string>

#include "base/value/Value.h"

class TallyDeviceInfo {
public:
    // "$app_version", "$app_release", "tl_lib", "$lib_version", "$manufacturer", "$os", "$os_version",
    // "$model", "tl_device_model", "$screen_height", "$screen_width". Keys whose source is missing
    // (carrier, watch, advertising identifier on this platform) are left out.
    [[nodiscard]] static base::Value collectAutomaticProperties();
    // "$ios_device_model", "$ios_app_version", "$ios_app_release", "$ios_version", "$ios_lib_version".
    [[nodiscard]] static base::Value collectAutomaticPeopleProperties();

    // The machine identifier ("x86_64", "aarch64").
    [[nodiscard]] static std::string deviceModel();
    // The advertising identifier; this platform has none.
    [[nodiscard]] static std::optional<std::string> IFA();
    // The advertising identifier when there is one, else a new random UUID (no vendor identifier here).
    [[nodiscard]] static std::string defaultDistinctId();
    // The radio technology without its platform prefix, or "None"; this platform has no radio.
    [[nodiscard]] static std::string currentRadio(const std::optional<std::string>& technology = std::nullopt);
};
