/*
 * Checks the analytics wrapper without network or real waiting. A scripted ad client supplies the
 * replies, a hand-moved clock fires the retry timers, and the main queue is drained by hand after
 * each step, because replies are handled there. The fixture makes a fresh analytics instance but
 * leaves the wrapper off, so a test that expects events must first plug the instance in. Results
 * are read from the instance's event queue and from counters raised by the request's blocks.
 */
#include "xpromo/VDTally.h"

#include <gtest/gtest.h>

#include "analytics/testing/TallyTestSupport.h"
#include "attribution/TRLAdServices.h"
#include "attribution/testing/FakeAdServices.h"
#include "base/net/testing/Spin.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/UserDefaults.h"
#include "host/ManualClock.h"

namespace {

// Answers each request with the next of its scripted replies (the last one again when they run out).
class ScriptedAdClient : public TRLAdClient {
public:
    struct Reply {
        base::Value details;
        int errorCode = -1;  // -1: no error
    };
    // Needs at least one reply: with none, size() - 1 would wrap round to a huge index.
    explicit ScriptedAdClient(std::vector<Reply> replies) : _replies(std::move(replies)) {}
    bool respondsToRequestAttributionDetails() const override { return true; }
    void requestAttributionDetailsWithBlock(DetailsBlock block) override {
        // With two replies, requests 0, 1 and 2 get replies 0, 1 and 1.
        const Reply& reply = _replies[std::min(requests, _replies.size() - 1)];
        ++requests;
        // Answers inside the call itself, and code 0 still builds a real error, as only negative
        // codes mean success.
        block(reply.details, reply.errorCode < 0 ? base::Error() : base::Error("ADClientErrorDomain", reply.errorCode));
    }
    size_t requests = 0;

private:
    std::vector<Reply> _replies;
};

// Serves the main queue until everything queued on it so far has run.
void flushMain() { EXPECT_TRUE(base::testing::drainMainQueue()); }

class VDTallyTest : public tallytest::TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        // Clears the sent mark, so each test begins as a new installation.
        base::UserDefaults::resetStandardUserDefaults();
        host::ManualClock::install();
        tally = makeTally();
    }
    void TearDown() override {
        VDTally::resetForTesting();
        TRLAdServices::install(nullptr);
        host::ManualClock::uninstall();
        base::UserDefaults::resetStandardUserDefaults();
        TallyTest::TearDown();
    }

    // The names of the events queued so far.
    std::vector<std::string> events() {
        // Pending work on the instance is finished first, so that the names read next are
        // complete.
        drain(tally.get());
        std::vector<std::string> names;
        for (const auto& record : tally->eventsQueue()) names.push_back(record["event"].stringValue());
        return names;
    }
    base::Value lastProperties() {
        drain(tally.get());
        // Needs at least one queued event, as it takes the last one.
        return tally->eventsQueue().back()["properties"];
    }

    // Runs the request with the start-up's blocks counted.
    void request(double interval, int retries) {
        // The counters add up over calls; a test that makes several requests has to reset them
        // itself.
        VDTally::requestSearchAdAttributionDetailsWithTimeBetweenRetries(
            interval, retries, [this](const base::Value& details) { ++successes; }, [this] { ++failures; });
        flushMain();
    }
    // One call serves at most one retry, however long the jump: the next timer is armed only when
    // the reply is handled in the flush, after the clock has moved.
    void passSeconds(double seconds) {
        host::ManualClock::refreshAt(host::ManualClock::now() + seconds);
        flushMain();
    }

    base::Ref<Tally> tally;
    int successes = 0;
    int failures = 0;
};

TEST_F(VDTallyTest, NothingIsTrackedBeforeSetUp) {
    base::LogCapture capture;
    VDTally::trackEvent("Early");
    VDTally::registerSuperProperties(base::Value::dictionary({{"a", 1}}));
    EXPECT_EQ(VDTally::getDistinctID(), "");
    EXPECT_TRUE(events().empty());

    VDTally::initializeWithInstanceForTesting(tally);
    VDTally::trackEvent("Theme", base::Value::dictionary({{"name", "pirates"}}));
    VDTally::registerSuperProperties(base::Value("not a dictionary"));
    VDTally::setDistinctID("device-1");
    EXPECT_EQ(events(), std::vector<std::string>{"Theme"});
    EXPECT_EQ(lastProperties()["name"], base::Value("pirates"));
    EXPECT_EQ(VDTally::getDistinctID(), "device-1");
    // Either form will do, since the point is only that the text value was not registered.
    EXPECT_TRUE(tally->superProperties().isNull() || tally->superProperties().empty());
}

