#include "abtest/TLABTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "abtest/TLABTestDesignerConnection.h"
#include "abtest/TLEventBinding.h"
#include "abtest/TLSwizzler.h"
#include "abtest/TLVariant.h"
#include "abtest/TLWebSocketFrame.h"
#include "abtest/testing/TLWebSocketTestPeer.h"
#include "analytics/TallyPeople.h"
#include "analytics/testing/TallyTestSupport.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/JSONSerialization.h"
#include "host/Application.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

using base::testing::turnUntil;

namespace {

class TLABTestingTest : public tallytest::TallyTest {
protected:
    void SetUp() override {
        TallyTest::SetUp();
        TLABTesting::install();
    }
    void TearDown() override {
        _window = nullptr;
        TallyABTestingHooks::install(nullptr);
        TallyTest::TearDown();
    }

    // Opens the designer link of the instance and waits until the designer's first message linked it.
    static TLABTestDesignerConnection* link(Tally* tally, tltest::TLWebSocketTestPeer& designer) {
        tally->setSwitchboardURL("ws://127.0.0.1:" + std::to_string(designer.port()));
        TLABTesting::connectToABTestDesigner(tally);
        auto head = designer.requestHead();
        EXPECT_TRUE(head && head->starts_with("GET /connect?key=tok&type=device HTTP/1.1"));
        auto* connection = dynamic_cast<TLABTestDesignerConnection*>(tally->abtestDesignerConnection());
        if (!connection || !turnUntil([&] { return connection->webSocket()->readyState() == TLReadyState::Open; }))
            return nullptr;
        const std::string hello = R"({"type": "hello", "payload": {}})";
        designer.sendRaw(tlws::encodeServerFrame(tlws::OpcodeText, std::vector<uint8_t>(hello.begin(), hello.end())));
        return turnUntil([&] { return connection->connected(); }) ? connection : nullptr;
    }

    // Asks for the experiments of the decide reply set; true once the new variants ran.
    static bool join(Tally* tally) {
        bool joined = false;
        TLABTesting::joinExperiments(tally, [&] { joined = true; });
        return turnUntil([&] { return joined; });
    }

    // The experiment starts the instance recorded: those still queued and those a flush sent. The designer link
    // flushes every second, which a loaded machine can let pass before the test looks.
    int startsRecorded(Tally* tally) const {
        drain(tally);  // a flush under way has sent its batch or put it back
        int starts = 0;
        const auto count = [&](const base::Value& event) { starts += event["event"] == base::Value("$experiment_started"); };
        for (const auto& event : tally->eventsQueue()) count(event);
        for (const auto& batch : batches("/track/"))
            for (const auto& event : batch.asArray()) count(event);
        return starts;
    }

    // The event names of the track messages the designer receives before the answer to a request it sends now:
    // the link sends in order, so what was mirrored before the request comes before the answer.
    static std::vector<std::string> mirroredSoFar(tltest::TLWebSocketTestPeer& designer) {
        const std::string request = R"({"type": "device_info_request", "payload": {}})";
        designer.sendRaw(tlws::encodeServerFrame(tlws::OpcodeText, std::vector<uint8_t>(request.begin(), request.end())));
        std::vector<std::string> names;
        EXPECT_TRUE(turnUntil([&] {
            while (auto frame = designer.nextFrame(0)) {
                const base::Value message = base::JSONSerialization::JSONObjectWithData(frame->text());
                if (message["type"] == base::Value("device_info_response")) return true;
                if (message["type"] == base::Value("track_message")) names.push_back(message["payload"]["event_name"].stringValue());
            }
            return false;
        }));
        return names;
    }

    static constexpr const char* OneVariantOffered =
        R"({"variants": [{"id": 4, "experiment_id": 9, "actions": [], "tweaks": []}]})";

    // An instance in a key window that joined the one variant of OneVariantOffered; the variant when it runs.
    base::Ref<TallyVariant> joinOneVariant(base::Ref<Tally>& tally) {
        _window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
        _window->makeKeyAndVisible();
        reply(OneVariantOffered);
        tally = makeTally("tok");
        if (!join(tally.get()) || tally->variants().size() != 1 || !tally->variants()[0]->running()) return nullptr;
        return tally->variants()[0];
    }

