/*
 * Builds the records of the usage log and turns each into one line of bytes. The factories for
 * Census, lifecycle and view-controller events pick a key and a priority and go through
 * eventWithPriority, the one place that adds the identifier and encodes the JSON. Failure comes
 * back as a null Ref, so callers must test the result. eventData later copies the stored bytes
 * without encoding them again. Identifiers and timestamps are passed in by the caller; the
 * generators at the end produce them.
 */
#include "platform/census/TRMEventLogEvent.h"

#include <cmath>
#include <map>

#include "base/text/Format.h"
#include "base/text/Uuid.h"
#include "base/value/Date.h"
#include "base/value/JSONSerialization.h"
#include "platform/LOMDebug.h"
#include "platform/census/TRMCensusEvent.h"

base::Data TRMEventLogEvent::eventData() const {
    std::string line = std::to_string(static_cast<long long>(_timestamp)) + "\t" + _key;
    // The length goes ahead of the payload because the payload may itself hold TAB and LF. With 17
    // bytes, key "metadata" and time 5, the line starts with 5, TAB, metadata, TAB, 17, TAB. A
    // payload that is present but empty still gets its length 0, unlike an absent one.
    if (_payload) line += "\t" + std::to_string(_payload->size()) + "\t";
    base::Data data(line.begin(), line.end());
    if (_payload) data.insert(data.end(), _payload->begin(), _payload->end());
    data.push_back('\n');
    return data;
}

// Compares the payload bytes, so the same JSON values in another key order are not equal. An
// absent payload also differs from an empty one.
bool TRMEventLogEvent::isEqual(const TRMEventLogEvent& other) const {
    return _priority == other._priority && _timestamp == other._timestamp && _key == other._key &&
           _payload == other._payload;
}

// Uses the same four fields as isEqual, so equal events hash alike; a field that isEqual ignores
// must not be added here. The sums wrap at 32 bits, and only the low 32 bits of the timestamp
// count. For the text "ab", h gives 97 * 31 + 98 = 3105.
uint32_t TRMEventLogEvent::hash() const {
    const auto h = [](const auto& bytes) {
        uint32_t v = 0;
        for (unsigned char c : bytes) v = v * 31 + c;
        return v;
    };
    return static_cast<uint32_t>(_timestamp) * 2 + static_cast<uint32_t>(_priority) + h(_key) * 4 +
           (_payload ? h(*_payload) : 0) * 8;
}

base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::eventWithPriority(TRMEventPriority priority, uint64_t timestamp,
                                                                  const std::string& key,
                                                                  const std::string& eventIdentifier,
                                                                  base::Value payloadValues) {
    // Covers the default null argument used by the lifecycle events, whose payload becomes just
    // the identifier.
    if (!payloadValues.isDictionary()) payloadValues = base::Value::dictionary();
    // Set after the caller's values, so it replaces an "eventId" they already hold.
    payloadValues.set("eventId", eventIdentifier);
    base::Error error;
    const std::string json = base::JSONSerialization::dataWithJSONObject(payloadValues, 0, &error);
    if (error || json.empty()) {
        LOMDebugLog("[Tremor:Census] TRMAnalyticsEvent unable to JSON-encode payloadValueDictionary {error: %s}",
                    error.description().c_str());
        return nullptr;
    }
    return base::make<TRMAnalyticsEvent>(priority, timestamp, key, base::Data(json.begin(), json.end()),
                                         eventIdentifier, std::move(payloadValues));
}

base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::eventWithCensusEvent(const TRMCensusEvent& event, uint64_t timestamp,
                                                                     const std::string& eventIdentifier) {
    return eventWithPriority(2, timestamp, event.key(), eventIdentifier, event.payloadDictionary());
}

base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::applicationInstalledEvent(uint64_t timestamp, const std::string& id) {
    return eventWithPriority(0, timestamp, "app_installed", id);
}
base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::applicationLaunchedEvent(uint64_t timestamp, const std::string& id) {
    return eventWithPriority(1, timestamp, "app_launched", id);
}
base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::applicationCrashedEvent(uint64_t timestamp, const std::string& id) {
    return eventWithPriority(1, timestamp, "app_crashed", id);
}

base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::applicationNotificationEvent(const std::string& name,
                                                                             uint64_t timestamp, const std::string& id,
                                                                             bool highPriorityEventOnBackground) {
    // Created on first use and never destroyed, so a call made while the process is exiting still
    // finds the table.
    static const auto& kEvents = *new const std::map<std::string, std::pair<std::string, TRMEventPriority>>{
        {"UIApplicationWillTerminateNotification", {"app_terminated", 1}},
        {"UIApplicationDidReceiveMemoryWarningNotification", {"app_memory_warning", 1}},
        {"UIApplicationDidEnterBackgroundNotification", {"app_entered_background", 1}},
        {"UIApplicationWillEnterForegroundNotification", {"app_entered_foreground", 1}},
        {"UIApplicationWillResignActiveNotification", {"app_became_inactive", 1}},
        {"UIApplicationDidBecomeActiveNotification", {"app_became_active", 0}},
    };
    const auto it = kEvents.find(name);
    if (it == kEvents.end()) return nullptr;
    TRMEventPriority priority = it->second.second;
    // Raised from 1 to 0, since the lower number is the higher priority; the other notifications
    // ignore the flag.
    if (it->second.first == "app_became_inactive" && highPriorityEventOnBackground) priority = 0;
    return eventWithPriority(priority, timestamp, it->second.first, id);
}

base::Ref<TRMAnalyticsEvent> TRMAnalyticsEvent::viewControllerEvent(bool appeared, const std::string& className,
                                                                    const std::optional<std::string>& title,
                                                                    uint64_t timestamp, const std::string& id) {
    if (className.empty()) return nullptr;
    // A missing title and an empty one both give "" in the payload.
    return eventWithPriority(2, timestamp, appeared ? "view_controller_appeared" : "view_controller_disappeared", id,
                             base::Value::dictionary({{"view_controller_class", className},
                                                      {"view_controller_title", title.value_or("")}}));
}

std::string TRMAnalyticsEvent::description() const {
    return "TRMAnalyticsEvent {id=" + _eventIdentifier + ", key=" + key() +
           ", stringPayloadValueDict=" + _stringPayloadValueDict.description() + "}";
}

// Both kinds of identifier come from the same call, so nothing in the string tells them apart.
std::string TRMAnalyticsIdentifierGenerator::generateSessionFragmentIdentifier() { return base::uuidString(); }
std::string TRMAnalyticsIdentifierGenerator::generateEventIdentifier() { return base::uuidString(); }

uint64_t TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp() {
    // Seconds with a fraction become whole milliseconds, rounded down: 1.2345 s gives 1234.
    return static_cast<uint64_t>(std::floor(base::Date::now().timeIntervalSince1970() * 1000.0));
}
