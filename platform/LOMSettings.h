// The read side of the downloaded settings file (the settings server's JSON object kept whole).
// Any thread; the parsed dictionary is cached until cleared. Owned by the settings manager.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/value/Value.h"

class LOMSettings : public base::Object {
public:
    explicit LOMSettings(std::filesystem::path settingsPath) : _settingsPath(std::move(settingsPath)) {}

    // Null when there is no file. A file that is not a JSON object is logged and deleted.
    [[nodiscard]] base::Value settingsDictionary();
    void clearSettingsDictionary();

    // "app" (null when absent or null), its "status", and the two questions the manager asks.
    [[nodiscard]] base::Value appSettings();
    [[nodiscard]] base::Value appStatus();
    [[nodiscard]] bool appNeedsOnboarding() { return appStatus() == base::Value("new"); }
    [[nodiscard]] bool appUpdateRequired() { return appSettings()["update_required"].boolValue(); }

    [[nodiscard]] static std::string appPlatform() { return "ios"; }

    [[nodiscard]] const std::filesystem::path& settingsPath() const { return _settingsPath; }

private:
    const std::filesystem::path _settingsPath;
    std::mutex _mutex;
    base::Value _settingsDictionary;  // Guarded by _mutex.
};