    // Asks for the variants of OneVariantOffered and takes the one handed out as new without starting it, as if
    // its start still waited on the main queue; null when the reply handed out another number of variants.
    static base::Ref<TallyVariant> handOutOneVariant(Tally* tally) {
        Tally::Variants handedOut;
        bool answered = false;
        tally->checkForVariantsWithCompletion([&](Tally::Variants variants) {
            handedOut = std::move(variants);
            answered = true;
        });
        if (!turnUntil([&] { return answered; }) || handedOut.size() != 1) return nullptr;
        return handedOut[0];
    }

private:
    base::Ref<host::Window> _window;
};

}  // namespace

TEST_F(TLABTestingTest, MarkingAVariantRecordsTheExperiment) {
    auto tally = makeTally();
    tally->registerSuperProperties(base::Value::dictionary({{"$experiments", base::Value::dictionary({{"5", 1}})}}));
    tally->people()->setDistinctId("user-1");
    TallyVariant variant(3, 7, base::Value::array(), base::Value::array());
    tally->markVariantRun(&variant);
    drain(tally.get());
    EXPECT_EQ(tally->superProperties()["$experiments"],
              base::Value::dictionary({{"5", 1}, {"7", base::Value::unsignedInteger(3)}}));
    auto events = tally->eventsQueue();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], base::Value("$experiment_started"));
    EXPECT_EQ(events.back()["properties"]["$experiment_id"].integerValue(), 7);
    EXPECT_EQ(events.back()["properties"]["$variant_id"].integerValue(), 3);
    auto people = tally->peopleQueue();
    ASSERT_FALSE(people.empty());
    EXPECT_EQ(people.back()["$merge"]["$experiments"]["7"].integerValue(), 3);
}

TEST_F(TLABTestingTest, AVariantRunByAnUnidentifiedUserMergesNothingIntoPeople) {
    auto tally = makeTally();
    TallyVariant variant(3, 7, base::Value::array(), base::Value::array());
    tally->markVariantRun(&variant);
    drain(tally.get());
    EXPECT_FALSE(tally->eventsQueue().empty());
    EXPECT_TRUE(tally->peopleQueue().empty());
    size_t unidentified = 1;
    tally->serialQueue()->sync([&] { unidentified = tally->people()->unidentifiedQueue().size(); });
    EXPECT_EQ(unidentified, 0u);
}

TEST_F(TLABTestingTest, DesignerLinkSpeedsUploadsOnlyWhileConnected) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    // The app keeps the screen on, as the game does while a party is under way.
    host::ApplicationDelegate appDelegate;
    auto application = host::Application::create(&appDelegate);
    ASSERT_TRUE(application);
    application->setIdleTimerDisabled(true);
    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto tally = makeTally("tok");
    tally->setFlushInterval(60);
    auto* connection = link(tally.get(), designer);
    ASSERT_TRUE(connection);
    EXPECT_EQ(tally->flushInterval(), 1u);
    EXPECT_TRUE(application->isIdleTimerDisabled());
    // While linked, a green line one point high runs across the top of the window.
    ASSERT_EQ(window->subviews().size(), 1u);
    EXPECT_EQ(window->subviews()[0]->frame(), (host::Rect{{0, 0}, {200, 1}}));
    // A second request while connected keeps the link.
    TLABTesting::connectToABTestDesigner(tally.get());
    EXPECT_EQ(tally->abtestDesignerConnection(), connection);

    designer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
    EXPECT_EQ(tally->flushInterval(), 60u);
    EXPECT_TRUE(window->subviews().empty());
    // The screen stays as the app had it.
    EXPECT_TRUE(application->isIdleTimerDisabled());
    EXPECT_FALSE(application->isScreenHeldOn());
}

// The game turns its idle timer off when a party starts and on when it ends, also while linked: the link's
// coming and going keeps the screen on meanwhile and leaves the game's setting as the game last made it.
TEST_F(TLABTestingTest, DesignerLinkLeavesTheAppsIdleTimerAsTheAppSetsIt) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    host::ApplicationDelegate appDelegate;
    auto application = host::Application::create(&appDelegate);
    ASSERT_TRUE(application);
    for (bool partyStartsWhileLinked : {true, false}) {
        SCOPED_TRACE(partyStartsWhileLinked ? "a party starts while linked" : "a party ends while linked");
        application->setIdleTimerDisabled(!partyStartsWhileLinked);
        tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
        auto tally = makeTally("tok");
        auto* connection = link(tally.get(), designer);
        ASSERT_TRUE(connection);
        EXPECT_TRUE(application->isScreenHeldOn());
        application->setIdleTimerDisabled(partyStartsWhileLinked);

        designer.dropConnection();
        ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
        EXPECT_FALSE(application->isScreenHeldOn());
        EXPECT_EQ(application->isIdleTimerDisabled(), partyStartsWhileLinked);
    }
}

