/*
 * Checks what a flush sends, what it keeps queued and when it runs, against a test server reached
 * through peer. The flush tests track events or people records, flush, and compare the requests
 * the server captured, or the batches decoded from them, with what the tally still holds. Routes
 * choose the server's answer, which decides whether a batch is settled or kept. Sending runs on
 * the tally's serial queue, while completions and the timer run on the main queue, so a test has
 * to drain the tally or turn the main queue before it looks at their effects. The last test covers
 * the Base64 functions alone.
 */
#include "analytics/Tally.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "analytics/TallyBase64.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/fs/FileManager.h"
#include "base/net/URL.h"
#include "base/text/Base64.h"
#include "base/text/Log.h"
#include "base/thread/testing/TurnUntil.h"

namespace {

using tallytest::TallyTest;
using base::Value;

// The number in "n" counts from 0 in tracking order, so it shows which event a batch starts with:
// 50 is the first event of the second batch.
void trackNumbered(Tally* tally, int count) {
    for (int i = 0; i < count; ++i) tally->track("e", Value::dictionary({{"n", i}}));
}

TEST_F(TallyTest, FlushSendsBatchesOfFiftyInOrder) {
    auto tally = makeTally("tok");
    trackNumbered(tally.get(), 130);
    tally->flush();
    drain(tally.get());

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/track/");
        // Only the start of the header is compared, so further encodings after "gzip" would pass;
        // a missing header gives npos and fails.
        EXPECT_EQ(request.headers.value("Accept-Encoding").value_or("").find("gzip"), 0u);
        // This prefix is 10 characters long, which is why the search below starts at 10: it must
        // not meet the prefix's own "=".
        EXPECT_EQ(request.body.rfind("ip=1&data=", 0), 0u);
        // Base64's "+", "/" and "=" travel escaped.
        EXPECT_EQ(request.body.find_first_of("+/=", 10), std::string::npos);
    }
    const auto sent = batches("/track/");
    // 130 events make batches of 50, 50 and 30, so the last event, number 129, is at index 29 of
    // the third.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 50u);
    EXPECT_EQ(sent[1].size(), 50u);
    EXPECT_EQ(sent[2].size(), 30u);
    EXPECT_EQ(sent[0][0]["properties"]["n"], Value(0));
    EXPECT_EQ(sent[1][0]["properties"]["n"], Value(50));
    EXPECT_EQ(sent[2][29]["properties"]["n"], Value(129));
    EXPECT_EQ(sent[0][0]["properties"]["token"], Value("tok"));
    EXPECT_TRUE(tally->eventsQueue().empty());
}

TEST_F(TallyTest, FailedBatchAndEverythingBehindItStayQueued) {
    // Held by the route, which the server keeps past this body: a handler must not reach its stack.
    auto seen = std::make_shared<std::atomic<int>>(0);
    peer.route("/track/", {.handler = [seen](const base::testing::CapturedRequest&, base::testing::TestRoute& route) {
                               // Only the second request fails. The count goes on to 3 and 4 in
                               // the later flush, so the retry succeeds without a new route.
                               if (++*seen == 2) {
                                   route.body = std::string(100, 'x');
                                   route.closeAfter = 0;  // the connection drops: a transport error
                               }
                           }});
    auto tally = makeTally();
    trackNumbered(tally.get(), 130);
    tally->flush();
    auto queue = tally->eventsQueue();
    // The first 50 of 130 were taken. The failed batch stays at the front and the flush stops
    // there, so the last 30 are not tried: 80 remain, beginning with number 50.
    ASSERT_EQ(queue.size(), 80u);
    EXPECT_EQ(queue.front()["properties"]["n"], Value(50));

    tally->flush();
    drain(tally.get());
    EXPECT_TRUE(tally->eventsQueue().empty());
    const auto sent = batches("/track/");
    ASSERT_EQ(sent.size(), 4u);  // 50, the failed one, then the retry from the failed batch: 50 and 30
    EXPECT_EQ(sent[2][0]["properties"]["n"], Value(50));
    EXPECT_EQ(sent[3].size(), 30u);
}

