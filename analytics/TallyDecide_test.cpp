#include "analytics/Tally.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "analytics/testing/TallyTestSupport.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/JSONSerialization.h"

namespace {

using tallytest::TallyTest;
using base::Value;

constexpr const char* FullReply = R"({
  "surveys": [
    {"id": 3, "name": "Fun?", "collections": [{"id": 30}],
     "questions": [{"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]},
    {"id": 4, "name": "Broken", "collections": [{"id": 40}], "questions": [{"id": 1, "type": "rating", "prompt": "p", "extra_data": {}}]}
  ],
  "notifications": [
    {"id": 7, "message_id": 70, "type": "mini", "title": "Hi", "body": "There", "cta": "Go", "cta_url": null, "image_url": null},
    {"id": 8, "message_id": 80, "type": "mini", "title": "", "body": "x", "cta": "Go"},
    {"id": 9, "message_id": 90, "type": "mini", "title": "Also", "body": "Here", "cta": "Go"}
  ],
  "variants": [{"id": 1, "experiment_id": 10, "actions": [], "tweaks": []}, {"id": 0, "experiment_id": 1, "actions": [], "tweaks": []}],
  "event_bindings": [{"event_type": "ui_control", "path": "/b1"}, {"event_type": "gesture"}]
})";

struct Result {
    std::atomic<int> calls{0};
    Tally::Surveys surveys;
    Tally::Notifications notifications;
    Tally::Variants variants;
    Tally::EventBindings bindings;

    Tally::DecideCompletion completion() {
        return [this](Tally::Surveys s, Tally::Notifications n, Tally::Variants v, Tally::EventBindings b) {
            surveys = std::move(s);
            notifications = std::move(n);
            variants = std::move(v);
            bindings = std::move(b);
            ++calls;
        };
    }
};

// A server that takes the decide request and never answers holds the serial queue for the request's whole
// time-out: the records tracked before it must already be on disk for the next launch.
TEST_F(TallyTest, RecordsAreOnDiskWhileADecideRequestHangs) {
    auto held = std::make_shared<base::testing::TestGate>();
    peer.route("/decide", {.body = "{}", .contentType = "application/json", .dripSize = 1, .holdAfterFirstPiece = held});
    struct OpenAtEnd {
        std::shared_ptr<base::testing::TestGate> gate;
        ~OpenAtEnd() { gate->open(); }
    } release{held};

    auto tally = makeTally("hang");
    tally->registerSuperProperties(Value::dictionary({{"plan", "free"}}));
    tally->timeEvent("App Closed");
    tally->track("App Started");
    tally->identify("player");
    tally->people()->set(Value::dictionary({{"level", 1}}));
    // The answer comes once the gate opens, after the test's own frame is gone: the result must outlive it.
    auto result = std::make_shared<Result>();
    tally->checkForDecideResponseWithCompletion(
        [result](Tally::Surveys s, Tally::Notifications n, Tally::Variants v, Tally::EventBindings b) {
            result->completion()(std::move(s), std::move(n), std::move(v), std::move(b));
        });
    ASSERT_TRUE(peer.waitForRequests(1));  // the request is in flight, its answer held

    auto next = makeTally("hang");  // the next launch, after a quit that could not archive
    ASSERT_EQ(next->eventsQueue().size(), 1u);
    EXPECT_EQ(next->eventsQueue()[0]["event"], Value("App Started"));
    EXPECT_EQ(next->peopleQueue().size(), 1u);
    EXPECT_EQ(next->currentSuperProperties(), Value::dictionary({{"plan", "free"}}));
    EXPECT_TRUE(next->timedEvents().contains("App Closed"));
    EXPECT_EQ(result->calls, 0);
}

TEST_F(TallyTest, DecideRequestCarriesTokenPropertiesAndIdentity) {
    auto tally = makeTally("to&ken=1");
    tally->identify("user 7");
    Result result;
    tally->checkForDecideResponseWithCompletion(result.completion());
    drain(tally.get());
    ASSERT_EQ(peer.requestCount("/decide"), 1u);
    const auto request = peer.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers.value("Accept-Encoding").value_or("").find("gzip"), 0u);
    EXPECT_EQ(request.target.rfind("/decide?version=1&lib=iphone&token=", 0), 0u);
    const auto query = request.queryItems();
    EXPECT_EQ(query.at("token"), "to&ken=1");  // escaped, so it adds no field of its own
    EXPECT_EQ(query.size(), 5u);
    EXPECT_EQ(query.at("distinct_id"), "user 7");
    const Value properties = base::JSONSerialization::JSONObjectWithData(query.at("properties"));
    EXPECT_EQ(properties, tally->people()->automaticPeopleProperties());
    EXPECT_EQ(result.calls, 1);
}

TEST_F(TallyTest, DecideReplyIsParsedAndCached) {
    reply(FullReply);
    auto tally = makeTally();
    Result first;
    tally->checkForDecideResponseWithCompletion(first.completion());
    drain(tally.get());
    ASSERT_EQ(first.calls, 1);
    ASSERT_EQ(first.surveys.size(), 1u);
    EXPECT_EQ(first.surveys[0]->collectionID(), 30u);
    ASSERT_EQ(first.notifications.size(), 2u);
    EXPECT_EQ(first.notifications[0]->ID(), 7u);
    EXPECT_EQ(first.notifications[1]->ID(), 9u);
    ASSERT_EQ(first.variants.size(), 1u);
    EXPECT_EQ(first.variants[0]->experimentID(), 10u);
    ASSERT_EQ(first.bindings.size(), 1u);
    EXPECT_FALSE(first.bindings[0]->running());  // bindings start on the main thread
    ASSERT_TRUE(base::testing::turnUntil([&] { return first.bindings[0]->running(); }));
    EXPECT_TRUE(tally->decideResponseCached());
    EXPECT_EQ(tally->decideResponse()["variants"].size(), 2u);  // raw reply kept for the A/B library

    tally->addShownNotification(7);
    tally->addShownSurveyCollection(30);
    Result second;
    tally->checkForDecideResponseWithCompletion(second.completion());
    drain(tally.get());
    EXPECT_EQ(peer.requestCount("/decide"), 1u);  // from the cache
    ASSERT_EQ(second.calls, 1);
    EXPECT_TRUE(second.surveys.empty());
    ASSERT_EQ(second.notifications.size(), 1u);
    EXPECT_EQ(second.notifications[0]->ID(), 9u);
    EXPECT_TRUE(second.variants.empty());
    EXPECT_TRUE(second.bindings.empty());
    EXPECT_EQ(tally->notifications().size(), 2u);  // shown ones stay stored

    std::atomic<int> variantCalls{0};
    tally->checkForVariantsWithCompletion([&](Tally::Variants) { ++variantCalls; });
    drain(tally.get());
    EXPECT_EQ(peer.requestCount("/decide"), 2u);  // variants always ask
    EXPECT_EQ(variantCalls, 1);
}

TEST_F(TallyTest, FailedDecideChangesNothingAndCallsNothing) {
    struct Case {
        const char* name;
        base::testing::TestRoute route;
    };
    const std::vector<Case> cases = {
        {"error key", {.body = R"({"error": "x", "surveys": []})", .contentType = "application/json"}},
        {"not JSON", {.body = "<html>", .contentType = "text/html"}},
        {"truncated JSON", {.body = R"({"surveys": [)", .contentType = "application/json"}},
        {"array", {.body = "[]", .contentType = "application/json"}},
        {"dropped connection", {.body = std::string(50, 'x'), .closeAfter = 0}},
    };
    for (const auto& c : cases) {
        peer.route("/decide", c.route);
        auto tally = makeTally();
        Result result;
        tally->checkForDecideResponseWithCompletion(result.completion());
        drain(tally.get());
        EXPECT_EQ(result.calls, 0) << c.name;
        EXPECT_FALSE(tally->decideResponseCached()) << c.name;
        EXPECT_TRUE(tally->surveys().empty()) << c.name;
    }
}

// Only a 2xx reply is an answer: a server in trouble may send a JSON body without "error", and reading it
// would finish the running variants, stop the bindings and drop the surveys and notifications held.
TEST_F(TallyTest, DecideReplyOfAnErrorStatusKeepsWhatWasHeld) {
    struct Case {
        int status;
        const char* body;
        const char* contentType;
        bool answer;
    };
    const std::vector<Case> cases = {
        {500, R"({"message": "internal"})", "application/json", false},
        {503, "{}", "application/json", false},
        {404, R"({"surveys": [], "notifications": [], "variants": [], "event_bindings": []})", "application/json", false},
        {500, R"({"error": "x"})", "application/json", false},
        {502, "<html>Bad gateway</html>", "text/html", false},
        {200, "{}", "application/json", true},  // an empty answer still replaces what was held
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        reply(FullReply);
        auto tally = makeTally("token-" + std::to_string(&c - cases.data()));
        Result first;
        tally->checkForDecideResponseWithCompletion(first.completion(), false);
        drain(tally.get());
        ASSERT_EQ(first.variants.size(), 1u);
        ASSERT_EQ(first.bindings.size(), 1u);
        first.variants[0]->execute();
        ASSERT_TRUE(base::testing::turnUntil([&] { return first.bindings[0]->running(); }));

        peer.route("/decide", {.status = c.status, .body = c.body, .contentType = c.contentType});
        const base::LogCapture log;
        Result second;
        tally->checkForDecideResponseWithCompletion(second.completion(), false);
        drain(tally.get());
        ASSERT_TRUE(base::testing::drainMainQueue());  // what the check queued for the main thread has run

        EXPECT_EQ(second.calls, c.answer ? 1 : 0);
        EXPECT_TRUE(tally->decideResponseCached());
        EXPECT_EQ(tally->surveys().size(), c.answer ? 0u : 1u);
        EXPECT_EQ(tally->notifications().size(), c.answer ? 0u : 2u);
        EXPECT_EQ(first.variants[0]->finished(), c.answer);
        EXPECT_EQ(tally->variants().size(), 1u);  // a running variant is kept either way
        EXPECT_EQ(tally->eventBindings().size(), c.answer ? 0u : 1u);
        EXPECT_EQ(first.bindings[0]->running(), !c.answer);
        EXPECT_EQ(tally->decideResponse().contains("surveys"), !c.answer);
        if (!c.answer) {
            EXPECT_TRUE(log.contains("HTTP status " + std::to_string(c.status)));
        }
    }
}

TEST_F(TallyTest, DecideKeyOfWrongKindContributesNothing) {
    reply(R"({"surveys": {"id": 3}, "notifications": [{"id": 7, "message_id": 70, "type": "mini", "title": "Hi",
                   "body": "There", "cta": "Go"}], "variants": "none"})");
    auto tally = makeTally();
    Result result;
    tally->checkForDecideResponseWithCompletion(result.completion());
    drain(tally.get());
    ASSERT_EQ(result.calls, 1);
    EXPECT_TRUE(result.surveys.empty());
    EXPECT_EQ(result.notifications.size(), 1u);
    EXPECT_TRUE(result.variants.empty());
}

