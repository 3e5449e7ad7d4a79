/*
 * Chains cheap exits before hashing the installation id, so the hash runs only for a lifecycle
 * event without a beta token. The result depends on nothing but the id and the factor, so one
 * installation keeps or loses all its sampled events together.
 */
#include "platform/census/TRMAnalyticsEventFilter.h"

#include <set>

#include "base/text/Utf16.h"
#include "platform/census/TRMEventLogEvent.h"

bool TRMAnalyticsEventFilter::shouldDiscardEvent(const TRMEventLogEvent* event,
                                                 const std::optional<std::string>& betaToken,
                                                 const std::optional<std::string>& installationID, long factor) {
    if (!event) return true;
    if (betaToken) return false;
    if (!samplingEnabledForEventType(event->key())) return false;
    return shouldDiscardEventWithInstallationID(installationID, factor);
}

bool TRMAnalyticsEventFilter::samplingEnabledForEventType(const std::string& key) {
    // Allocated once and never freed, so the set stays usable while static objects are destroyed
    // at exit.
    static const auto& kSampled = *new const std::set<std::string>{
        "app_launched",           "app_terminated",         "app_crashed",         "app_memory_warning",
        "app_entered_background", "app_entered_foreground", "app_became_inactive", "app_became_active"};
    return kSampled.contains(key);
}

bool TRMAnalyticsEventFilter::shouldDiscardEventWithInstallationID(const std::optional<std::string>& installationID,
                                                                   long factor) {
    if (!installationID || factor < 2) return false;
    return static_cast<long>(javaHashCodeForString(*installationID)) % factor != 0;
}

int32_t TRMAnalyticsEventFilter::javaHashCodeForString(const std::string& text) {
    uint32_t h = 0;
    // Unsigned arithmetic wraps by definition, where signed overflow would be undefined. "abc"
    // goes 97, 3105, 96354.
    for (char16_t c : base::toUtf16(text)) h = 31 * h + c;
    return static_cast<int32_t>(h);
}