TEST_F(TallyTest, AnswerSettlesBatchUnlessServerFailed) {
    struct Case {
        int status;
        // How many of the three tracked events should still be queued after the flush. A batch is
        // settled or kept whole, so it is either 0 or 3.
        size_t left;
    };
    // 408 and 429 ask for the request again later: a throttling server must not cost the queue.
    for (const Case c : {Case{200, 0}, Case{400, 0}, Case{408, 3}, Case{429, 3}, Case{500, 3}, Case{503, 3}}) {
        peer.route("/track/", {.status = c.status, .body = "{}"});
        auto tally = makeTally("status-" + std::to_string(c.status));  // a kept batch stays in its file
        trackNumbered(tally.get(), 3);
        tally->flush();
        EXPECT_EQ(tally->eventsQueue().size(), c.left) << c.status;
    }
}

// A reply longer than the flush reads (its body is not used, and only its announcement arrives here) is still an
// answer: its status decides whether the batch was taken.
TEST_F(TallyTest, ATooLongReplyStillSettlesTheBatchByItsStatus) {
    struct Case {
        int status;
        size_t left;
    };
    // The case that leaves nothing queued comes first: both tallies are made with the same default
    // arguments, so a kept batch could turn up in the next one.
    for (const Case c : {Case{200, 0}, Case{503, 3}}) {
        // One byte over the limit gives the too-long error, the one error after which sendBatch
        // still goes by the status. Any other error keeps the batch, even with status 200.
        peer.route("/track/", {.status = c.status,
                               .body = std::string(Tally::ReplyMaximumBytes + 1, '1'),
                               .closeAfter = 0});
        auto tally = makeTally();
        trackNumbered(tally.get(), 3);
        tally->flush();
        EXPECT_EQ(tally->eventsQueue().size(), c.left) << c.status;
        tally->flush();
        drain(tally.get());
        // The second flush shows what the first one left: after 200 there is nothing to send,
        // after 503 the same three events go out again.
        EXPECT_EQ(peer.requestCount("/track/"), c.left ? 2u : 1u) << c.status;
        // The server outlives the turn, so without this the next case would count this one's
        // request too.
        peer.clearRequests();
    }
}

// A veto ends the flush before either queue is touched, and the completion is dropped, not called
// late.
TEST_F(TallyTest, DelegateVetoKeepsBothQueues) {
    struct Veto : TallyDelegate {
        // Atomic because the delegate is asked on the tally's serial queue while the test reads
        // the count on its own thread.
        std::atomic<int> asked{0};
        bool tallyWillFlush(Tally*) override {
            ++asked;
            return false;
        }
    } veto;
    auto tally = makeTally();
    tally->setDelegate(&veto);
    tally->identify("u");
    tally->track("e");
    tally->people()->set(Value::dictionary({{"a", 1}}));
    bool completed = false;
    tally->flushWithCompletion([&] { completed = true; });
    drain(tally.get());
    // One question covers both queues; the delegate is not asked again for the people records.
    EXPECT_EQ(veto.asked, 1);
    EXPECT_EQ(tally->eventsQueue().size(), 1u);
    EXPECT_EQ(tally->peopleQueue().size(), 1u);
    EXPECT_EQ(peer.requests().size(), 0u);
    // The condition is never true, so this turns the main queue for the full 0.05 seconds and
    // gives a completion posted by mistake the time to run.
    base::testing::turnUntil([] { return false; }, 0.05);
    EXPECT_FALSE(completed);
    // The tally is reference counted and queued work may hold it longer than this body, while the
    // delegate lives on the stack, so the pointer is cleared first.
    tally->setDelegate(nullptr);
}

TEST_F(TallyTest, FlushSendsPeopleToEngageAndCompletesOnMainAfterArchiving) {
    auto tally = makeTally();
    tally->identify("u");
    tally->track("e");
    tally->people()->set(Value::dictionary({{"a", 1}}));
    bool completed = false;
    tally->flushWithCompletion([&] {
        EXPECT_TRUE(base::DispatchQueue::main()->isCurrent());
        completed = true;
    });
    // The completion is posted after both sends and the archive. Once it has run, the requests and
    // the properties file can be checked without a drain.
    ASSERT_TRUE(base::testing::turnUntil([&] { return completed; }));
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Events go out before people records, so the order of the two requests is fixed.
    EXPECT_EQ(requests[0].path, "/track/");
    EXPECT_EQ(requests[1].path, "/engage/");
    EXPECT_EQ(batches("/engage/")[0][0]["$distinct_id"], Value("u"));
    EXPECT_TRUE(base::FileManager::fileExists(tally->propertiesFilePath()));
}