// A link let go while connected (its instance drops it) hears no close from its socket: it is undone all the same,
// so the screen may sleep again and the green line goes.
TEST_F(TLABTestingTest, ADesignerLinkLetGoWhileConnectedGivesTheScreenBack) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    host::ApplicationDelegate appDelegate;
    auto application = host::Application::create(&appDelegate);
    ASSERT_TRUE(application);
    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto tally = makeTally("tok");
    tally->setFlushInterval(60);
    base::Weak<TLABTestDesignerConnection> connection(link(tally.get(), designer));
    ASSERT_TRUE(connection.lock());
    ASSERT_TRUE(application->isScreenHeldOn());

    tally->setAbtestDesignerConnection(nullptr);
    ASSERT_TRUE(turnUntil([&] { return !connection.lock(); }));
    EXPECT_TRUE(turnUntil([&] { return !application->isScreenHeldOn(); }));
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_EQ(tally->flushInterval(), 60u);
}

// Two instances may be linked at once (each has its own designer gesture): the screen stays on until the last
// of their links goes, and each link puts back its own instance's upload interval, whichever goes first.
TEST_F(TLABTestingTest, TwoDesignerLinksEachHoldTheScreenAndTheirIntervalUntilTheyGo) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    host::ApplicationDelegate appDelegate;
    auto application = host::Application::create(&appDelegate);
    ASSERT_TRUE(application);
    tltest::TLWebSocketTestPeer firstDesigner(tltest::TLWebSocketTestPeer::scripted());
    tltest::TLWebSocketTestPeer secondDesigner(tltest::TLWebSocketTestPeer::scripted());
    auto first = makeTally("tok");
    auto second = makeTally("tok");
    first->setFlushInterval(60);
    second->setFlushInterval(30);
    auto* firstLink = link(first.get(), firstDesigner);
    auto* secondLink = link(second.get(), secondDesigner);
    ASSERT_TRUE(firstLink && secondLink);

    firstDesigner.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !firstLink->connected(); }));
    EXPECT_TRUE(application->isScreenHeldOn());
    EXPECT_EQ(first->flushInterval(), 60u);
    EXPECT_EQ(second->flushInterval(), 1u);
    secondDesigner.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !secondLink->connected(); }));
    EXPECT_FALSE(application->isScreenHeldOn());
    EXPECT_EQ(second->flushInterval(), 30u);
}

// Two instances may be linked at once: the second link does not take the first one's mirroring of tracked events
// away, nor does the second link's end.
TEST_F(TLABTestingTest, TwoDesignerLinksEachKeepMirroringTrackedEventsUntilTheyGo) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    tltest::TLWebSocketTestPeer firstDesigner(tltest::TLWebSocketTestPeer::scripted());
    tltest::TLWebSocketTestPeer secondDesigner(tltest::TLWebSocketTestPeer::scripted());
    auto first = makeTally("tok");
    auto second = makeTally("tok");
    auto* firstLink = link(first.get(), firstDesigner);
    auto* secondLink = link(second.get(), secondDesigner);
    ASSERT_TRUE(firstLink && secondLink);

    first->track("While both are linked");
    EXPECT_EQ(mirroredSoFar(firstDesigner), std::vector<std::string>{"While both are linked"});
    EXPECT_EQ(mirroredSoFar(secondDesigner), std::vector<std::string>{"While both are linked"});

    secondDesigner.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !secondLink->connected(); }));
    first->track("After the second went");
    EXPECT_EQ(mirroredSoFar(firstDesigner), std::vector<std::string>{"After the second went"});
}

// An instance let go while linked ends its link: the link's mirroring block goes with it rather than staying on
// track:properties: for good.
TEST_F(TLABTestingTest, AnInstanceLetGoWhileLinkedTakesItsMirroringBlockAway) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto tally = makeTally("tok");
    base::Weak<TLABTestDesignerConnection> connection(link(tally.get(), designer));
    ASSERT_TRUE(connection.lock());
    const auto trackSwizzle = [] {
        return TLSwizzler::swizzleForMethod(TLRuntime::instanceMethod(TLClass::named("Tally"), "track:properties:"));
    };
    ASSERT_TRUE(trackSwizzle());

    tally = nullptr;
    ASSERT_TRUE(turnUntil([&] { return !connection.lock(); }));
    EXPECT_TRUE(turnUntil([&] { return !trackSwizzle(); }));
}

