/*
 * Turns device info, activity state, config and event or click data into packages of text
 * parameters. Each build method starts from defaultPackage, adds a shared parameter set through
 * injectDefaults or injectIds, then its own extras, and last the path and kind. Values reach the
 * parameters only through the static setters, which leave out what is missing or out of range, so
 * the build methods pass optional values on unchecked. A source object that is null drops its
 * whole group instead of failing.
 */
#include "attribution/TRLPackageBuilder.h"

#include <cmath>

#include "attribution/TRLActivityState.h"
#include "attribution/TRLAttribution.h"
#include "attribution/TRLConfig.h"
#include "attribution/TRLDeviceInfo.h"
#include "attribution/TRLEvent.h"
#include "base/text/Format.h"
#include "base/value/JSONSerialization.h"

// Only the state is copied: later changes to the caller's state do not show in the packages, while
// device info and config are shared and read at build time. Each package from one builder carries
// the same createdAt.
TRLPackageBuilder::TRLPackageBuilder(TRLDeviceInfo* deviceInfo, const TRLActivityState* activityState,
                                     TRLConfig* config, double createdAt)
    : _deviceInfo(deviceInfo), _activityState(activityState ? activityState->copy() : nullptr), _config(config),
      _createdAt(createdAt) {}

// The client SDK text is set even without device info, from TRLUtil, because it is a field of the
// package and not a parameter that may be left out.
base::Ref<TRLActivityPackage> TRLPackageBuilder::defaultPackage() const {
    auto package = base::make<TRLActivityPackage>();
    package->clientSdk = _deviceInfo ? _deviceInfo->clientSdk : TRLUtil::clientSdk();
    return package;
}

base::Ref<TRLActivityPackage> TRLPackageBuilder::buildSessionPackage() const {
    auto package = defaultPackage();
    TRLParameters& p = package->parameters;
    injectDefaults(p);
    // The interval belongs to sessions alone, so it is not part of injectActivityState. A negative
    // one is left out by setDuration.
    if (_activityState) setDuration(p, _activityState->lastInterval, "last_interval");
    if (_config) setString(p, _config->defaultTracker, "default_tracker");
    package->path = "/session";
    package->activityKind = TRLActivityKindSession;
    return package;
}

// The event must not be null; it is read without a check. Its token is not checked for validity
// here: a missing one merely leaves out event_token and shows as (null) in the suffix.
base::Ref<TRLActivityPackage> TRLPackageBuilder::buildEventPackage(const TRLEvent* event) const {
    auto package = defaultPackage();
    TRLParameters& p = package->parameters;
    injectDefaults(p);
    // This is the count held by the copy made in the constructor, so the caller must count the
    // event before creating the builder for it to be included.
    if (_activityState) setInt(p, _activityState->eventCount, "event_count");
    setNumber(p, event->revenue(), "revenue");
    setString(p, event->currency(), "currency");
    setString(p, event->eventToken(), "event_token");
    // An event without parameters gives an empty dictionary, which setDictionary then leaves out,
    // so no key with "{}" is sent.
    auto toValue = [](const std::map<std::string, std::string>& m) {
        base::Value v = base::Value::dictionary();
        for (const auto& [key, value] : m) v.set(key, value);
        return v;
    };
    setDictionary(p, toValue(event->callbackParameters()), "callback_params");
    setDictionary(p, toValue(event->partnerParameters()), "partner_params");
    // A receipt marked empty is sent as the plain word "empty", any other as Base64. The
    // transaction id goes out only in these two branches, so an event without a receipt sends
    // none.
    if (event->emptyReceipt()) {
        setString(p, "empty", "receipt");
        setString(p, event->transactionId(), "transaction_id");
    } else if (event->receipt()) {
        setString(p, TRLUtil::encodeBase64(*event->receipt()), "receipt");
        setString(p, event->transactionId(), "transaction_id");
    }
    package->path = "/event";
    package->activityKind = TRLActivityKindEvent;
    package->suffix = eventSuffix(event);
    return package;
}

base::Ref<TRLActivityPackage> TRLPackageBuilder::buildClickPackage(const std::string& source) const {
    auto package = defaultPackage();
    TRLParameters& p = package->parameters;
    // The ids set holds no activity state, so a click carries no session counters even when the
    // builder was given a state.
    injectIds(p);
    setString(p, source, "source");
    setDictionary(p, deeplinkParameters, "params");
    setDate(p, clickTime, "click_time");
    setDate(p, purchaseTime, "purchase_time");
    // The attribution is optional, and so is each of its texts: an empty campaign, for example, is
    // left out while the tracker is still sent.
    if (attribution) {
        setString(p, attribution->trackerName, "tracker");
        setString(p, attribution->campaign, "campaign");
        setString(p, attribution->adgroup, "adgroup");
        setString(p, attribution->creative, "creative");
    }
    setDictionary(p, iadDetails, "details");
    package->path = "/sdk_click";
    package->activityKind = TRLActivityKindClick;
    return package;
}

base::Ref<TRLActivityPackage> TRLPackageBuilder::buildAttributionPackage() const {
    auto package = defaultPackage();
    TRLParameters& p = package->parameters;
    injectIds(p);
    package->path = "/attribution";
    package->activityKind = TRLActivityKindAttribution;
    return package;
}