// Values JSON cannot hold are turned into text instead of spoiling the batch.
TEST_F(TallyTest, PropertyValuesAreMadeJSONSafe) {
    auto tally = makeTally();
    // Each entry takes its own path through JSONSerializableObjectForObject. The date inside the
    // list shows that arrays are converted item by item, while the 1 beside it stays a number.
    tally->track("e", Value::dictionary({{"when", base::Date(1700000000.25)},
                                         {"list", Value::array({base::Date(0.0), 1})},
                                         {"bytes", Value::data("\x01\x02", 2)},
                                         {"nan", std::numeric_limits<double>::quiet_NaN()},
                                         {"nothing", Value()},
                                         {"broken\xff", "a\xc3"}}));
    // A plain event in the same batch shows that the odd values next to it did not cost it.
    tally->track("plain");
    tally->flush();
    drain(tally.get());
    const auto sent = batches("/track/");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 2u);
    const Value& p = sent[0][0]["properties"];
    EXPECT_EQ(p["when"], Value("2023-11-14T22:13:20.250Z"));
    EXPECT_EQ(p["list"], Value::array({"1970-01-01T00:00:00.000Z", 1}));
    // Only the type is checked for these two: their text comes from description() and
    // stringValue(), whose exact wording does not matter here.
    EXPECT_TRUE(p["bytes"].isString());
    EXPECT_TRUE(p["nan"].isString());
    EXPECT_TRUE(p.contains("nothing"));
    EXPECT_TRUE(p["nothing"].isNull());
    // The stray byte 0xff in the key and the cut-off sequence 0xc3 in the value each become one
    // replacement character, so keys are repaired as well as values.
    EXPECT_EQ(p["broken\uFFFD"], Value("a\uFFFD"));
}

// A property nested deeper than JSON and the files allow is left out of its record, with a logged
// error: it must not cost the other records of its batch, nor the events file.
TEST_F(TallyTest, PropertyNestedTooDeepCostsOnlyItself) {
    Value deep = Value::array();
    // 600 wraps around an empty array give 601 levels.
    for (int i = 0; i < 600; ++i) deep = Value::array({std::move(deep)});
    const base::LogCapture log;
    {
        auto tally = makeTally("deep");
        tally->identify("u");
        tally->track("before");
        tally->track("deep", Value::dictionary({{"kept", 1}, {"nest", deep}}));
        tally->registerSuperProperties(Value::dictionary({{"plan", "free"}, {"nest", deep}}));
        tally->track("after");
        tally->people()->set(Value::dictionary({{"name", "Ada"}, {"nest", deep}}));
        tally->people()->unset(Value::array({"old", deep}));
        // Written on the serial queue, after the tracking calls. The raw pointer is enough because
        // sync returns only when the block is done.
        tally->serialQueue()->sync([t = tally.get()] { t->archive(); });
    }
    EXPECT_TRUE(log.contains("\"nest\""));
    // The same token opens the same files, so the counts below show that the archive could be
    // written and read back despite the deep values.
    auto tally = makeTally("deep");
    ASSERT_EQ(tally->eventsQueue().size(), 3u);
    ASSERT_EQ(tally->peopleQueue().size(), 2u);
    EXPECT_EQ(tally->currentSuperProperties(), Value::dictionary({{"plan", "free"}}));
    tally->flush();
    drain(tally.get());
    const auto events = batches("/track/");
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].size(), 3u);
    EXPECT_EQ(events[0][1]["properties"]["kept"], Value(1));
    EXPECT_FALSE(events[0][1]["properties"].contains("nest"));
    // This event was given no "nest" of its own; it could only have come from the super properties
    // registered before it.
    EXPECT_FALSE(events[0][2]["properties"].contains("nest"));
    const auto people = batches("/engage/");
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0][0]["$set"]["name"], Value("Ada"));
    EXPECT_FALSE(people[0][0]["$set"].contains("nest"));
    // Here the deep value is an element of a list, not a named property, so only that element goes
    // and "old" stays.
    EXPECT_EQ(people[0][1]["$unset"], Value::array({"old"}));
}

