/*
 * Moves the shared application object between active, inactive and background, and checks what an
 * analytics instance sends, stores and shows as a result. Much of the instance's work is queued,
 * so the tests call drain, or turn the main loop until a condition holds, before they look at
 * requests, files or the presenter. The fixture supplies instances that ask nothing on activation,
 * for tests about flushing and archiving; the others set a decide reply first and then activate.
 */
#include "analytics/Tally.h"

#include <gtest/gtest.h>

#include <mutex>

#include "analytics/TallyArchive.h"
#include "analytics/TallyHostServices.h"
#include "analytics/TallyPresenter.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/fs/FileManager.h"
#include "base/thread/testing/TurnUntil.h"
#include "host/Application.h"

namespace {

using base::Value;

// Every test starts and ends with the application active.
using tallytest::application;

// Notes what it is asked to show instead of showing it, one line of text for each call. The mutex
// lets the instance call from a thread other than the test's.
struct RecordingPresenter : TallyPresenter {
    std::mutex mutex;
    std::vector<std::string> shown;  // "notification <id>" or "survey <id> alert|direct"

    void showNotificationWithObject(Tally*, base::Ref<TLNotification> notification) override {
        std::lock_guard lock(mutex);
        shown.push_back("notification " + std::to_string(notification->ID()));
    }
    void showSurveyWithObject(Tally*, base::Ref<TLSurvey> survey, bool withAlert) override {
        std::lock_guard lock(mutex);
        shown.push_back("survey " + std::to_string(survey->ID()) + (withAlert ? " alert" : " direct"));
    }
    // Returns the lines and empties the list in one step, so each check sees only what was shown
    // since the previous one.
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(shown, {});
    }
};

// Holds both a survey and a notification, so which of them is shown depends on the instance's
// settings alone and not on what the reply offers.
constexpr const char* SurveyAndNotification = R"({
  "surveys": [{"id": 3, "name": "S", "collections": [{"id": 30}], "questions": [{"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]}],
  "notifications": [{"id": 7, "message_id": 70, "type": "mini", "title": "Hi", "body": "There", "cta": "Go"}]
})";

// Brings the application to the active state on both sides of a test, because the object is
// shared: a test that ends in the background would otherwise leave the next one there.
class TallyLifecycleTest : public tallytest::TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        activate();
    }
    void TearDown() override {
        activate();
        TallyTest::TearDown();
    }
    // Both steps are needed from the background: entering the foreground alone does not make the
    // application active.
    static void activate() {
        application()->enterForeground();
        application()->becomeActive();
    }
    // An instance that asks nothing of the decide endpoint when the application becomes active.
    base::Ref<Tally> quietTally(std::string_view token = "life") {
        auto tally = makeTally(token);
        tally->setCheckForSurveysOnActive(false);
        tally->setCheckForNotificationsOnActive(false);
        tally->setCheckForVariantsOnActive(false);
        return tally;
    }
    static Value::Array storedEvents(Tally* tally) {
        // A file that is missing or cannot be read counts as no events, so an empty result does
        // not prove that the file exists.
        return TallyArchive::readRootObject(tally->eventsFilePath()).value_or(Value()).asArray();
    }
};

// The two events leave in a single request, after which the queue in memory and the events file
// are both empty.
TEST_F(TallyLifecycleTest, BackgroundFlushesThenArchivesWhatIsLeft) {
    auto tally = quietTally();
    tally->track("a");
    tally->track("b");
    application()->enterBackground();
    drain(tally.get());
    EXPECT_EQ(peer.requestCount("/track/"), 1u);
    EXPECT_TRUE(tally->eventsQueue().empty());
    // Shows that the archive really ran, which the empty events list below could not tell from a
    // missing file.
    EXPECT_TRUE(base::FileManager::fileExists(tally->propertiesFilePath()));
    EXPECT_TRUE(storedEvents(tally.get()).empty());
    // The background task ends with the work, and the indicator shown while sending is hidden again.
    EXPECT_EQ(TallyHostServices::runningBackgroundTasks(), 0u);
    EXPECT_FALSE(TallyHostServices::isNetworkActivityIndicatorVisible());

    // While in the background every change is written at once.
    tally->track("late");
    drain(tally.get());
    EXPECT_EQ(storedEvents(tally.get()).size(), 1u);
}

// A profile change made in the background is on disk at once, in whichever file holds its queue.
TEST_F(TallyLifecycleTest, BackgroundPeopleRecordsAreWrittenAtOnce) {
    auto tally = quietTally();
    application()->enterBackground();
    drain(tally.get());

    tally->people()->set(Value::dictionary({{"name", "Ada"}}));
    drain(tally.get());
    const Value properties = TallyArchive::readRootObject(tally->propertiesFilePath()).value_or(Value());
    ASSERT_EQ(properties["peopleUnidentifiedQueue"].size(), 1u);
    EXPECT_EQ(properties["peopleUnidentifiedQueue"][0]["$set"]["name"], Value("Ada"));

    // Identifying moves the waiting "Ada" record into the people queue, so the people file ends up
    // with two records: that one at index 0 and the age record at index 1.
    tally->identify("ada");
    tally->people()->set(Value::dictionary({{"age", 7}}));
    drain(tally.get());
    const Value people = TallyArchive::readRootObject(tally->peopleFilePath()).value_or(Value());
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[1]["$set"]["age"], Value(7));
}