TEST_F(VDTallyTest, UnspecifiedFailuresAreRetriedOnTheClockThenFail) {
    // A single reply with code 0 repeats for each request, so the chain can end only by running
    // out of retries.
    auto client = base::make<ScriptedAdClient>(std::vector<ScriptedAdClient::Reply>{{{}, 0}});
    TRLAdServices::install(base::make<FakeAdServices>(client));
    request(5.0, 3);
    EXPECT_EQ(client->requests, 1u);
    passSeconds(4.9);
    EXPECT_EQ(client->requests, 1u);
    // The clock stands at 9.9, 14.9 and 19.9 seconds after the request in these rounds, and each
    // round lets one retry through, giving 2, 3 and 4 requests.
    for (size_t tries = 2; tries <= 4; ++tries) {
        passSeconds(5.0);
        EXPECT_EQ(client->requests, tries);
    }
    EXPECT_EQ(failures, 1);
    // A long wait shows that no timer is left once the failure block has run.
    passSeconds(60);
    EXPECT_EQ(client->requests, 4u);
    EXPECT_EQ(successes, 0);
}

TEST_F(VDTallyTest, LimitedTrackingFailsAtOnceAndOtherCodesEndSilently) {
    struct Case {
        int code;
        int retries;
        int failures;
    };
    // In order: limited tracking fails with its 3 retries unused, an unspecified failure with 0
    // retries fails straight away, and code 7 runs neither block.
    for (const Case& c : {Case{1, 3, 1}, Case{0, 0, 1}, Case{7, 3, 0}}) {
        auto client = base::make<ScriptedAdClient>(std::vector<ScriptedAdClient::Reply>{{{}, c.code}});
        TRLAdServices::install(base::make<FakeAdServices>(client));
        failures = 0;
        request(5.0, c.retries);
        // Twice the interval, so a wrongly armed retry would show up as a second request.
        passSeconds(10);
        EXPECT_EQ(client->requests, 1u) << c.code;
        EXPECT_EQ(failures, c.failures) << c.code;
    }
}

TEST_F(VDTallyTest, WithoutTheServiceNoBlockRuns) {
    base::LogCapture capture;
    // The fixture installs no ad services, so the request stops before any client is asked.
    request(5.0, 3);
    EXPECT_TRUE(capture.contains("ADClient Not Available"));
    EXPECT_EQ(successes + failures, 0);
}

TEST_F(VDTallyTest, DetailsAreSentOncePerInstallation) {
    VDTally::initializeWithInstanceForTesting(tally);
    const base::Value current = base::Value::dictionary(
        {{"Version3.1", base::Value::dictionary({{"iad-campaign-id", "15292426"}, {"iad-attribution", "true"}})}});
    VDTally::searchAdDetailsReceived(current);
    VDTally::searchAdDetailsReceived(current);
    // Comparing the whole list catches a duplicate from the second call as well as a missing
    // event.
    EXPECT_EQ(events(), std::vector<std::string>{"iOS Search Ad Info Received"});
    const base::Value properties = lastProperties();
    EXPECT_EQ(properties["Attribution Dictionary Version"], base::Value("3.1"));
    EXPECT_EQ(properties["iad-campaign-id"], base::Value("15292426"));
    // Only presence is checked, because the values come from the bundle the tests run in.
    EXPECT_TRUE(properties.contains("App Id"));
    EXPECT_TRUE(properties.contains("App Name"));
    EXPECT_EQ(base::UserDefaults::standardUserDefaults()->integerForKey("tally_ios_search_sent_count"), 1);
}

TEST_F(VDTallyTest, OlderDetailsKeepTheirVersionOrBecomeText) {
    VDTally::initializeWithInstanceForTesting(tally);
    struct Case {
        base::Value details;
        const char* version;
        const char* key;
        base::Value value;
    };
    // The first case nests its data under an older version key; the second is flat, so its number
    // 3 is expected back as the text "3".
    const Case cases[] = {
        {base::Value::dictionary({{"Version2.0", base::Value::dictionary({{"iad-org-name", "Org"}})}}), "Version2.0",
         "iad-org-name", "Org"},
        {base::Value::dictionary({{"attribution", true}, {"count", 3}}), "Unknown", "count", "3"},
    };
    for (const Case& c : cases) {
        // Takes back the mark left by the previous round; without this the second case would send
        // nothing and the first one's properties would be read again.
        base::UserDefaults::standardUserDefaults()->setInteger(0, "tally_ios_search_sent_count");
        VDTally::searchAdDetailsReceived(c.details);
        const base::Value properties = lastProperties();
        EXPECT_EQ(properties["Attribution Dictionary Version"], base::Value(c.version));
        EXPECT_EQ(properties[c.key], c.value) << c.version;
    }
}

}  // namespace
