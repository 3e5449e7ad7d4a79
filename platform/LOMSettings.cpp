/*
 * Reads the settings file on demand and keeps the parsed object in memory until it is cleared. The
 * accessors go through settingsDictionary(), which does the locking.
 */
#include "platform/LOMSettings.h"

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "base/value/JSONSerialization.h"

base::Value LOMSettings::settingsDictionary() {
    std::lock_guard lock(_mutex);
    if (!_settingsDictionary.isNull()) return _settingsDictionary;
    auto text = base::FileManager::readTextFile(_settingsPath);
    // A missing file is not cached, so a later call finds one written since.
    if (!text) return {};
    base::Error error;
    base::Value parsed = base::JSONSerialization::JSONObjectWithData(*text, 0, &error);
    if (!parsed.isDictionary()) {
        // Valid JSON such as an array parses without an error, so one is made for the log.
        if (!error) error = base::Error::withDescription("LOMSettings", -1, "The settings are not a JSON object.");
        base::checkedLog("[Loom] Could not load settings with error: %s", error.localizedDescription().c_str());
        base::FileManager::removeItem(_settingsPath);
        return {};
    }
    _settingsDictionary = parsed;
    return _settingsDictionary;
}

void LOMSettings::clearSettingsDictionary() {
    std::lock_guard lock(_mutex);
    _settingsDictionary = base::Value();
}

base::Value LOMSettings::appSettings() { return settingsDictionary()["app"]; }

base::Value LOMSettings::appStatus() { return appSettings()["status"]; }