TEST_F(TallyTest, VariantsAreReconciledWithThoseRunning) {
    reply(R"({"variants": [{"id": 1, "experiment_id": 10, "actions": [], "tweaks": []},
                                 {"id": 2, "experiment_id": 20, "actions": [], "tweaks": []}]})");
    auto tally = makeTally();
    Result first;
    tally->checkForDecideResponseWithCompletion(first.completion(), false);
    drain(tally.get());
    ASSERT_EQ(first.variants.size(), 2u);
    tally->serialQueue()->sync([&] {
        for (const auto& v : first.variants) v->execute();
        first.variants[0]->finish();  // variant 1: running and finished
    });

    // Variant 1 is offered again, 2 is gone, 3 is new.
    reply(R"({"variants": [{"id": 1, "experiment_id": 10, "actions": [], "tweaks": []},
                                 {"id": 3, "experiment_id": 30, "actions": [], "tweaks": []}]})");
    Result second;
    tally->checkForDecideResponseWithCompletion(second.completion(), false);
    drain(tally.get());
    ASSERT_EQ(second.variants.size(), 1u);
    EXPECT_EQ(second.variants[0]->ID(), 3u);
    EXPECT_FALSE(first.variants[0]->finished());  // restarted
    EXPECT_TRUE(first.variants[1]->finished());   // finished, and kept
    const auto all = tally->variants();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].get(), first.variants[0].get());  // the running object is the one kept
    EXPECT_EQ(all[2].get(), first.variants[1].get());
}