std::string TRLPackageBuilder::eventSuffix(const TRLEvent* event) {
    const std::string token = event->eventToken().value_or("(null)");
    if (event->revenue()) {
        // The temporary made by value_or lives until the end of the full expression, so its
        // c_str() stays valid during the formatting. A revenue of 0.99 in EUR for token abc123
        // gives (0.99000 EUR, 'abc123').
        return base::checkedFormat("(%.5f %s, '%s')", *event->revenue(), event->currency().value_or("(null)").c_str(),
                                   token.c_str());
    }
    return "'" + token + "'";
}

void TRLPackageBuilder::injectDefaults(TRLParameters& p) const {
    injectDeviceInfo(p);
    injectConfig(p);
    injectActivityState(p);
    injectCreatedAt(p);
}

void TRLPackageBuilder::injectIds(TRLParameters& p) const {
    injectDeviceInfoIds(p);
    injectConfig(p);
    injectCreatedAt(p);
}

// Kept apart from injectDeviceInfo so that both parameter sets can use it. Either id is left out
// when it is missing or empty.
void TRLPackageBuilder::injectDeviceInfoIds(TRLParameters& p) const {
    if (!_deviceInfo) return;
    setString(p, _deviceInfo->idForAdvertisers, "idfa");
    setString(p, _deviceInfo->vendorId, "idfv");
}

void TRLPackageBuilder::injectDeviceInfo(TRLParameters& p) const {
    injectDeviceInfoIds(p);
    if (!_deviceInfo) return;
    setString(p, _deviceInfo->fbAttributionId, "fb_id");
    setInt(p, _deviceInfo->trackingEnabled ? 1 : 0, "tracking_enabled");
    setString(p, _deviceInfo->pushToken, "push_token");
    setString(p, _deviceInfo->bundeIdentifier, "bundle_id");
    setString(p, _deviceInfo->bundleVersion, "app_version");
    setString(p, _deviceInfo->bundleShortVersion, "app_version_short");
    setString(p, _deviceInfo->deviceType, "device_type");
    setString(p, _deviceInfo->deviceName, "device_name");
    setString(p, _deviceInfo->osName, "os_name");
    setString(p, _deviceInfo->systemVersion, "os_version");
    setString(p, _deviceInfo->languageCode, "language");
    setString(p, _deviceInfo->countryCode, "country");
}

void TRLPackageBuilder::injectConfig(TRLParameters& p) const {
    if (!_config) return;
    setString(p, _config->appToken(), "app_token");
    setString(p, _config->environment(), "environment");
    // A false flag is sent as "0", so the key is present whenever there is a config.
    setBool(p, _config->hasDelegate(), "needs_attribution_data");
}

void TRLPackageBuilder::injectActivityState(TRLParameters& p) const {
    if (!_activityState) return;
    setInt(p, _activityState->sessionCount, "session_count");
    setInt(p, _activityState->subsessionCount, "subsession_count");
    setDuration(p, _activityState->sessionLength, "session_length");
    setDuration(p, _activityState->timeSpent, "time_spent");
    setString(p, _activityState->uuid, "ios_uuid");
}

void TRLPackageBuilder::injectCreatedAt(TRLParameters& p) const { setDate1970(p, _createdAt, "created_at"); }

// Missing and empty are treated alike. Leaving a value out does not remove an entry already stored
// under the key.
void TRLPackageBuilder::setString(TRLParameters& p, const std::optional<std::string>& value, const std::string& key) {
    if (!value || value->empty()) return;
    p[key] = *value;
}

// Zero is a real value and is sent; a negative number stands for one that is not known.
void TRLPackageBuilder::setInt(TRLParameters& p, int value, const std::string& key) {
    if (value < 0) return;
    p[key] = std::to_string(value);
}

void TRLPackageBuilder::setBool(TRLParameters& p, bool value, const std::string& key) { setInt(p, value ? 1 : 0, key); }

void TRLPackageBuilder::setDate1970(TRLParameters& p, double seconds, const std::string& key) {
    if (seconds < 0) return;
    p[key] = TRLUtil::formatSeconds1970(seconds);
}

void TRLPackageBuilder::setDate(TRLParameters& p, const std::optional<base::Date>& date, const std::string& key) {
    if (!date) return;
    p[key] = TRLUtil::formatDate(*date);
}

void TRLPackageBuilder::setDuration(TRLParameters& p, double seconds, const std::string& key) {
    if (seconds < 0) return;
    setInt(p, static_cast<int>(std::lround(seconds)), key);
}

// Unlike setInt and setDuration, this has no lower limit; only a missing value is left out.
void TRLPackageBuilder::setNumber(TRLParameters& p, const std::optional<double>& value, const std::string& key) {
    if (!value) return;
    p[key] = base::checkedFormat("%.5f", *value);
}

// The type test comes first because the click dictionaries may be null values.
void TRLPackageBuilder::setDictionary(TRLParameters& p, const base::Value& dictionary, const std::string& key) {
    if (!dictionary.isDictionary() || dictionary.empty()) return;
    base::Value converted = TRLUtil::convertDictionaryValues(dictionary);
    std::string json = base::JSONSerialization::dataWithJSONObject(converted);
    // Empty output from the serializer leaves the key out, so the rest of the package can still
    // go.
    if (json.empty()) return;
    p[key] = json;
}