// While a designer is linked the live variants are stopped. A decide reply read meanwhile (the app came back to
// the foreground) that names them again does not hand them out as new: they would run under the designer and
// their start be recorded twice. They run again when the link goes.
TEST_F(TLABTestingTest, AVariantStoppedByTheDesignerLinkIsNotNewToAReplyReadMeanwhile) {
    base::Ref<Tally> tally;
    const base::Ref<TallyVariant> variant = joinOneVariant(tally);
    ASSERT_TRUE(variant);
    ASSERT_EQ(startsRecorded(tally.get()), 1);

    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto* connection = link(tally.get(), designer);
    ASSERT_TRUE(connection);
    EXPECT_FALSE(variant->running());
    ASSERT_TRUE(join(tally.get()));
    EXPECT_FALSE(variant->running());
    ASSERT_EQ(tally->variants().size(), 1u);
    EXPECT_EQ(tally->variants()[0], variant);
    EXPECT_EQ(startsRecorded(tally.get()), 1);

    designer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
    EXPECT_TRUE(variant->running());
    EXPECT_EQ(startsRecorded(tally.get()), 1);
    variant->stop();
}

// A variant a reply dropped while the designer was linked is finished, so the link's end does not run it again.
// A reply after the link that offers it again runs it: nothing else would.
TEST_F(TLABTestingTest, AVariantFinishedDuringTheDesignerLinkRunsWhenOfferedAgainAfterIt) {
    base::Ref<Tally> tally;
    ASSERT_TRUE(joinOneVariant(tally));

    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto* connection = link(tally.get(), designer);
    ASSERT_TRUE(connection);
    reply(R"({"variants": []})");
    ASSERT_TRUE(join(tally.get()));
    designer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
    ASSERT_EQ(tally->variants().size(), 1u);
    EXPECT_FALSE(tally->variants()[0]->running());
    EXPECT_TRUE(tally->variants()[0]->finished());

    reply(OneVariantOffered);
    ASSERT_TRUE(join(tally.get()));
    const auto variants = tally->variants();
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_TRUE(variants[0]->running());
    for (const auto& variant : variants) variant->stop();
}

// A reply read during the link that drops a variant finishes it; a later one, still during the link, that offers
// it again takes it back. It is the variant the link stopped: it runs again when the link goes, not at once under
// the designer as a new copy whose start would be recorded twice.
TEST_F(TLABTestingTest, AVariantFinishedAndOfferedAgainDuringTheDesignerLinkRunsWhenItGoes) {
    base::Ref<Tally> tally;
    const base::Ref<TallyVariant> variant = joinOneVariant(tally);
    ASSERT_TRUE(variant);

    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto* connection = link(tally.get(), designer);
    ASSERT_TRUE(connection);
    reply(R"({"variants": []})");
    ASSERT_TRUE(join(tally.get()));
    ASSERT_TRUE(variant->finished());
    reply(OneVariantOffered);
    ASSERT_TRUE(join(tally.get()));
    const auto variants = tally->variants();
    for (const auto& v : variants) EXPECT_FALSE(v->running());
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_EQ(variants[0], variant);
    EXPECT_EQ(startsRecorded(tally.get()), 1);

    designer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
    EXPECT_TRUE(variant->running());
    EXPECT_FALSE(variant->finished());
    EXPECT_EQ(startsRecorded(tally.get()), 1);
    for (const auto& v : tally->variants()) v->stop();
}

// A variant a reply handed out as new waits for its start on the main queue. When a designer link goes before
// that start ran, the link's end runs it as its start would: the start is recorded then, once, and the late start
// finds it running and records nothing.
TEST_F(TLABTestingTest, AVariantWaitingForItsStartWhenTheDesignerLinkGoesHasItsStartRecordedOnce) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    reply(OneVariantOffered);
    auto tally = makeTally("tok");
    const base::Ref<TallyVariant> variant = handOutOneVariant(tally.get());
    ASSERT_TRUE(variant);

    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto* connection = link(tally.get(), designer);
    ASSERT_TRUE(connection);
    designer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
    EXPECT_TRUE(variant->running());
    EXPECT_EQ(startsRecorded(tally.get()), 1);

    tally->executeNewVariant(variant.get());
    EXPECT_EQ(startsRecorded(tally.get()), 1);
    variant->stop();
}