// A reply's new variants start on the main queue. A second reply read before that start (a join right after an
// activation) must hand out the same object again, not a twin: both would run, and a later end of the
// experiment would finish only the one held.
TEST_F(TallyTest, AVariantWaitingToStartIsOneObjectAcrossReplies) {
    reply(R"({"variants": [{"id": 1, "experiment_id": 10, "actions": [], "tweaks": []}]})");
    auto tally = makeTally();
    Result first, second;
    tally->checkForDecideResponseWithCompletion(first.completion(), false);
    tally->checkForDecideResponseWithCompletion(second.completion(), false);
    drain(tally.get());
    ASSERT_EQ(first.variants.size(), 1u);
    ASSERT_EQ(second.variants.size(), 1u);
    TallyVariant* const waiting = first.variants[0].get();
    EXPECT_EQ(second.variants[0].get(), waiting);
    ASSERT_EQ(tally->variants().size(), 1u);
    EXPECT_EQ(tally->variants()[0].get(), waiting);

    // The experiment ends before the start came: the waiting variant is finished and held, so its late
    // start does nothing and the archive says it ended.
    reply(R"({"variants": [{"id": 2, "experiment_id": 20, "actions": [], "tweaks": []}]})");
    Result third;
    tally->checkForDecideResponseWithCompletion(third.completion(), false);
    drain(tally.get());
    ASSERT_EQ(third.variants.size(), 1u);
    EXPECT_EQ(third.variants[0]->ID(), 2u);
    EXPECT_TRUE(waiting->finished());
    waiting->execute();
    EXPECT_FALSE(waiting->running());
    const auto held = tally->variants();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[1].get(), waiting);
}

