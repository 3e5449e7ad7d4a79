/*
 * Checks how Census events validate their attributes and how events and application notifications
 * become log records. The first tests call the static validators directly with a log capture alive
 * around the call, because a refusal shows only as a missing entry and a log line. Others build
 * events through the Census facade or TRMCensusCustomEvent, pass them to TRMAnalyticsEvent and
 * decode the JSON payload again, so the expectations do not depend on its key order. The rest
 * cover line layout, priorities, identifiers and timestamps.
 */
#include "platform/census/TRMCensusEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/text/Log.h"
#include "base/value/JSONSerialization.h"
#include "platform/census/Census.h"
#include "platform/census/TRMEventLogEvent.h"

namespace {

std::string text(const base::Data& data) { return std::string(data.begin(), data.end()); }

TEST(TRMCensusEvent, AttributeValidationTable) {
    struct Case {
        const char* name;
        base::Value key;
        base::Value value;
        bool stored;
        // Null means that the call must log nothing at all, not just that no text is expected.
        const char* logged;
    };
    const Case cases[] = {
        {"string", base::Value("k"), base::Value("v"), true, nullptr},
        {"number", base::Value("k"), base::Value(3.5), true, nullptr},
        {"boolean counts as number", base::Value("k"), base::Value(true), true, nullptr},
        {"null value skipped silently", base::Value("k"), base::Value(), false, nullptr},
        {"null key skipped silently", base::Value(), base::Value("v"), false, nullptr},
        {"date refused", base::Value("k"), base::Value(base::Date(0)), false, "values must be of type NSString or NSNumber"},
        {"array refused", base::Value("k"), base::Value::array({1}), false, "values must be of type NSString or NSNumber"},
        {"number key refused", base::Value(7), base::Value("v"), false, "keys must be of type NSString"},
        {"NaN refused", base::Value("k"), base::Value(std::nan("")), false, "values must be finite numbers"},
        {"infinity refused", base::Value("k"), base::Value(-std::numeric_limits<double>::infinity()), false,
         "values must be finite numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture and an empty dictionary for each row keep one case's message or entry from
        // satisfying the next.
        base::LogCapture capture;
        base::Value dictionary = base::Value::dictionary();
        // The arguments go value first, then key, the reverse of the column order in the table.
        TRMCensusEvent::addAttribute(c.value, c.key, dictionary);
        EXPECT_EQ(dictionary.size(), c.stored ? 1u : 0u);
        if (c.logged) EXPECT_TRUE(capture.contains(c.logged));
        else EXPECT_TRUE(capture.messages().empty());
    }
}

TEST(TRMCensusEvent, LongStringsAreCutTo100Utf16UnitsAndLogged) {
    base::LogCapture capture;
    // 149 units plus one for the accented letter make 150 UTF-16 units in 151 bytes; the cut keeps
    // the first 100, so the expected text is all 'a'.
    std::string value(149, 'a');
    value += "\xC3\xA9";  // one more unit, two bytes
    // Left null, not made a dictionary first; addAttribute must still store the entry. The
    // 120-unit key is cut to 100 as well, so the lookup below uses the short key.
    base::Value dictionary;
    TRMCensusEvent::addAttribute(base::Value(value), base::Value(std::string(120, 'k')), dictionary);
    ASSERT_EQ(dictionary.size(), 1u);
    EXPECT_EQ(dictionary[std::string(100, 'k')].asString(), std::string(100, 'a'));
    EXPECT_TRUE(capture.contains(
        "[Tremor:Census] Maximum length for an Event attributes exceeded. Truncating to 100 characters."));
}

TEST(TRMCensusEvent, TheTwentyFirstAttributeIsKeptTheTwentySecondRefused) {
    base::Value attributes = base::Value::dictionary();
    // Counting from 100 gives every key three digits, so text order and number order agree: k100
    // to k120 fill the 21 places and k121 is left over.
    for (int i = 0; i < 22; ++i) attributes.set("k" + std::to_string(100 + i), i);
    base::LogCapture capture;
    const base::Value filtered = TRMCensusEvent::filterCustomAttributes(attributes);
    EXPECT_EQ(filtered.size(), 21u);
    EXPECT_FALSE(filtered.contains("k121"));
    EXPECT_TRUE(capture.contains("[Tremor:Census] Maximum number of Event attributes exceeded. Ignoring attribute"));
}

TEST(TRMCensusEvent, PredefinedValueForms) {
    auto purchase = Census::purchaseEvent(1.99, "USD", true, "cake", "id-1", "food", base::Value());
    const base::Value& p = purchase->predefinedAttributes();
    // The price is stored as whole millionths: 1.99 * 1000000 = 1990000.
    EXPECT_EQ(p["item_price"], base::Value(int64_t{1990000}));
    EXPECT_EQ(p["success"], base::Value("true"));
    EXPECT_EQ(p["currency"], base::Value("USD"));
    EXPECT_EQ(purchase->payloadDictionary()["predefined_type"], base::Value("purchase"));

    auto levelEnd = Census::levelEndEvent("one", base::Value(12.5), std::nullopt);
    // An absent flag leaves the key out instead of storing a null.
    EXPECT_FALSE(levelEnd->predefinedAttributes().contains("success"));
    EXPECT_EQ(levelEnd->predefinedAttributes()["score"], base::Value(12.5));

    // The fraction is dropped, not rounded: 4.9 gives 4.
    EXPECT_EQ(TRMCensusEvent::serializeNSNumberAsInteger(4.9), base::Value(4));
    EXPECT_TRUE(TRMCensusEvent::serializePriceToMicros(std::nullopt).isNull());
}

// A number that cannot be written as JSON is left out, so that the rest of the event is still recorded.
TEST(TRMCensusEvent, ANonFiniteNumberIsLeftOutAndTheEventStillRecorded) {
    const double infinity = std::numeric_limits<double>::infinity();
    auto purchase = Census::purchaseEvent(infinity, "USD", true, "cake", "id-1", "food",
                                          base::Value::dictionary({{"guests", 4}, {"share", std::nan("")}}));
    EXPECT_FALSE(purchase->predefinedAttributes().contains("item_price"));
    EXPECT_FALSE(purchase->customAttributes().contains("share"));
    // JSON has no form for NaN or infinity, so this record depends on both numbers having been
    // dropped before the encoding.
    auto record = TRMAnalyticsEvent::eventWithCensusEvent(*purchase, 42, "E1");
    ASSERT_TRUE(record);
    const base::Value payload = base::JSONSerialization::JSONObjectWithData(*record->payload());
    EXPECT_EQ(payload["predefined_attributes"]["item_name"], base::Value("cake"));
    EXPECT_EQ(payload["custom_attributes"], base::Value::dictionary({{"guests", 4}}));
}

TEST(TRMCensusEvent, CustomEventNeedsAName) {
    EXPECT_FALSE(TRMCensusCustomEvent::eventWithName(std::nullopt));
    auto event = TRMCensusCustomEvent::eventWithName("party", base::Value::dictionary({{"guests", 4}}));
    ASSERT_TRUE(event);
    const base::Value payload = event->payloadDictionary();
    EXPECT_EQ(event->key(), "custom");
    EXPECT_EQ(payload["custom_type"], base::Value("party"));
    EXPECT_EQ(payload["custom_attributes"]["guests"], base::Value(4));
    // The dictionary is there even though this event added no predefined attributes.
    EXPECT_TRUE(payload["predefined_attributes"].isDictionary());
}

TEST(TRMEventLogEvent, LineLayout) {
    // Without a payload the line ends right after the key, with no second TAB and no length.
    EXPECT_EQ(text(TRMEventLogEvent(1, 1500000000123, "app_launched").eventData()), "1500000000123\tapp_launched\n");
    // The length counts bytes, not characters: the accented letter takes two, so 16 characters
    // make 17 bytes. A reader needs that count, since the LF inside the payload does not end the
    // record.
    const std::string payload = "{\"a\":\"wx\ty\nz\u00e9!\"}";  // 17 bytes, TAB and LF left as they are
    ASSERT_EQ(payload.size(), 17u);
    EXPECT_EQ(text(TRMEventLogEvent(0, 5, "metadata", base::Data(payload.begin(), payload.end())).eventData()),
              "5\tmetadata\t17\t" + payload + "\n");
}

TEST(TRMAnalyticsEvent, LifecycleKeysAndPriorities) {
    struct Case {
        const char* notification;
        const char* key;
        long priority, priorityOnBackgroundFlush;
    };
    // Only the resign-active row differs between the last two columns: 1 normally, 0 with the
    // background flag set.
    const Case cases[] = {
        {"UIApplicationWillTerminateNotification", "app_terminated", 1, 1},
        {"UIApplicationDidReceiveMemoryWarningNotification", "app_memory_warning", 1, 1},
        {"UIApplicationDidEnterBackgroundNotification", "app_entered_background", 1, 1},
        {"UIApplicationWillEnterForegroundNotification", "app_entered_foreground", 1, 1},
        {"UIApplicationWillResignActiveNotification", "app_became_inactive", 1, 0},
        {"UIApplicationDidBecomeActiveNotification", "app_became_active", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notification);
        auto normal = TRMAnalyticsEvent::applicationNotificationEvent(c.notification, 1, "ID", false);
        auto flush = TRMAnalyticsEvent::applicationNotificationEvent(c.notification, 1, "ID", true);
        ASSERT_TRUE(normal && flush);
        EXPECT_EQ(normal->key(), c.key);
        EXPECT_EQ(normal->priority(), c.priority);
        EXPECT_EQ(flush->priority(), c.priorityOnBackgroundFlush);
        const base::Value payload = base::JSONSerialization::JSONObjectWithData(*normal->payload());
        // Comparing the whole dictionary also shows that a lifecycle event carries nothing but its
        // identifier.
        EXPECT_EQ(payload, base::Value::dictionary({{"eventId", "ID"}}));
    }
    EXPECT_FALSE(TRMAnalyticsEvent::applicationNotificationEvent("SomethingElse", 1, "ID", false));
    EXPECT_EQ(TRMAnalyticsEvent::applicationInstalledEvent(1, "I")->priority(), 0);
    EXPECT_EQ(TRMAnalyticsEvent::applicationCrashedEvent(1, "I")->key(), "app_crashed");
}

TEST(TRMAnalyticsEvent, ApplicationEventsAreLowPriorityWithTheirPayload) {
    auto custom = TRMCensusCustomEvent::eventWithName("cake");
    auto record = TRMAnalyticsEvent::eventWithCensusEvent(*custom, 42, "E1");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->priority(), 2);
    EXPECT_EQ(record->key(), "custom");
    const base::Value payload = base::JSONSerialization::JSONObjectWithData(*record->payload());
    EXPECT_EQ(payload["eventId"], base::Value("E1"));
    EXPECT_EQ(payload["custom_type"], base::Value("cake"));
}

TEST(TRMAnalyticsIdentifierGenerator, UpperCaseUuidsAndMillisecondTimestamps) {
    const std::string id = TRMAnalyticsIdentifierGenerator::generateEventIdentifier();
    // 32 hexadecimal digits and 4 hyphens make 36 characters.
    ASSERT_EQ(id.size(), 36u);
    for (char c : id) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
    const uint64_t now = TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp();
    // The bound tells milliseconds from seconds: a count of seconds is a thousand times smaller
    // and would fail.
    EXPECT_GT(now, 1500000000000u);
}

}  // namespace
