/*
 * Pins the hash to fixed values, runs a table of discard decisions through the filter, and then
 * checks the metadata controller: the JSON it builds from supplied facts, and the beta token forms
 * it refuses. The table needs ids whose hash has a given parity and sign, which a helper finds by
 * searching with the hash under test.
 */
#include "platform/census/TRMAnalyticsEventFilter.h"

#include <gtest/gtest.h>

#include "base/value/JSONSerialization.h"
#include "platform/census/TRMAnalyticsMetadataController.h"
#include "platform/census/TRMEventLogEvent.h"
#include "platform/census/TRMLoomFacts.h"

namespace {

// Installation ids with known hashes.
std::string idWithHash(bool odd, bool negative) {
    // Tries install-0, install-1 and so on with no upper bound, so a hash that never gave the
    // wanted parity and sign would hang the test instead of failing it.
    for (int i = 0;; ++i) {
        const std::string id = "install-" + std::to_string(i);
        const int32_t h = TRMAnalyticsEventFilter::javaHashCodeForString(id);
        // Compares the remainder with 0, not 1, because a negative odd hash leaves -1.
        if ((h % 2 != 0) == odd && (h < 0) == negative) return id;
    }
}

TEST(TRMAnalyticsEventFilter, JavaHash) {
    EXPECT_EQ(TRMAnalyticsEventFilter::javaHashCodeForString("abc"), 96354);
    EXPECT_EQ(TRMAnalyticsEventFilter::javaHashCodeForString(""), 0);
    // Over UTF-16 units: U+1F382 is the surrogate pair D83C DF82.
    EXPECT_EQ(TRMAnalyticsEventFilter::javaHashCodeForString("\xF0\x9F\x8E\x82"), 0xD83C * 31 + 0xDF82);
}

TEST(TRMAnalyticsEventFilter, SamplingDecisions) {
    const TRMEventLogEvent launched(1, 1, "app_launched");
    const TRMEventLogEvent installed(0, 1, "app_installed");
    const TRMEventLogEvent custom(2, 1, "custom");
    const std::string even = idWithHash(false, false), odd = idWithHash(true, false), negativeOdd = idWithHash(true, true);
    struct Case {
        const char* name;
        const TRMEventLogEvent* event;
        std::optional<std::string> beta, install;
        long factor;
        bool discard;
    };
    // The beta, install-event and custom-event rows use the odd id at factor 2, which would be
    // discarded if their early exit were missing. The null event has the even id for the opposite
    // reason: only the null check can discard it.
    const Case cases[] = {
        {"no event", nullptr, std::nullopt, even, 2, true},
        {"factor 0 keeps", &launched, std::nullopt, odd, 0, false},
        {"factor 1 keeps", &launched, std::nullopt, odd, 1, false},
        {"even hash keeps", &launched, std::nullopt, even, 2, false},
        {"odd hash drops", &launched, std::nullopt, odd, 2, true},
        {"negative odd hash drops", &launched, std::nullopt, negativeOdd, 2, true},
        {"no installation keeps", &launched, std::nullopt, std::nullopt, 2, false},
        {"beta build keeps", &launched, "2:token", odd, 2, false},
        {"install event not sampled", &installed, std::nullopt, odd, 2, false},
        {"custom event not sampled", &custom, std::nullopt, odd, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TRMAnalyticsEventFilter::shouldDiscardEvent(c.event, c.beta, c.install, c.factor), c.discard) << c.name;
}

TEST(TRMAnalyticsMetadataController, MetadataFromThePlatform) {
    // The facts are read while the controller is being created, so the provider has to be in place
    // first.
    TRMSetLoomFactsProvider([] {
        TRMLoomFacts facts;
        facts.APIKey = "KEY";
        facts.installID = "INSTALL";
        facts.executionIdentifier = "exec";
        return facts;
    });
    auto controller = TRMAnalyticsMetadataController::controllerWithTimeStamp(1500000000999, "2:TESTER");
    // Removed before the assertion that may end the test early, so that a failure does not leave
    // these facts to later tests. The controller already holds its encoded copy.
    TRMSetLoomFactsProvider(nullptr);
    ASSERT_TRUE(controller);
    const base::Value m = base::JSONSerialization::JSONObjectWithData(controller->metadataJSONData());
    // The 999 trailing milliseconds show that the time is cut to whole seconds; rounding would
    // give 1500000001.
    EXPECT_EQ(m["started_at"], base::Value(1500000000));
    EXPECT_EQ(m["api_key"], base::Value("KEY"));
    EXPECT_EQ(m["install_id"], base::Value("INSTALL"));
    EXPECT_EQ(m["session_id"], base::Value("exec"));
    EXPECT_EQ(m["beta_tester_token"], base::Value("TESTER"));
    EXPECT_EQ(m["generator"], base::Value("Census iOS SDK/1.1.0"));
    EXPECT_EQ(m["platform_code"], base::Value(1));
    EXPECT_FALSE(m.contains("instance_id"));  // a missing fact is left out

    // In turn: a prefix other than 2, a second colon, and no colon at all.
    for (const char* token : {"1:device", "2:a:b", "plain"})
        EXPECT_FALSE(TRMAnalyticsMetadataController::unwrapBetaToken(std::string(token))) << token;
}

}  // namespace