// Whole numbers are written as integers, as servers reading them into integer fields expect: the
// people records' millisecond "$time" and a whole-valued "$duration" among them.
TEST_F(TallyTest, WholeNumbersTravelWithoutAFraction) {
    auto tally = makeTally();
    tally->identify("u");
    // The first three are whole and below 2^63, so they become integers. 2.5 has a fraction and
    // 1e300 is beyond the limit, so both stay reals.
    tally->track("e", Value::dictionary({{"whole", 3.0},
                                         {"ms", 1797170343049.0},
                                         {"single", 2.0f},
                                         {"half", 2.5},
                                         {"huge", 1e300}}));
    tally->people()->set(Value::dictionary({{"a", 1}}));
    tally->flush();
    drain(tally.get());
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Undoes the wire format in reverse: drops the 10 characters of "ip=1&data=", then the percent
    // escapes, then Base64. A body that cannot be decoded gives an empty text, which fails the
    // comparisons below.
    const auto json = [](const base::testing::CapturedRequest& request) {
        const auto data = base::base64Decode(base::percentDecode(request.body.substr(10)).value_or(""));
        return data ? std::string(data->begin(), data->end()) : std::string();
    };
    // The number's text as written after "key": in the JSON text.
    const auto number = [](const std::string& text, const std::string& key) {
        // The raw text is searched because a parsed value could hide the difference between 3 and
        // 3.0. The number starts after the key, two quotes and a colon, hence size plus 3: 8
        // characters on for "whole".
        const size_t at = text.find("\"" + key + "\":");
        if (at == std::string::npos) return std::string();
        const size_t start = at + key.size() + 3;
        return text.substr(start, text.find_first_of(",}", start) - start);
    };
    const std::string event = json(requests[0]);
    EXPECT_EQ(number(event, "whole"), "3");
    EXPECT_EQ(number(event, "ms"), "1797170343049");
    EXPECT_EQ(number(event, "single"), "2");
    EXPECT_EQ(number(event, "half"), "2.5");
    EXPECT_EQ(number(event, "huge"), "1e+300");
    const std::string people = json(requests[1]);
    EXPECT_EQ(number(people, "$time").find('.'), std::string::npos) << people;
    // The check for a point would also pass on an empty text, so the number must be shown to be
    // there.
    EXPECT_FALSE(number(people, "$time").empty()) << people;
}

TEST_F(TallyTest, FlushTimerFollowsInterval) {
    auto tally = makeTally();
    tally->track("e");
    tally->setFlushInterval(1);
    // The timer is started and fires on the main queue, so it works only while this wait turns
    // that queue.
    ASSERT_TRUE(base::testing::turnUntil([&] { return peer.requestCount("/track/") == 1; }));
    // Zero stops the running timer and starts no other. The change is posted to the main queue
    // too.
    tally->setFlushInterval(0);
    tally->track("e");
    drain(tally.get());
    // A timer still running at one second would send the second event within this wait.
    base::testing::turnUntil([] { return false; }, 1.5);  // longer than the old period
    EXPECT_EQ(peer.requestCount("/track/"), 1u);
    EXPECT_EQ(tally->eventsQueue().size(), 1u);
}

TEST(TallyBase64, RoundTripsAndSkipsForeignCharacters) {
    const std::string text = "any carnal pleas\xff\x00!";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const std::string encoded = tl_base64EncodedString(std::span<const uint8_t>(bytes, text.size()));
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(tl_dataFromBase64String(encoded), base::Data(bytes, bytes + text.size()));
    std::string noisy = encoded;
    // Put between the first and second groups of four characters; the decoder has to pass over
    // both without losing its place in the bits.
    noisy.insert(4, " \n");
    EXPECT_EQ(tl_dataFromBase64String(noisy), base::Data(bytes, bytes + text.size()));
    EXPECT_TRUE(tl_dataFromBase64String("").empty());
    EXPECT_EQ(tl_dataFromBase64String("QUJD"), (base::Data{'A', 'B', 'C'}));
    // Three characters without padding carry 18 bits: two whole bytes, "A" and "B", and two spare
    // bits that are dropped.
    EXPECT_EQ(tl_dataFromBase64String("QUI"), (base::Data{'A', 'B'}));
}

}  // namespace