// A variant or binding new to a reply read while a designer is linked waits, as the live ones the link stopped do:
// the designer sees the app without experiments, whether the reply was asked for by joining or by the application
// becoming active. The link's end runs them and records the variant's start, once.
TEST_F(TLABTestingTest, AVariantAndABindingNewDuringTheDesignerLinkRunWhenItGoes) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    reply(R"({"variants": []})");
    auto tally = makeTally("tok");
    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto* connection = link(tally.get(), designer);
    ASSERT_TRUE(connection);
    reply(R"({"variants": [{"id": 4, "experiment_id": 9, "actions": [], "tweaks": []}], "event_bindings": [{"id": 12,
        "event_type": "ui_control", "path": "/UIView/UIButton", "event_name": "Go", "control_event": 64}]})");
    // Read first as the application becomes active, then again by joining, which hands out the waiting variant
    // again and a new copy of the binding: both wait still.
    tally->applicationDidBecomeActive(nullptr);
    drain(tally.get());                            // the reply is read
    ASSERT_TRUE(base::testing::drainMainQueue());  // what it handed to the main thread has run
    ASSERT_EQ(tally->variants().size(), 1u);
    ASSERT_EQ(tally->eventBindings().size(), 1u);
    EXPECT_FALSE(tally->variants()[0]->running());
    EXPECT_FALSE(tally->eventBindings()[0]->running());
    ASSERT_TRUE(join(tally.get()));
    const auto variants = tally->variants();
    const auto bindings = tally->eventBindings();
    ASSERT_EQ(variants.size(), 1u);
    ASSERT_EQ(bindings.size(), 1u);
    EXPECT_FALSE(variants[0]->running());
    EXPECT_FALSE(bindings[0]->running());
    EXPECT_EQ(startsRecorded(tally.get()), 0);

    designer.dropConnection();
    ASSERT_TRUE(turnUntil([&] { return !connection->connected(); }));
    EXPECT_TRUE(variants[0]->running());
    EXPECT_TRUE(bindings[0]->running());
    EXPECT_EQ(startsRecorded(tally.get()), 1);
    variants[0]->stop();
    bindings[0]->stop();
}

// The instance's variants are archived with one whose start still waits on the main queue (the game went to the
// background while a decide reply was read). Run from the archive at the next launch, its start is recorded then,
// unless the files already hold it as recorded: the experiment counts it once whether the process ended before the
// start ran or after, in the background (where the start is written at once) or sent from the foreground. However
// the start was recorded, the later launches' events carry its experiment in "$experiments".
TEST_F(TLABTestingTest, AVariantArchivedBeforeItsStartRunsFromTheArchiveWithItsStartRecordedOnce) {
    const base::Value experiments = base::Value::dictionary({{"9", base::Value::unsignedInteger(4)}});
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    host::ApplicationDelegate appDelegate;
    enum class Start { NeverRan, RanInTheBackground, RanAndWasSentInTheForeground };
    for (const Start start : {Start::NeverRan, Start::RanInTheBackground, Start::RanAndWasSentInTheForeground}) {
        SCOPED_TRACE(start == Start::NeverRan             ? "the start never ran"
                     : start == Start::RanInTheBackground ? "the start ran in the background"
                                                          : "the start ran and was sent in the foreground");
        const std::string token = "tok" + std::to_string(static_cast<int>(start));
        peer.clearRequests();
        reply(OneVariantOffered);
        {
            auto application = host::Application::create(&appDelegate);
            ASSERT_TRUE(application);
            auto tally = makeTally(token);
            const base::Ref<TallyVariant> variant = handOutOneVariant(tally.get());
            ASSERT_TRUE(variant);
            application->enterBackground();
            drain(tally.get());
            if (start == Start::RanAndWasSentInTheForeground) application->enterForeground();
            if (start != Start::NeverRan) tally->executeNewVariant(variant.get());
            if (start == Start::RanAndWasSentInTheForeground) tally->flush();
            drain(tally.get());
            ASSERT_TRUE(base::testing::drainMainQueue());
            variant->stop();
        }  // the process ends: what only its memory held is lost

        {
            auto relaunched = makeTally(token);
            const auto variants = relaunched->variants();
            ASSERT_EQ(variants.size(), 1u);
            EXPECT_TRUE(variants[0]->running());
            EXPECT_EQ(startsRecorded(relaunched.get()), 1);
            EXPECT_EQ(relaunched->superProperties()["$experiments"], experiments);
            relaunched->flush();  // and the process ends before it archives
            drain(relaunched.get());
            for (const auto& v : variants) v->stop();
        }
        auto launchedAgain = makeTally(token);
        EXPECT_EQ(startsRecorded(launchedAgain.get()), 1);
        EXPECT_EQ(launchedAgain->superProperties()["$experiments"], experiments);
        for (const auto& v : launchedAgain->variants()) v->stop();
    }
}

