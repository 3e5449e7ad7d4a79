/*
 * Answers the crash kit's options from two separate sources. Endpoints and the package, submit and
 * urgent switches go through valueForConfigurationKey, which tries the environment, then the main
 * bundle's "Tremor" entry, then built-in defaults, anew on each call. The other options are read
 * from _settings by group and key, with a fallback written beside each accessor. Prompt texts
 * additionally pass through the bundle's localization.
 */
#include "crash/TRMSettings.h"

#include <cstdlib>

#include "base/fs/Bundle.h"
#include "base/text/Log.h"

using base::Value;

// Without a main bundle this is a null Value, and valueForConfigurationKey then relies on its
// lookup being null to reach the defaults.
Value TRMSettings::configuration() {
    base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
    return bundle ? bundle->objectForInfoDictionaryKey("Tremor") : Value();
}

// Holds an entry for each key the configuration accessors below ask for; a new accessor needs one
// here too, or an unconfigured key has no default to fall back on.
Value TRMSettings::defaultConfiguration() {
    return Value::dictionary({
        {"ReportsEndpoint", "https://reports.loom.io"},
        {"BetaEndpoint", "https://api.loom.io"},
        {"PackageReports", true},
        {"SubmitReports", true},
        {"UrgentReports", true},
    });
}

Value TRMSettings::valueForConfigurationKey(const std::string& key) {
    // The variable is "Tremor" plus the key, so TremorSubmitReports overrides SubmitReports. A
    // variable set to an empty string still wins, because only an unset one makes getenv answer
    // null. The override is a string Value even for switches, which leaves its meaning to
    // boolValue.
    if (const char* override = getenv(("Tremor" + key).c_str())) {
        base::log("[Tremor:Crash] override: '%s' => '%s'", key.c_str(), override);
        return Value(override);
    }
    const Value configured = configuration()[key];
    // Only null falls through to the defaults, so a configured false stays false.
    return configured.isNull() ? defaultConfiguration()[key] : configured;
}

std::string TRMSettings::reportsEndpoint() const { return valueForConfigurationKey("ReportsEndpoint").stringValue(); }
std::string TRMSettings::betaEndpoint() const { return valueForConfigurationKey("BetaEndpoint").stringValue(); }
bool TRMSettings::shouldPackageReports() const { return valueForConfigurationKey("PackageReports").boolValue(); }
bool TRMSettings::shouldSubmitReports() const { return valueForConfigurationKey("SubmitReports").boolValue(); }
bool TRMSettings::canProcessUrgentReports() const { return valueForConfigurationKey("UrgentReports").boolValue(); }

// Answers a reference rather than a copy; the accessors use it at once and do not keep it. A null
// result is what makes them choose their fallback.
const Value& TRMSettings::setting(const char* group, const char* key) const { return _settings[group][key]; }

namespace {
// Null means not configured; an explicit false is kept even where the fallback is true.
bool boolOr(const Value& value, bool fallback) { return value.isNull() ? fallback : value.boolValue(); }
// A configured 0 stays 0 rather than becoming the fallback.
uint32_t unsignedOr(const Value& value, uint32_t fallback) {
    return value.isNull() ? fallback : static_cast<uint32_t>(value.unsignedIntegerValue());
}
}  // namespace

double TRMSettings::betaSuspendDuration() const {
    const Value& value = setting("beta", "update_suspend_duration");
    return value.isNull() ? 3600 : value.doubleValue();
}
bool TRMSettings::crashReportingEnabled() const { return boolOr(setting("features", "collect_reports"), true); }
bool TRMSettings::errorReportingEnabled() const {
    return boolOr(setting("features", "collect_logged_exceptions"), true);
}
// Unlike the two collecting switches above, this one is off until the settings turn it on.
bool TRMSettings::userPromptEnabled() const { return boolOr(setting("features", "prompt_enabled"), false); }
uint32_t TRMSettings::logBufferSize() const { return unsignedOr(setting("session", "log_buffer_size"), 65536); }
uint32_t TRMSettings::maxCustomExceptions() const {
    return unsignedOr(setting("session", "max_custom_exception_events"), 16);
}
uint32_t TRMSettings::maxCustomKeys() const {
    return unsignedOr(setting("session", "max_custom_key_value_pairs"), 16);
}

// The configured text, or defaultValue when there is none, is handed to the bundle's lookup in the
// "Tremor" table as its value argument. With no main bundle that text is answered directly: an
// unconfigured title gives "Send Crash Report?".
std::string TRMSettings::promptValue(const char* settingsKey, const char* localizedKey, const char* defaultValue) const {
    const Value& configured = setting("prompt", settingsKey);
    const std::string value = configured.isNull() ? std::string(defaultValue) : configured.stringValue();
    base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
    return bundle ? bundle->localizedStringForKey(localizedKey, value, "Tremor") : value;
}

std::string TRMSettings::interactivePromptTitle() const {
    return promptValue("title", "TremorCrashSubmissionPromptTitle", "Send Crash Report?");
}
std::string TRMSettings::interactivePromptMessage() const {
    return promptValue("message", "TremorCrashSubmissionPromptMessage",
                       "Looks like we crashed! Please help us fix the problem by sending a crash report.");
}
std::string TRMSettings::interactivePromptCancelTitle() const {
    return promptValue("cancel_button_title", "TremorCrashSubmissionCancelTitle", "Don't Send");
}
std::string TRMSettings::interactivePromptSendTitle() const {
    return promptValue("send_button_title", "TremorCrashSubmissionSendTitle", "Send");
}
std::string TRMSettings::interactivePromptAlwaysSendTitle() const {
    return promptValue("always_send_button_title", "TremorCrashSubmissionAlwaysSendTitle", "Always Send");
}
