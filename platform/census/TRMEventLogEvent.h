// Event records of the usage-event kit as written to a log file (one line each), with their analytics,
// lifecycle and metadata forms. Any thread; immutable after creation. Shared through Ref.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class TRMCensusEvent;

// 0 high, 1 medium, 2 low.
using TRMEventPriority = long;

class TRMEventLogEvent : public base::Object {
public:
    TRMEventLogEvent(TRMEventPriority priority, uint64_t timestamp, std::string key,
                     std::optional<base::Data> payload = std::nullopt)
        : _priority(priority), _timestamp(timestamp), _key(std::move(key)), _payload(std::move(payload)) {}

    [[nodiscard]] TRMEventPriority priority() const { return _priority; }
    [[nodiscard]] uint64_t timestamp() const { return _timestamp; }  // ms since 1970
    [[nodiscard]] const std::string& key() const { return _key; }
    [[nodiscard]] const std::optional<base::Data>& payload() const { return _payload; }

    // timestamp TAB key [TAB payload-length-in-bytes TAB payload] LF; the payload is not escaped.
    [[nodiscard]] base::Data eventData() const;

    [[nodiscard]] bool isEqual(const TRMEventLogEvent& other) const;
    [[nodiscard]] uint32_t hash() const;

private:
    const TRMEventPriority _priority;
    const uint64_t _timestamp;
    const std::string _key;
    const std::optional<base::Data> _payload;
};

class TRMAnalyticsEvent : public TRMEventLogEvent {
public:
    // Adds "eventId" to the values and encodes them as the JSON payload; null when they cannot be encoded.
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> eventWithPriority(TRMEventPriority priority, uint64_t timestamp,
                                                                      const std::string& key,
                                                                      const std::string& eventIdentifier,
                                                                      base::Value payloadValues = base::Value());
    // An application event: priority 2, its key, its payload dictionary.
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> eventWithCensusEvent(const TRMCensusEvent& event,
                                                                         uint64_t timestamp,
                                                                         const std::string& eventIdentifier);

    // Lifecycle events.
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> applicationInstalledEvent(uint64_t timestamp, const std::string& id);
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> applicationLaunchedEvent(uint64_t timestamp, const std::string& id);
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> applicationCrashedEvent(uint64_t timestamp, const std::string& id);
    // Null for a notification name that is not an application lifecycle notification.
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> applicationNotificationEvent(const std::string& notificationName,
                                                                                 uint64_t timestamp,
                                                                                 const std::string& id,
                                                                                 bool highPriorityEventOnBackground);

    // View-controller events: priority 2, {"view_controller_class", "view_controller_title" ("" when none)};
    // null without a class name.
    [[nodiscard]] static base::Ref<TRMAnalyticsEvent> viewControllerEvent(bool appeared, const std::string& className,
                                                                        const std::optional<std::string>& title,
                                                                        uint64_t timestamp, const std::string& id);

    [[nodiscard]] const std::string& eventIdentifier() const { return _eventIdentifier; }
    [[nodiscard]] const base::Value& stringPayloadValueDict() const { return _stringPayloadValueDict; }
    [[nodiscard]] std::string description() const override;

    TRMAnalyticsEvent(TRMEventPriority priority, uint64_t timestamp, std::string key, base::Data payload,
                      std::string eventIdentifier, base::Value values)
        : TRMEventLogEvent(priority, timestamp, std::move(key), std::move(payload)),
          _eventIdentifier(std::move(eventIdentifier)), _stringPayloadValueDict(std::move(values)) {}

private:
    const std::string _eventIdentifier;
    const base::Value _stringPayloadValueDict;
};

// Key "metadata"; the payload is the metadata JSON (none when there is no metadata).
class TRMAnalyticsMetadataEvent : public TRMEventLogEvent {
public:
    TRMAnalyticsMetadataEvent(TRMEventPriority priority, uint64_t timestamp, std::optional<base::Data> metadataJSONData)
        : TRMEventLogEvent(priority, timestamp, "metadata", std::move(metadataJSONData)) {}
    [[nodiscard]] const std::optional<base::Data>& metadataJSONData() const { return payload(); }
};

// New identifiers (upper-case UUID strings) and timestamps (floor of ms since 1970).
struct TRMAnalyticsIdentifierGenerator {
    [[nodiscard]] static std::string generateSessionFragmentIdentifier();
    [[nodiscard]] static std::string generateEventIdentifier();
};
struct TRMAnalyticsTimestampGenerator {
    [[nodiscard]] static uint64_t generateAnalyticsTimestamp();
};