// A variant new to a reply read in the foreground is started and its start recorded; the process ends before the
// instance archives. Whether a flush had sent the start by then or not, the experiment counts it once: the next
// launch runs the variant from its file, a reply offering it again hands out nothing new, and the launch's events
// carry the experiment.
TEST_F(TLABTestingTest, AVariantStartedInTheForegroundIsRecordedOnceAcrossARelaunch) {
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    const base::Value experiments = base::Value::dictionary({{"9", base::Value::unsignedInteger(4)}});
    for (const bool sent : {false, true}) {
        SCOPED_TRACE(sent ? "a flush sent the start" : "the start was still queued");
        const std::string token = sent ? "sent" : "queued";
        peer.clearRequests();
        reply(OneVariantOffered);
        {
            auto tally = makeTally(token);
            ASSERT_TRUE(join(tally.get()));
            ASSERT_EQ(startsRecorded(tally.get()), 1);
            if (sent) tally->flush();
            drain(tally.get());
            for (const auto& v : tally->variants()) v->stop();
        }  // the process ends: what only its memory held is lost

        auto relaunched = makeTally(token);
        ASSERT_TRUE(join(relaunched.get()));
        const auto variants = relaunched->variants();
        ASSERT_EQ(variants.size(), 1u);
        EXPECT_TRUE(variants[0]->running());
        EXPECT_EQ(startsRecorded(relaunched.get()), 1);
        EXPECT_EQ(relaunched->superProperties()["$experiments"], experiments);
        for (const auto& v : variants) v->stop();
    }
}

// A flush from another thread may come right after a variant's start queued its event: it sends the start, and the
// process may end there, before anything after the flush runs on the instance's queue (the gate holds it). The next
// launch still counts the start once: the files held it as recorded before the flush sent it.
TEST_F(TLABTestingTest, AStartAFlushSentAtOnceIsRecordedOnceAcrossARelaunch) {
    struct FlushingRightAfterTheStart final : TLABTestingHooks {
        explicit FlushingRightAfterTheStart(std::shared_ptr<base::testing::TestGate> ended) : ended(std::move(ended)) {}
        void markVariantRun(Tally* tally, TallyVariant* variant) override {
            TLABTestingHooks::markVariantRun(tally, variant);
            tally->flush();
            tally->serialQueue()->async([ended = ended] {
                for (int waited = 0; !ended->isOpen() && waited < 60000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        }
        const std::shared_ptr<base::testing::TestGate> ended;
    };
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 100}});
    window->makeKeyAndVisible();
    reply(OneVariantOffered);
    const auto ended = std::make_shared<base::testing::TestGate>();
    struct OpenAtTheEnd {
        ~OpenAtTheEnd() { gate->open(); }
        std::shared_ptr<base::testing::TestGate> gate;
    } openAtTheEnd{ended};
    auto tally = makeTally("flushed");
    const base::Ref<TallyVariant> variant = handOutOneVariant(tally.get());
    ASSERT_TRUE(variant);
    TallyABTestingHooks::install(std::make_shared<FlushingRightAfterTheStart>(ended));
    tally->executeNewVariant(variant.get());
    TallyABTestingHooks::install(std::make_shared<TLABTestingHooks>());
    ASSERT_TRUE(turnUntil([&] { return batches("/track/").size() == 1; })) << "the flush sent the start";

    auto relaunched = makeTally("flushed");
    ASSERT_TRUE(join(relaunched.get()));
    const auto variants = relaunched->variants();
    ASSERT_EQ(variants.size(), 1u);
    EXPECT_TRUE(variants[0]->running());
    EXPECT_EQ(startsRecorded(relaunched.get()), 1);
    EXPECT_EQ(relaunched->superProperties()["$experiments"],
              base::Value::dictionary({{"9", base::Value::unsignedInteger(4)}}));
    for (const auto& v : variants) v->stop();
    ended->open();
    drain(tally.get());
    variant->stop();
}