// With the flush turned off the event is not sent; it is copied to the file and also stays in the
// queue for a later flush.
TEST_F(TallyLifecycleTest, BackgroundWithoutFlushOnlyArchives) {
    auto tally = quietTally();
    tally->setFlushOnBackground(false);
    tally->track("a");
    application()->enterBackground();
    drain(tally.get());
    EXPECT_EQ(peer.requestCount("/track/"), 0u);
    EXPECT_EQ(storedEvents(tally.get()).size(), 1u);
    EXPECT_EQ(tally->eventsQueue().size(), 1u);
}

TEST_F(TallyLifecycleTest, TerminateArchives) {
    auto tally = quietTally();
    tally->track("a");
    // Posted directly, as the test needs only the notification and not a real end of the
    // application.
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(host::UIApplicationWillTerminateNotification),
                                                                    application());
    drain(tally.get());
    EXPECT_EQ(storedEvents(tally.get()).size(), 1u);
}

// Walks one instance through three activations to show the order of the offers, the reuse of the
// cached reply and its loss in the background.
TEST_F(TallyLifecycleTest, ActivationOffersNotificationBeforeSurvey) {
    reply(SurveyAndNotification);
    // Keeps the measured wait from depending on the machine's speed; a slow run could otherwise
    // pass the two seconds and turn "direct" into "alert".
    stopTheDecideClock();
    RecordingPresenter presenter;
    auto tally = makeTally();
    tally->setPresenter(&presenter);
    // The application is already active when the instance is made, so it must resign and become
    // active again for the instance to hear of an activation.
    application()->resignActive();
    application()->becomeActive();
    drain(tally.get());
    EXPECT_EQ(presenter.take(), std::vector<std::string>{"notification 7"});

    // The reply is cached while the application stays in the foreground.
    tally->setShowNotificationOnActive(false);
    application()->resignActive();
    application()->becomeActive();
    drain(tally.get());
    EXPECT_EQ(presenter.take(), std::vector<std::string>{"survey 3 direct"});
    EXPECT_EQ(peer.requestCount("/decide"), 1u);

    // Entering the background clears the cache.
    application()->enterBackground();
    drain(tally.get());
    EXPECT_FALSE(tally->decideResponseCached());
    activate();
    drain(tally.get());
    // The second request follows from the cleared cache; the two activations before it shared the
    // first.
    EXPECT_EQ(peer.requestCount("/decide"), 2u);
    // The presenter is a local of this test, so the instance must not keep a pointer to it after
    // the test returns.
    tally->setPresenter(nullptr);
}

TEST_F(TallyLifecycleTest, SlowDecideAsksBeforeShowingTheSurvey) {
    // The delay of 2.5 seconds is above the threshold of 2.0, and the clock is left running so
    // that the wait is really measured.
    peer.route("/decide", {.body = SurveyAndNotification, .contentType = "application/json", .delay = 2.5});
    RecordingPresenter presenter;
    auto tally = makeTally();
    tally->setShowNotificationOnActive(false);
    tally->setPresenter(&presenter);
    application()->resignActive();
    application()->becomeActive();
    drain(tally.get());
    EXPECT_EQ(presenter.take(), std::vector<std::string>{"survey 3 alert"});
    tally->setPresenter(nullptr);
}

// The event reaches the server though the test never calls flush, and no decide request is made:
// the timer starts before the activation handler returns early.
TEST_F(TallyLifecycleTest, ActivationWithoutChecksOnlyStartsTheFlushTimer) {
    auto tally = Tally::create("timer", {}, 1);
    tally->setServerURL(peerURL());
    tally->setDecideURL(peerURL());
    tally->setCheckForSurveysOnActive(false);
    tally->setCheckForNotificationsOnActive(false);
    tally->setCheckForVariantsOnActive(false);
    tally->track("a");
    application()->resignActive();
    application()->becomeActive();
    EXPECT_TRUE(base::testing::turnUntil([&] { return peer.requestCount("/track/") == 1; }));
    EXPECT_EQ(peer.requestCount("/decide"), 0u);
    tally->setFlushInterval(0);
}

// Uses the hooks to see each variant as it is run, since they are told of the run on the thread
// that executes it.
TEST_F(TallyLifecycleTest, NewVariantsRunOnTheMainThreadAndAreRecorded) {
    struct Hooks : TallyABTestingHooks {
        std::vector<uint64_t> marked;  // main thread
        void markVariantRun(Tally*, TallyVariant* variant) override {
            EXPECT_TRUE(base::DispatchQueue::main()->isCurrent());
            marked.push_back(variant->ID());
        }
    };
    auto hooks = std::make_shared<Hooks>();
    TallyABTestingHooks::install(hooks);
    reply(R"({"variants": [{"id": 4, "experiment_id": 40, "actions": [], "tweaks": []}]})");
    auto tally = makeTally();
    application()->resignActive();
    application()->becomeActive();
    // The variants run in a block queued on the main thread after the reply arrives, so the test
    // turns the main loop until the hook has been called.
    EXPECT_TRUE(base::testing::turnUntil([&] { return !hooks->marked.empty(); }));
    EXPECT_EQ(hooks->marked, std::vector<uint64_t>{4});
    EXPECT_TRUE(tally->variants()[0]->running());
    // The hooks are shared by the whole process; left in place they would also receive the
    // variants of later tests.
    TallyABTestingHooks::install(nullptr);
}

}  // namespace
