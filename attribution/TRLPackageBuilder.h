// Builds the four kinds of activity package from the device info, a copy of the activity state, the
// config and one creation time. Used on one thread at a time (the activity queue); short-lived.
#pragma once

#include <optional>
#include <string>

#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLUtil.h"
#include "base/core/Ref.h"
#include "base/value/Date.h"
#include "base/value/Value.h"

class TRLActivityState;
class TRLAttribution;
class TRLConfig;
class TRLDeviceInfo;
class TRLEvent;

class TRLPackageBuilder {
public:
    // The state is copied; a null state leaves the state's parameters out.
    TRLPackageBuilder(TRLDeviceInfo* deviceInfo, const TRLActivityState* activityState, TRLConfig* config,
                      double createdAt);

    // Click-only inputs, set before buildClickPackage.
    base::Ref<TRLAttribution> attribution;
    std::optional<base::Date> purchaseTime;
    std::optional<base::Date> clickTime;
    base::Value iadDetails;          // dictionary or null
    base::Value deeplinkParameters;  // dictionary or null

    [[nodiscard]] base::Ref<TRLActivityPackage> buildSessionPackage() const;
    [[nodiscard]] base::Ref<TRLActivityPackage> buildEventPackage(const TRLEvent* event) const;
    [[nodiscard]] base::Ref<TRLActivityPackage> buildClickPackage(const std::string& source) const;
    [[nodiscard]] base::Ref<TRLActivityPackage> buildAttributionPackage() const;

    // "(%.5f %@, '%@')" with revenue, or "'%@'" with the event token alone.
    [[nodiscard]] static std::string eventSuffix(const TRLEvent* event);

    // The setters; each adds at most one entry, and leaves it out as described.
    static void setString(TRLParameters& p, const std::optional<std::string>& value, const std::string& key);
    static void setInt(TRLParameters& p, int value, const std::string& key);  // only 0 or more
    static void setBool(TRLParameters& p, bool value, const std::string& key);
    static void setDate1970(TRLParameters& p, double seconds, const std::string& key);  // only 0 or more
    static void setDate(TRLParameters& p, const std::optional<base::Date>& date, const std::string& key);
    // Rounded to whole seconds, halves away from zero; only 0 or more.
    static void setDuration(TRLParameters& p, double seconds, const std::string& key);
    static void setNumber(TRLParameters& p, const std::optional<double>& value, const std::string& key);  // "%.5f"
    // Non-empty dictionaries only, values converted to text, written as JSON.
    static void setDictionary(TRLParameters& p, const base::Value& dictionary, const std::string& key);

private:
    [[nodiscard]] base::Ref<TRLActivityPackage> defaultPackage() const;
    // The parameter sets: the default set of sessions and events, and the ids set of the others.
    void injectDefaults(TRLParameters& p) const;
    void injectIds(TRLParameters& p) const;
    void injectDeviceInfoIds(TRLParameters& p) const;
    void injectDeviceInfo(TRLParameters& p) const;
    void injectConfig(TRLParameters& p) const;
    void injectActivityState(TRLParameters& p) const;
    void injectCreatedAt(TRLParameters& p) const;

    base::Ref<TRLDeviceInfo> _deviceInfo;
    base::Ref<TRLActivityState> _activityState;
    base::Ref<TRLConfig> _config;
    double _createdAt;
};