TEST_F(TLABTestingTest, FourFingersHeldThreeSecondsOpenTheDesignerLink) {
    host::ManualClock::install();
    tltest::TLWebSocketTestPeer designer(tltest::TLWebSocketTestPeer::scripted());
    auto window = host::Window::windowWithFrame({{0, 0}, {200, 200}});
    window->setMultipleTouchEnabled(true);  // as the game's GL view is
    window->makeKeyAndVisible();
    auto tally = makeTally("tok");
    tally->setSwitchboardURL("ws://127.0.0.1:" + std::to_string(designer.port()));
    // The press is installed on the key window from the main queue.
    ASSERT_TRUE(turnUntil([&] { return !window->gestureRecognizers().empty(); }));
    auto fingers = [](int n) {
        std::vector<host::TouchTracker::Contact> contacts;
        for (int i = 0; i < n; ++i) contacts.push_back({i + 1, {20.f + 30 * i, 50}});
        return contacts;
    };
    host::TouchTracker touches(window.get());
    touches.send(host::TouchPhase::Began, fingers(3), 0);
    host::ManualClock::refreshAt(host::ManualClock::now() + 5);
    touches.send(host::TouchPhase::Ended, fingers(3), 5);
    EXPECT_EQ(tally->abtestDesignerConnection(), nullptr);

    touches.send(host::TouchPhase::Began, fingers(4), 6);
    host::ManualClock::advance();
    const double start = host::ManualClock::now();
    host::ManualClock::refreshAt(start + 2.9);
    EXPECT_EQ(tally->abtestDesignerConnection(), nullptr);
    host::ManualClock::refreshAt(start + 3);
    EXPECT_NE(tally->abtestDesignerConnection(), nullptr);
    EXPECT_TRUE(designer.requestHead());
    touches.send(host::TouchPhase::Ended, fingers(4), 10);
    host::ManualClock::uninstall();
}

// The decide reply's variants and bindings are the A/B library's own objects, and they come back from
// the instance's files at the next launch as the same objects, ready to run.
TEST_F(TLABTestingTest, DecidedVariantsAndBindingsSurviveARelaunch) {
    reply(R"({"variants": [{"id": 4, "experiment_id": 9, "tweaks": [], "actions": [{"name": "greet",
        "path": "/UIView/UILabel", "selector": "setText:", "args": [["Bonjour", "NSString"]]}]}],
        "event_bindings": [{"id": 12, "event_type": "ui_control", "path": "/UIView/UIButton", "event_name": "Go",
        "control_event": 64}]})");
    {
        auto first = makeTally("relaunch");
        first->checkForDecideResponseWithCompletion(nullptr);
        drain(first.get());
        ASSERT_EQ(first->variants().size(), 1u);
        ASSERT_EQ(first->eventBindings().size(), 1u);
        auto* made = dynamic_cast<TLEventBinding*>(first->eventBindings()[0].get());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->ID(), 12u);
        first->serialQueue()->sync([&] { first->archive(); });
        for (const auto& binding : first->eventBindings()) binding->stop();
    }
    auto second = makeTally("relaunch");
    const auto variants = second->variants();
    ASSERT_EQ(variants.size(), 1u);
    auto* variant = dynamic_cast<TLVariant*>(variants[0].get());
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->ID(), 4u);
    EXPECT_EQ(variant->experimentID(), 9u);
    ASSERT_EQ(variant->variantActions().size(), 1u);
    EXPECT_EQ(variant->variantActions()[0]->name(), "greet");
    const auto bindings = second->eventBindings();
    ASSERT_EQ(bindings.size(), 1u);
    auto* binding = dynamic_cast<TLUIControlBinding*>(bindings[0].get());
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->ID(), 12u);
    EXPECT_EQ(binding->eventName(), "Go");
    EXPECT_EQ(binding->controlEvent(), 64u);
    EXPECT_TRUE(binding->running());
    for (const auto& b : bindings) b->stop();
    for (const auto& v : variants) v->stop();
}
