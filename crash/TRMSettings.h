// The crash kit's configuration: the settings the platform downloaded, the Info.plist "Tremor" dictionary and
// built-in defaults; endpoint and switch keys can be overridden by "Tremor<Key>" environment variables.
// Any thread; a value made afresh around the current settings whenever someone asks.
#pragma once

#include <string>

#include "base/core/Object.h"
#include "base/value/Value.h"

class TRMSettings : public base::Object {
public:
    // The downloaded settings dictionary (null when none).
    explicit TRMSettings(base::Value settingsDictionary) : _settings(std::move(settingsDictionary)) {}

    [[nodiscard]] const base::Value& settingsDictionary() const { return _settings; }
    // The Info.plist "Tremor" dictionary, and the built-in one.
    [[nodiscard]] static base::Value configuration();
    [[nodiscard]] static base::Value defaultConfiguration();
    // The environment, then the Info.plist, then the default (an override is logged).
    [[nodiscard]] static base::Value valueForConfigurationKey(const std::string& key);

    [[nodiscard]] std::string reportsEndpoint() const;
    [[nodiscard]] std::string betaEndpoint() const;
    [[nodiscard]] bool shouldPackageReports() const;
    [[nodiscard]] bool shouldSubmitReports() const;
    [[nodiscard]] bool canProcessUrgentReports() const;

    [[nodiscard]] double betaSuspendDuration() const;
    [[nodiscard]] bool crashReportingEnabled() const;
    [[nodiscard]] bool errorReportingEnabled() const;
    [[nodiscard]] bool customExceptionsEnabled() const { return errorReportingEnabled(); }
    [[nodiscard]] bool userPromptEnabled() const;
    [[nodiscard]] uint32_t logBufferSize() const;
    [[nodiscard]] uint32_t errorLogBufferSize() const { return logBufferSize(); }
    [[nodiscard]] uint32_t maxCustomExceptions() const;
    [[nodiscard]] uint32_t maxCustomKeys() const;

    // The prompt's texts: the settings' "prompt" entry over the default, then the main bundle's "Tremor"
    // string table over that.
    [[nodiscard]] std::string interactivePromptTitle() const;
    [[nodiscard]] std::string interactivePromptMessage() const;
    [[nodiscard]] std::string interactivePromptCancelTitle() const;
    [[nodiscard]] std::string interactivePromptSendTitle() const;
    [[nodiscard]] std::string interactivePromptAlwaysSendTitle() const;

private:
    [[nodiscard]] const base::Value& setting(const char* group, const char* key) const;
    [[nodiscard]] std::string promptValue(const char* settingsKey, const char* localizedKey,
                                          const char* defaultValue) const;

    const base::Value _settings;
};