// The main thread runs and stops variants (a designer linking and leaving) while a reply is reconciled and the
// variants archived on the serial queue: the marks both sides read and write must not race (the thread
// sanitizer build catches it).
TEST_F(TallyTest, VariantMarksHoldWhileTheMainThreadRunsAndStopsVariants) {
    reply(FullReply);
    auto tally = makeTally();
    Result first;
    tally->checkForDecideResponseWithCompletion(first.completion(), false);
    drain(tally.get());
    ASSERT_EQ(first.variants.size(), 1u);
    TallyVariant* const variant = first.variants[0].get();
    variant->execute();

    reply(R"({"variants": []})");  // the experiment ends: the variant is finished if caught running
    std::atomic<bool> done{false};
    tally->checkForDecideResponseWithCompletion(
        [&](Tally::Surveys, Tally::Notifications, Tally::Variants, Tally::EventBindings) {
            tally->archive();
            done = true;
        },
        false);
    while (!done) {
        variant->stop();
        variant->execute();
    }
    drain(tally.get());
    for (const auto& v : tally->variants()) EXPECT_TRUE(v->finished());
}

// A binding that notes whether it was started and stopped on the main thread, where views live.
class ThreadNotingBinding : public TallyEventBinding {
public:
    using TallyEventBinding::TallyEventBinding;
    void execute() override {
        offMain = offMain || !base::Thread::isMainThread();
        TallyEventBinding::execute();
    }
    void stop() override {
        offMain = offMain || !base::Thread::isMainThread();
        TallyEventBinding::stop();
    }
    std::atomic<bool> offMain{false};
};

class ThreadNotingHooks : public TallyABTestingHooks {
public:
    base::Ref<TallyEventBinding> makeBinding(const base::Value& object) override { return base::make<ThreadNotingBinding>(object); }
};

TEST_F(TallyTest, EachReplysBindingsReplaceTheOldOnesWhichStop) {
    TallyABTestingHooks::install(std::make_shared<ThreadNotingHooks>());
    reply(R"({"event_bindings": [{"event_type": "ui_control", "path": "/a"}]})");
    auto tally = makeTally();
    Result first, second;
    tally->checkForDecideResponseWithCompletion(first.completion(), false);
    tally->checkForDecideResponseWithCompletion(second.completion(), false);
    drain(tally.get());
    ASSERT_EQ(first.bindings.size(), 1u);
    ASSERT_EQ(second.bindings.size(), 1u);
    ASSERT_TRUE(base::testing::turnUntil([&] { return second.bindings[0]->running(); }));
    EXPECT_FALSE(first.bindings[0]->running());
    for (const auto* result : {&first, &second}) {
        EXPECT_FALSE(base::dynamic_ref_cast<ThreadNotingBinding>(result->bindings[0])->offMain);
    }
    TallyABTestingHooks::install(nullptr);
    // Only the latest reply's binding is held (and archived), so running the held ones tracks a tap once.
    const auto held = tally->eventBindings();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].get(), second.bindings[0].get());
}

}  // namespace
