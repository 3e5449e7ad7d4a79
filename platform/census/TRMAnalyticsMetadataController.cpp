/*
 * Gathers facts about the app, the device and the session into one dictionary and encodes it as
 * JSON once, at creation. The controller then keeps both the dictionary and its bytes, so later
 * readers need no encoding and cannot meet an encoding failure. Values that may be absent go
 * through a helper that omits their key.
 */
#include "platform/census/TRMAnalyticsMetadataController.h"

#include <unistd.h>

#include "base/value/JSONSerialization.h"
#include "platform/LOMApplication.h"
#include "platform/LOMDebug.h"
#include "platform/LOMNetworkOperation.h"
#include "platform/census/TRMLoomFacts.h"

namespace {
// An absent value leaves no key at all, rather than a null or an empty string.
void setIfPresent(base::Value& dictionary, const char* key, const std::optional<std::string>& value) {
    if (value) dictionary.set(key, *value);
}
}  // namespace

std::optional<std::string> TRMAnalyticsMetadataController::unwrapBetaToken(const std::optional<std::string>& token) {
    if (!token) return std::nullopt;
    const size_t colon = token->find(':');
    // Exactly one colon is accepted: "2:a:b" has a second one at index 3 and gives nothing.
    if (colon == std::string::npos || token->find(':', colon + 1) != std::string::npos) return std::nullopt;
    if (token->substr(0, colon) != "2") return std::nullopt;
    // For "2:" this is an empty string, which still counts as a token that is present.
    return token->substr(colon + 1);
}

base::Value TRMAnalyticsMetadataController::metadataWithTimeStamp(uint64_t timestamp,
                                                                  const std::optional<std::string>& betaToken) {
    const TRMLoomFacts loom = TRMLoom();
    base::Value m = base::Value::dictionary();
    m.set("generator", kGenerator);
    setIfPresent(m, "api_key", loom.APIKey);
    setIfPresent(m, "session_id", loom.executionIdentifier);
    // Milliseconds become whole seconds, rounded down: 1999 gives 1.
    m.set("started_at", static_cast<int64_t>(timestamp / 1000));
    setIfPresent(m, "install_id", loom.installID);
    setIfPresent(m, "beta_tester_token", unwrapBetaToken(betaToken));
    setIfPresent(m, "model", LOMDeviceModel());
    setIfPresent(m, "machine", LOMDeviceModel());
    m.set("locale", LOMNetworkOperation::localeIdentifier());
    setIfPresent(m, "os_build", LOMOSBuildVersion());
    m.set("os_version", LOMOSDisplayVersion());
    m.set("platform", "iOS");
    m.set("platform_code", 1);
    // Counts the processors configured, not those online at the moment, so the figure does not
    // follow cores being switched off.
    m.set("cores", static_cast<int64_t>(sysconf(_SC_NPROCESSORS_CONF)));
    m.set("bundle_id", LOMApplicationBundleIdentifier());
    setIfPresent(m, "bundle_version", LOMApplicationBuildVersion());
    setIfPresent(m, "bundle_short_version", LOMApplicationDisplayVersion());
    setIfPresent(m, "instance_id", loom.instanceIdentifier);
    return m;
}

base::Ref<TRMAnalyticsMetadataController> TRMAnalyticsMetadataController::controllerWithTimeStamp(
    uint64_t timestamp, const std::optional<std::string>& betaToken) {
    base::Value metadata = metadataWithTimeStamp(timestamp, betaToken);
    base::Error error;
    const std::string json = base::JSONSerialization::dataWithJSONObject(metadata, 0, &error);
    // An empty result counts as a failure even without an error, so a controller never holds empty
    // JSON.
    if (error || json.empty()) {
        LOMDebugLog("[Tremor:Census] Unable to JSON-encode metadata {error: %s}", error.description().c_str());
        return nullptr;
    }
    // The metadata may be moved only now, after the encoder has read it; the JSON is a separate
    // string.
    return base::make<TRMAnalyticsMetadataController>(std::move(metadata), base::Data(json.begin(), json.end()));
}
