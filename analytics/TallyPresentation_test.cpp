// In-app notifications and surveys over a running scene, from the decide reply to the events and people
// records the test peer receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include "analytics/TallyArchive.h"
#include "analytics/testing/TallyScreenStage.h"
#include "base/value/JSONSerialization.h"
#include "host/AlertController.h"
#include "host/Keyboard.h"
#include "host/testing/OpenedURLs.h"

namespace {

using base::Value;

// A picture of w × h pixels (half that in points at scale 2): four coloured quarters; 40 × 40 points by default.
std::string picturePNG(int w = 80, int h = 80) {
    // Four bytes a pixel, so 80 × 80 needs 25,600. Widening each factor to size_t first keeps the
    // product out of int arithmetic.
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgba[size_t(y * w + x) * 4];
            // Integer halves: with an odd width or height the spare column or row goes to the
            // right or the lower quarter.
            const bool left = x < w / 2, upper = y < h / 2;
            // The quarters come out as (240, 200, 40) upper left, (30, 200, 220) upper right,
            // (240, 60, 220) lower left and (30, 60, 40) lower right. No two are alike, so a
            // picture drawn mirrored or upside down differs from its golden.
            p[0] = left ? 240 : 30, p[1] = upper ? 200 : 60, p[2] = left == upper ? 40 : 220, p[3] = 255;
        }
    }
    const auto png = host::Image::imageWithPixels(w, h, rgba, host::ImageAlphaInfo::None)->PNGRepresentation();
    // Built from the iterator pair because PNG data holds zero bytes, at which a conversion from a
    // C string would stop.
    return {png.begin(), png.end()};
}

// The point is in whatever coordinate space r is in, so a rectangle of a nested view has to be
// converted to the window before its middle is tapped. Example: origin {10, 20} with size {40, 40}
// gives {30, 40}.
host::Point middle(const host::Rect& r) { return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2}; }

// The button with the title in view's tree, or null.
host::Button* buttonTitled(host::View* view, const std::string& title) {
    // The view itself is tried before its children, which makes this a depth-first search that
    // returns the first match. The view must not be null: a failed cast falls through to its
    // subviews.
    if (auto* button = dynamic_cast<host::Button*>(view); button && button->currentTitle() == title) return button;
    for (const auto& child : view->subviews()) {
        if (host::Button* found = buttonTitled(child.get(), title)) return found;
    }
    return nullptr;
}

// Fixture for the screens that an instance puts over the scene. A test sets the peer's decide
// reply, makes an instance, waits for the screen, acts on it with touches and then reads what the
// peer received. The application is already active when a test body starts, so a new activation
// needs a resign first.
class TallyPresentationTest : public tallytest::TallyScreenStage {
protected:
    // The base stage comes first because the routes are set on its peer. The picture is served
    // under both names: the mini asks for the plain one and the takeover for the "@2x" one, so a
    // test that changes a route has to pick the name its notification type loads.
    void SetUp() override {
        TallyScreenStage::SetUp();
        peer.route("/pictures/cake.png", {.body = picturePNG(), .contentType = "image/png"});
        peer.route("/pictures/cake@2x.png", {.body = picturePNG(), .contentType = "image/png"});
        activate();
    }
    // The instance is drained and let go of before the base stage is taken down, so its pending
    // work ends while the peer and the window still stand. It is null here if a test made none or
    // released it itself.
    void TearDown() override {
        if (tally) {
            drain(tally.get());
            tally = nullptr;
        }
        TallyScreenStage::TearDown();
    }
    static void activate() {
        tallytest::application()->enterForeground();
        tallytest::application()->becomeActive();
    }
    // The takeover once it shows, has slid in and is laid out; null when none shows.
    TLTakeoverNotificationViewController* takeoverOnScreen() {
        if (!waitFor([&] { return tally->currentlyShowingNotification() != nullptr; })) return nullptr;
        // A mini showing instead of a takeover fails this cast, so callers get null for the wrong
        // type as well as for a timeout. The pointer carries no ownership.
        auto* takeover = dynamic_cast<TLTakeoverNotificationViewController*>(tally->notificationViewController());
        if (!takeover) return nullptr;
        // Half a second carries the entry animation to its end, and the layout pass after it
        // settles the subviews. Frames read or tapped earlier could be those of a screen still on
        // its way in.
        advance(0.5);
        window->layoutIfNeeded();
        return takeover;
    }
    // A new instance for the user, then an activation that asks the peer's decide endpoint. Addresses
    // open through an opener of the application's unless told to use the platform's.
    void launchWithReply(const std::string& json, bool ownOpener = true) {
        // The reply has to be in place before the instance exists and the application becomes
        // active, since that activation fetches it. Set later, it would miss the request.
        reply(json);
        stopTheDecideClock();
        tally = makeTally();
        tally->identify("user-1");
        if (ownOpener) {
            // Returning true reports the address as opened, which makes the notification go away
            // at once instead of sliding out. The opener holds a pointer to the fixture, so the
            // instance must not outlive it; TearDown sees to that.
            tally->setURLOpener([this](const base::URL& url) {
                opened.push_back(url.absoluteString());
                return true;
            });
        }
        // SetUp left the application active. Without this resign the next call would not be a
        // change of state, and there would be no activation to ask on.
        tallytest::application()->resignActive();
        tallytest::application()->becomeActive();
        // Draining finishes the queued work but does not promise that a screen is up, so the tests
        // still wait for one with waitFor.
        drain(tally.get());
    }
    std::string notificationJSON(int id, const std::string& type, const std::string& title = "Party time!",
                                 const std::string& ctaURL = "https://darir.example/party") const {
        // The message identifier is ten times the notification's: 7 gives 70. The type, title and
        // address go into the JSON unescaped, so they must not contain quotes or backslashes. The
        // picture's address points at the test peer.
        return R"({"id": )" + std::to_string(id) + R"(, "message_id": )" + std::to_string(id * 10) + R"(, "type": ")" +
               type + R"(", "title": ")" + title +
               R"(", "body": "The cake is ready and the candles are lit. Come and blow them out!", "cta": "Let's go",)"
               R"( "cta_url": ")" + ctaURL + R"(", "image_url": ")" +
               peerURL() + R"(/pictures/cake.png"})";
    }
    // Every event and people record the peer received so far, after a flush.
    std::vector<Value> sent(std::string_view path) {
        // Flush queues the sending and drain waits for it; reading the batches without both could
        // miss records still held by the instance. A test that checks whether something leaves
        // without a flush must therefore not call this first.
        tally->flush();
        drain(tally.get());
        std::vector<Value> records;
        // A request carries an array of records. They are joined into one list in the order of
        // arrival, so a caller need not know how the records were split over requests.
        for (const Value& batch : batches(path)) {
            for (const Value& record : batch.asArray()) records.push_back(record);
        }
        return records;
    }
    // Repeated names are kept, so a test can count how often an event was sent. The call flushes
    // first, as sent does.
    std::vector<std::string> eventNames() {
        std::vector<std::string> names;
        for (const Value& record : sent("/track/")) names.push_back(record.stringForKey("event"));
        return names;
    }
    // Yields the properties of the first record with that name; later ones are passed over.
    static Value event(const std::vector<Value>& records, const std::string& name) {
        for (const Value& record : records) {
            if (record.stringForKey("event") == name) return record["properties"];
        }
        // A null value stands for an event that was not sent. Tests that expect no event check for
        // it with isNull.
        return {};
    }

    // Offers the survey of TwoQuestionSurvey (defined below) through the alert and taps the alert's
    // button of that title.
    void offerSurveyThroughAlertAndTap(const std::string& title);

    // Null until a test makes an instance, either through launchWithReply or directly with
    // makeTally.
    base::Ref<Tally> tally;
    // Addresses handed to the fixture's own opener, in order. It stays empty when a test uses the
    // platform's opener or makes its instance without launchWithReply.
    std::vector<std::string> opened;
};

// Follows one mini from its slide-in to the records of its delivery and opening, then activates
// again to see that it stays away.
TEST_F(TallyPresentationTest, MiniNotificationSlidesInIsTappedAndReportsDeliveryAndOpen) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(7, "mini") + "]}");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    auto* mini = dynamic_cast<TLMiniNotificationViewController*>(tally->notificationViewController());
    ASSERT_NE(mini, nullptr);
    base::Ref<TLMiniNotificationViewController> keep(mini);  // let go of once it is hidden
    EXPECT_EQ(mini->view()->superview(), view.get());  // the GL view is the top-most visible view
    advance(1);
    // Only the top 65 points show. The view starts at y = 320 - 65 = 255 and is 195 tall, so it
    // reaches down to 450, 130 points below the screen's edge.
    EXPECT_EQ(mini->view()->frame(), (host::Rect{{0, 320 - 65}, {480, 195}}));
    // The picture is 80 × 80 pixels at scale 2, which makes 40 × 40 points.
    EXPECT_EQ(mini->imageView()->bounds().size, (host::Size{40, 40}));
    EXPECT_EQ(golden("mini_notification.png"), 0);

    // The mark is on disk at once, before any archive.
    drain(tally.get());
    // A file that is missing or cannot be read gives a null value here, so the comparison below
    // fails with a message instead of reading an empty optional.
    const Value stored = TallyArchive::readRootObject(tally->propertiesFilePath()).value_or(Value());
    EXPECT_EQ(stored["shownNotifications"], Value::array({7}));

    // y = 288 lies within the visible strip from 255 to 320. The opening is checked straight after
    // the tap with no time advanced, which proves that nothing waits for an animation.
    tap({240, 320 - 32});
    EXPECT_EQ(opened, std::vector<std::string>{"https://darir.example/party"});
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    EXPECT_EQ(mini->view()->superview(), nullptr);  // opened: hidden without animation

    const auto events = sent("/track/");
    // Only these four properties are compared. The events may carry others, and those do not fail
    // the test.
    const Value expected = Value::dictionary(
        {{"campaign_id", 7}, {"message_id", 70}, {"message_type", "inapp"}, {"message_subtype", "mini"}});
    for (const char* name : {"$campaign_delivery", "$campaign_open"}) {
        const Value properties = event(events, name);
        for (const auto& [key, value] : expected.asDictionary()) EXPECT_EQ(properties[key], value) << name << " " << key;
    }
    const auto people = sent("/engage/");
    // Showing and opening make two events but a single people record: the campaign is appended
    // once, however the notification ends.
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0]["$append"]["$campaigns"], Value(7));
    EXPECT_EQ(people[0]["$append"]["$notifications"]["type"], Value("inapp"));
    EXPECT_EQ(people[0]["$append"]["$notifications"]["message_id"], Value(70));
    EXPECT_TRUE(people[0]["$append"]["$notifications"]["time"].isString());

    // Shown once: the next activation offers nothing.
    tallytest::application()->resignActive();
    tallytest::application()->becomeActive();
    drain(tally.get());
    // The condition never holds, so this simply runs the loop for 0.05 seconds. A notification
    // shown late would then be caught by the check below, which could otherwise pass too early.
    base::testing::turnUntil([] { return false; }, 0.05);
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
}

// A body longer than the bar has room for shows the whole lines that fit inside it: centred on the bar at its
// full height, it ran over the bar's top and bottom, its first and last lines cut through.
TEST_F(TallyPresentationTest, MiniBodyLongerThanTheBarKeepsWithinIt) {
    // Six copies of a 43-character sentence make 258 characters, far more than the short body of
    // notificationJSON. That helper's body is fixed, so the reply is written out here.
    std::string body;
    for (int i = 0; i < 6; ++i) body += "The cake is ready and the candles are lit. ";
    launchWithReply(R"({"notifications": [{"id": 8, "message_id": 80, "type": "mini", "title": "Party time!", "body": ")" +
                    body + R"(", "cta": "Let's go", "cta_url": "https://darir.example/party", "image_url": ")" + peerURL() +
                    R"(/pictures/cake.png"}]})");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    auto* mini = dynamic_cast<TLMiniNotificationViewController*>(tally->notificationViewController());
    ASSERT_NE(mini, nullptr);
    advance(1);
    const host::Rect label = mini->bodyLabel()->frame();
    // The label is measured against the height of the visible bar and not against the view, which
    // goes on below the screen: a label that fitted only the view would still be cut off.
    EXPECT_GE(label.minY(), 0);
    EXPECT_LE(label.maxY(), TLMiniNotificationViewController::BarHeight);
    EXPECT_EQ(golden("mini_long_body.png"), 0);
}

// A thin line across the top of the window (the A/B designer's while it is linked) cannot hold the bar: in it
// the bar would hang above the screen, an empty box that opens the address when tapped. The bar goes into the
// scene below.
TEST_F(TallyPresentationTest, MiniBarIsNotPutIntoAViewTooSmallToHoldIt) {
    // Added after the scene's view, so it is the top-most view in the window and would be the
    // first choice to hold the bar. It is as wide as the screen but only 1 point high.
    auto line = host::View::viewWithFrame({{0, 0}, {480, 1}});
    window->addSubview(line);
    launchWithReply(R"({"notifications": [)" + notificationJSON(7, "mini") + "]}");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    auto* mini = dynamic_cast<TLMiniNotificationViewController*>(tally->notificationViewController());
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->view()->superview(), view.get());
    advance(1);
    // The same frame as without the line: passing over the small view must not shift the bar.
    EXPECT_EQ(mini->view()->frame(), (host::Rect{{0, 320 - 65}, {480, 195}}));
    line->removeFromSuperview();
}

// Runs one address the platform opens and one it refuses, each with an instance of its own. The
// identifiers differ because the peer keeps the records of both rounds and they are told apart by
// campaign.
TEST_F(TallyPresentationTest, WithoutAnOpenerOfItsOwnTheCallToActionGoesToThePlatformsOpener) {
    struct Case {
        int id;
        const char* address;
        bool opened;
    };
    // An application's own scheme has no handler on the desktop: refused, so the bar slides out.
    for (const Case& c : {Case{11, "https://darir.example/party?from=mini", true}, Case{12, "darir://party", false}}) {
        // Made anew for each address, so the list compared below holds this round's openings only.
        // A refused address does not appear in it.
        hosttest::OpenedURLs platform;
        // With false no opener is set on the instance, which leaves the call to action to the
        // platform's.
        launchWithReply(R"({"notifications": [)" + notificationJSON(c.id, "mini", "Party time!", c.address) + "]}",
                        false);
        ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; })) << c.address;
        advance(1);
        auto* mini = dynamic_cast<TLMiniNotificationViewController*>(tally->notificationViewController());
        ASSERT_NE(mini, nullptr);
        // Keeps the controller alive, since its view is still looked at after the instance has
        // dropped it.
        base::Ref<TLMiniNotificationViewController> keep(mini);
        tap({240, 320 - 32});
        EXPECT_EQ(platform.addresses(), c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{});
        // Compares two truths. For the opened address the view is already out of its parent; for
        // the refused one it is still there, sliding out.
        EXPECT_EQ(mini->view()->superview() == nullptr, c.opened) << c.address;  // hidden at once only when opened
        advance(1);
        EXPECT_EQ(mini->view()->superview(), nullptr);
        const auto records = sent("/track/");
        // The tap counts as an opening even if the platform refuses the address, and it counts
        // once. Filtering by campaign leaves out the event of the round before.
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const Value& record) {
                                    return record.stringForKey("event") == "$campaign_open" &&
                                           record["properties"]["campaign_id"] == Value(c.id);
                                }),
                  1)
            << c.address;
        // Released while the platform recorder of this round still exists, and before the next
        // round makes its own instance.
        tally = nullptr;
    }
}

// Sends the bar away by a swipe and then lets its presentation time run out as well: neither may
// open the address or report an opening.
TEST_F(TallyPresentationTest, MiniSwipedAwayOrTimedOutIsNotOpened) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(8, "mini") + "]}");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    advance(1);
    auto* mini = dynamic_cast<TLMiniNotificationViewController*>(tally->notificationViewController());
    ASSERT_NE(mini, nullptr);
    base::Ref<TLMiniNotificationViewController> keep(mini);
    // A swipe down of 20 points moves the bar 40 (past half a bar): dismissed, sliding out.
    drag({240, 280}, {240, 280 + 10 + 20});
    // The dismissal is animated, so just after the swipe the bar is still in the scene; it has
    // left 0.6 seconds later.
    EXPECT_EQ(mini->view()->superview(), view.get());
    advance(0.6);
    EXPECT_EQ(mini->view()->superview(), nullptr);
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    // The presentation timer that ends later finds nothing to hide.
    advance(6);
    EXPECT_TRUE(opened.empty());
    const auto names = eventNames();
    // Being seen is enough for the delivery event, so a dismissed bar still reports one delivery
    // but no opening.
    EXPECT_EQ(std::count(names.begin(), names.end(), "$campaign_delivery"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "$campaign_open"), 0);
}

// The reply offers two minis and a survey. The first notification takes the screen, and whatever
// is asked for meanwhile is turned away without being marked shown.
TEST_F(TallyPresentationTest, OneAtATime) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(7, "mini") + "," + notificationJSON(9, "mini") +
                    R"(], "surveys": [{"id": 3, "name": "Cake", "collections": [{"id": 30}], "questions": [)"
                    R"({"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]}]})");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    EXPECT_EQ(tally->currentlyShowingNotification()->ID(), 7u);
    // While the mini shows, neither the next notification nor the survey shows.
    tally->showNotificationWithID(9);
    tally->showSurvey();
    drain(tally.get());
    // Gives the refused requests time to show something by mistake before the checks that nothing
    // changed.
    base::testing::turnUntil([] { return false; }, 0.05);
    EXPECT_EQ(tally->currentlyShowingNotification()->ID(), 7u);
    EXPECT_EQ(tally->currentlyShowingSurvey(), nullptr);
    EXPECT_EQ(director->presentedViewController(), nullptr);
    // Notification 9 was asked for and refused. Were it marked all the same, the request at the
    // end of this test would find nothing left to show.
    EXPECT_EQ(tally->shownNotifications(), std::set<uint64_t>{7});

    // Timed out after six seconds; the next one may show.
    advance(1 + tally->miniNotificationPresentationTime());
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    // Asking without an argument takes the first one not yet shown. 7 is marked by now, so 9 is
    // next.
    tally->showNotification();
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    EXPECT_EQ(tally->currentlyShowingNotification()->ID(), 9u);
}

// The public ways to ask for one: by type or by identifier, the first unseen that fits, else nothing.
TEST_F(TallyPresentationTest, AskedForByTypeOrIdentifierTheFirstUnseenThatFitsShows) {
    // The instance is made directly, without a new activation, so nothing shows by itself and each
    // screen below comes from an explicit request.
    reply(R"({"notifications": [)" + notificationJSON(7, "mini") + "," + notificationJSON(5, "takeover") +
          R"(], "surveys": [{"id": 3, "name": "Cake", "collections": [{"id": 30}], "questions": [)"
          R"({"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]}]})");
    tally = makeTally();
    tally->identify("user-1");
    // For checks that nothing shows: finishes the queued work, then runs the loop briefly so that
    // a late screen would be seen.
    const auto settle = [&] {
        drain(tally.get());
        base::testing::turnUntil([] { return false; }, 0.05);
    };
    // An empty type, a type that no notification has and an identifier that no survey has: each
    // must end quietly.
    tally->showNotificationWithType("");
    tally->showNotificationWithType("banner");
    tally->showSurveyWithID(99);
    settle();
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    EXPECT_EQ(tally->currentlyShowingSurvey(), nullptr);

    tally->showNotificationWithType("takeover");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    // The mini, 7, comes first in the reply, but it does not have the type asked for and is passed
    // over.
    EXPECT_EQ(tally->currentlyShowingNotification()->ID(), 5u);
    advance(0.5);
    const host::Rect close = dynamic_cast<TLTakeoverNotificationViewController*>(tally->notificationViewController())
                                 ->closeButton()->frame();
    tap(middle(close));
    advance(0.5);
    // Fatal on purpose: while a notification still holds the screen the survey below would be
    // refused, and the test would fail for the wrong reason.
    ASSERT_EQ(tally->currentlyShowingNotification(), nullptr);

    tally->showSurveyWithID(3);
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingSurvey() != nullptr; }));
    EXPECT_EQ(tally->currentlyShowingSurvey()->ID(), 3u);
}

// Unlike the mini, whose view is put into the scene, the takeover is presented by the director, so
// its coming and going is read from the director's presented controller.
TEST_F(TallyPresentationTest, TakeoverOverABlurredSceneClosesWithoutOpening) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    auto* takeover = dynamic_cast<TLTakeoverNotificationViewController*>(tally->notificationViewController());
    ASSERT_NE(takeover, nullptr);
    EXPECT_EQ(director->presentedViewController(), takeover);
    EXPECT_EQ(takeover->okayButton()->currentTitle(), "Let's go");
    EXPECT_EQ(takeover->imageWidth(), 40);  // the "@2x" picture at scale 2
    advance(0.5);
    EXPECT_EQ(golden("takeover_notification.png"), 0);

    // The frame is tapped without conversion. That works because the takeover fills the window
    // from {0, 0}, so its own coordinates are also the window's.
    const host::Rect close = takeover->closeButton()->frame();
    tap(middle(close));
    advance(0.5);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(director->presentedViewController(), nullptr);
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    const auto events = sent("/track/");
    EXPECT_EQ(event(events, "$campaign_delivery")["message_subtype"], Value("takeover"));
    // A null value means that no opening was recorded; closing leaves the delivery as the only
    // trace.
    EXPECT_TRUE(event(events, "$campaign_open").isNull());
}

TEST_F(TallyPresentationTest, TakeoverCallToActionOpensItsAddressAtOnce) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}");
    auto* takeover = takeoverOnScreen();
    ASSERT_NE(takeover, nullptr);
    host::View* okay = takeover->okayButton();
    // Starting from the button's bounds and converting to no particular view gives window
    // coordinates, however deeply the button is nested.
    tap(middle(okay->convertRectToView(okay->bounds(), nullptr)));
    EXPECT_EQ(opened, std::vector<std::string>{"https://darir.example/party"});
    EXPECT_EQ(director->presentedViewController(), nullptr);  // opened: gone without animation
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    EXPECT_EQ(event(sent("/track/"), "$campaign_open")["message_subtype"], Value("takeover"));
}

// The picture follows one finger at 30 % and springs back when let go; two fingers do not move it.
TEST_F(TallyPresentationTest, TakeoverPictureFollowsOneFingerAndSpringsBack) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}");
    auto* takeover = takeoverOnScreen();
    ASSERT_NE(takeover, nullptr);
    host::View* area = takeover->imageDragView();
    const host::Point from = middle(area->convertRectToView(area->bounds(), nullptr));
    // Taken before the first touch. The later positions are measured from here, and the picture
    // must return to exactly this point.
    const host::Point rest = takeover->imageView()->center();

    // Starting a whole second after the last touch, with a new identifier, makes this a gesture of
    // its own and not a continuation of an earlier one.
    touches.began(++touchId, from, touchTime += 1);
    // Five steps of (20, 10) bring the finger to (100, 50) from its start. At 30 % the picture
    // moves by (30, 15), which the two checks below expect.
    for (int i = 1; i <= 5; ++i) touches.moved(touchId, {from.x + 20.f * i, from.y + 10.f * i}, touchTime += 0.02);
    EXPECT_NEAR(takeover->imageView()->center().x, rest.x + 30, 0.01);
    EXPECT_NEAR(takeover->imageView()->center().y, rest.y + 15, 0.01);
    touches.ended(touchId, {from.x + 100, from.y + 50}, touchTime += 0.02);
    advance(0.5);
    EXPECT_EQ(takeover->imageView()->center(), rest);

    const int64_t first = ++touchId, second = ++touchId;
    // Both fingers go down in one event, so the gesture has two touches from its very beginning
    // and is never a drag with one finger.
    touches.send(host::TouchPhase::Began, {{first, from}, {second, {from.x + 30, from.y}}}, touchTime += 1);
    for (int i = 1; i <= 5; ++i) {
        touches.send(host::TouchPhase::Moved, {{first, {from.x + 20.f * i, from.y}}, {second, {from.x + 30 + 20.f * i, from.y}}},
                     touchTime += 0.02);
    }
    // Checked while the fingers are still down. After they lift, a picture that had moved could
    // have sprung back and hidden the mistake.
    EXPECT_EQ(takeover->imageView()->center(), rest);
    touches.send(host::TouchPhase::Ended, {{first, {from.x + 100, from.y}}, {second, {from.x + 130, from.y}}}, touchTime += 0.02);
    // Dragging, with one finger or two, must not dismiss the takeover.
    EXPECT_EQ(director->presentedViewController(), takeover);
}

// An unbroken word offers no place to wrap, so text that is not held to the card's width would run
// off its sides.
TEST_F(TallyPresentationTest, TakeoverKeepsLongTextsOnTheCard) {
    // A title and a call to action without a break, and a body longer than the card holds.
    const std::string word = "Supercalifragilisticexpialidociouspartywithcakeandcandlesandjuice";
    std::string body;
    for (int i = 0; i < 6; ++i) body += "The cake is ready and the candles are lit. ";
    // The call to action has no address here: cta_url is null, and the takeover is still valid and
    // shows.
    launchWithReply(R"({"notifications": [{"id": 5, "message_id": 50, "type": "takeover", "title": ")" + word +
                    R"(", "body": ")" + body + R"(", "cta": ")" + word + R"(", "cta_url": null, "image_url": ")" +
                    peerURL() + R"(/pictures/cake.png"}]})");
    auto* takeover = takeoverOnScreen();
    ASSERT_NE(takeover, nullptr);
    const host::Rect card = takeover->view()->bounds();
    // The list names the base class so that views of different classes can go through one loop.
    for (host::View* part : std::initializer_list<host::View*>{takeover->titleView(), takeover->bodyView(),
                                                               takeover->okayButton()}) {
        const host::Rect frame = part->frame();
        // At least 20 points stay free on either side. On the 480-point screen the parts must lie
        // between 20 and 460.
        EXPECT_GE(frame.minX(), card.minX() + 20);
        EXPECT_LE(frame.maxX(), card.maxX() - 20);
    }
    // The button keeps the whole word as its title: the fitting is a matter of layout and does not
    // change the text.
    EXPECT_EQ(takeover->okayButton()->currentTitle(), word);
    EXPECT_EQ(golden("takeover_long_texts.png"), 0);
}

// On a short screen the picture begins beside the close mark: a wide one stays clear of it, and of the sides.
TEST_F(TallyPresentationTest, TakeoverKeepsAWidePictureClearOfTheCloseMark) {
    // 960 × 200 pixels at scale 2 are 480 × 100 points, as wide as the whole screen. Only the
    // "@2x" name is served because a takeover loads no other.
    peer.route("/pictures/banner@2x.png", {.body = picturePNG(960, 200), .contentType = "image/png"});
    std::string json = R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}";
    // The reply names the plain picture, from which the "@2x" name is derived. The 8 is the length
    // of "cake.png"; if that text ever vanished from the JSON, replace would throw and the test
    // would not run on with the wrong picture.
    json.replace(json.find("cake.png"), 8, "banner.png");
    launchWithReply(json);
    auto* takeover = takeoverOnScreen();
    ASSERT_NE(takeover, nullptr);
    // This is the picture's natural width, not the width it is drawn at, which has to be smaller
    // to clear the close mark.
    EXPECT_EQ(takeover->imageWidth(), 480);
    host::View* picture = takeover->imageView();
    const host::Rect shown = picture->convertRectToView(picture->bounds(), nullptr);
    const host::Rect close = takeover->closeButton()->frame();
    EXPECT_TRUE(shown.intersection(close).isEmpty()) << "the picture runs under the close mark";
    // Guards the check above. A picture that lay wholly below the mark could not overlap it, and
    // the test would prove nothing.
    EXPECT_LT(shown.minY(), close.maxY()) << "not beside the mark: nothing to keep clear of";
    // 4.8 to 1, with a little room for rounding: the picture has to shrink in both directions
    // together.
    EXPECT_NEAR(shown.size.width / shown.size.height, 480.0 / 100.0, 0.1);
    EXPECT_EQ(golden("takeover_wide_picture.png"), 0);
}

// On a short screen a tall picture gives up height to the title, the body and the call to action below it: the
// button never covers the body's last lines.
TEST_F(TallyPresentationTest, TakeoverKeepsTheBodyClearOfTheCallToActionBelowATallPicture) {
    // 400 × 400 pixels are 200 × 200 points, which on a screen 320 points high leaves too little
    // for the texts and the button unless the picture shrinks.
    peer.route("/pictures/tall@2x.png", {.body = picturePNG(400, 400), .contentType = "image/png"});
    std::string body;
    for (int i = 0; i < 6; ++i) body += "The cake is ready and the candles are lit. ";
    launchWithReply(R"({"notifications": [{"id": 5, "message_id": 50, "type": "takeover", "title": "Party time!",)"
                    R"( "body": ")" + body + R"(", "cta": "Let's go", "cta_url": null, "image_url": ")" + peerURL() +
                    R"(/pictures/tall.png"}]})");
    auto* takeover = takeoverOnScreen();
    ASSERT_NE(takeover, nullptr);
    const host::Rect text = takeover->bodyView()->frame();
    EXPECT_TRUE(text.intersection(takeover->okayButton()->frame()).isEmpty()) << "the call to action covers the body";
    EXPECT_LE(takeover->okayButton()->frame().maxY(), takeover->view()->bounds().maxY());
    // The height the text needs at this width, with no limit set on height, but capped at 80
    // points. A text needing 48 must get 48; one needing 96 gets 80.
    EXPECT_EQ(text.size.height, std::min(takeover->bodyView()->sizeThatFits({text.size.width, FLT_MAX}).height, 80.0f))
        << "the body is cut short";
    host::View* picture = takeover->imageView();
    const host::Rect shown = picture->convertRectToView(picture->bounds(), nullptr);
    // The picture is square, so after giving up height it must have given up just as much width.
    EXPECT_EQ(shown.size.width, shown.size.height) << "the picture loses its aspect";
    EXPECT_TRUE(shown.intersection(takeover->titleView()->frame()).isEmpty());
    EXPECT_EQ(golden("takeover_tall_picture.png"), 0);
}

// The alert goes up before the launch, so it already covers the scene when the activation offers
// the takeover.
TEST_F(TallyPresentationTest, TakeoverWaitsWhileAnAlertIsOnTop) {
    auto alert = host::AlertController::alertControllerWithTitle("Busy", "An alert is up.");
    alert->addAction({"OK", host::AlertActionStyle::Default, nullptr});
    director->presentViewController(alert, false);
    launchWithReply(R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}");
    base::testing::turnUntil([] { return false; }, 0.1);
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    // Left unmarked, the takeover still counts as unseen, and that is what lets the request at the
    // end bring it up.
    EXPECT_TRUE(tally->shownNotifications().empty());
    // Checks that the takeover was not stacked on the alert either, which the instance's own state
    // alone would not tell.
    EXPECT_EQ(alert->presentedViewController(), nullptr);

    // Offered again once the alert is gone.
    director->dismissViewControllerAnimated(false);
    tally->showNotification();
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
}

// A takeover whose presentation is refused (the scene's view is out of the window) was never seen: it is neither
// marked shown nor reported delivered, and is offered again once it can show.
TEST_F(TallyPresentationTest, ARefusedTakeoverIsNeitherMarkedNorTracked) {
    // The reference keeps the view alive while it is out of the window, so that the same view can
    // be put back further down.
    const base::Ref<host::View> scene(director->view());
    scene->removeFromSuperview();
    launchWithReply(R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}");
    base::testing::turnUntil([] { return false; }, 0.1);
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    EXPECT_TRUE(tally->shownNotifications().empty());
    const auto names = eventNames();
    // A delivery may be reported only once the screen has really been presented, not when it is
    // merely attempted.
    EXPECT_EQ(std::count(names.begin(), names.end(), "$campaign_delivery"), 0);

    // Index 0 puts the scene back beneath anything else in the window.
    window->insertSubview(scene, 0);
    tally->showNotification();
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    EXPECT_EQ(director->presentedViewController(), tally->notificationViewController());
}

// Overrides the route from SetUp before the launch. The plain name is the one a mini loads, so
// this is the one that has to fail.
TEST_F(TallyPresentationTest, NotificationWithoutAPictureIsDropped) {
    peer.route("/pictures/cake.png", {.status = 404});
    launchWithReply(R"({"notifications": [)" + notificationJSON(7, "mini") + "]}");
    base::testing::turnUntil([] { return false; }, 0.1);
    EXPECT_EQ(tally->currentlyShowingNotification(), nullptr);
    // The notification leaves the list of candidates altogether, so a later request would not pick
    // it up again.
    EXPECT_TRUE(tally->notifications().empty());
    EXPECT_TRUE(tally->shownNotifications().empty());
}

// The title "$ignore" is what sets this notification apart. It looks and opens like any other, but
// leaves no mark and no event behind.
TEST_F(TallyPresentationTest, IgnoredNotificationIsShownButNeitherTrackedNorMarked) {
    launchWithReply(R"({"notifications": [)" + notificationJSON(6, "mini", "$ignore") + "]}");
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    tap({240, 320 - 32});
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_TRUE(tally->shownNotifications().empty());
    EXPECT_TRUE(eventNames().empty());
}

// A survey of a multiple-choice and a text question.
constexpr const char* TwoQuestionSurvey = R"({"surveys": [{"id": 3, "name": "Party", "collections": [{"id": 30}], "questions": [
  {"id": 11, "type": "multiple_choice", "prompt": "Did you like the cake?", "extra_data": {"$choices": [true, "Chocolate", 3, null]}},
  {"id": 12, "type": "text", "prompt": "What should the next party have?", "extra_data": {}}]}]})";

// Defined here and not in the class because it needs the survey text above. Its fatal assertions
// end only this helper; the calling test goes on and fails at its own checks.
void TallyPresentationTest::offerSurveyThroughAlertAndTap(const std::string& title) {
    reply(TwoQuestionSurvey);
    tally = makeTally();
    tally->identify("user-1");
    // Without this an activation could offer the survey directly, and the way through the alert
    // would not be tested.
    tally->setCheckForSurveysOnActive(false);
    Tally::Surveys surveys;
    // The completion writes into a local variable, so it has to run before this function returns;
    // the drain right after it sees to that.
    tally->checkForSurveysWithCompletion([&](Tally::Surveys s) { surveys = std::move(s); });
    drain(tally.get());
    ASSERT_EQ(surveys.size(), 1u);
    // The true asks for the alert in front of the survey. Tests that pass false get the survey's
    // pages at once.
    tally->showSurveyWithObject(surveys[0], true);
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<host::AlertController*>(director->presentedViewController()); }));
    advance(0.5);
    host::Button* button = buttonTitled(director->presentedViewController()->view(), title);
    // Null if the alert has no button with exactly this title, so a change of the alert's wording
    // shows up here.
    ASSERT_NE(button, nullptr);
    tap(middle(button->convertRectToView(button->bounds(), nullptr)));
}

// Goes through the whole survey by touch and keyboard, then checks in turn the request with the
// answers and the event that sums up the survey.
TEST_F(TallyPresentationTest, SurveyAnsweredPageByPageSendsItsAnswersAtOnce) {
    launchWithReply(TwoQuestionSurvey);
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingSurvey() != nullptr; }));
    auto* survey = dynamic_cast<TLSurveyNavigationController*>(director->presentedViewController());
    ASSERT_NE(survey, nullptr);
    advance(1);
    EXPECT_EQ(survey->pageNumberLabel()->text(), "1 of 2");
    EXPECT_EQ(golden("survey_multiple_choice.png"), 0);
    // On screen means shown, on disk at once: a crash before the last page cannot offer it again.
    drain(tally.get());
    const Value stored = TallyArchive::readRootObject(tally->propertiesFilePath()).value_or(Value());
    // What is remembered is the collection, 30, and not the survey's own identifier, 3.
    EXPECT_EQ(stored["shownSurveyCollections"], Value::array({30}));

    // The row labelled "Yes" answers the boolean true.
    auto* choices = dynamic_cast<TLSurveyMultipleChoiceQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(choices, nullptr);
    window->layoutIfNeeded();
    // Section 0, row 0 is the first choice, the boolean true. The row's rectangle is in the
    // table's coordinates and has to be converted before it can be tapped.
    const host::Rect row = choices->tableView()->convertRectToView(choices->tableView()->rectForRowAtIndexPath({0, 0}), nullptr);
    tap(middle(row));
    advance(0.4);  // the check mark, then the cards change places
    // 0.4 seconds after the tap the pages are still changing; 0.3 seconds later they are done.
    // Acting in between would meet two pages at once.
    EXPECT_TRUE(survey->isTransitioning());
    advance(0.3);
    EXPECT_FALSE(survey->isTransitioning());
    EXPECT_EQ(survey->pageNumberLabel()->text(), "2 of 2");
    auto* text = dynamic_cast<TLSurveyTextQuestionViewController*>(survey->currentQuestionController());
    ASSERT_NE(text, nullptr);

    EXPECT_EQ(golden("survey_text.png"), 0);
    const host::Rect field = text->textView()->convertRectToView(text->textView()->bounds(), nullptr);
    tap(middle(field));
    // Fatal because the text typed next goes to the first responder; without one the answer would
    // stay empty.
    ASSERT_TRUE(text->textView()->isFirstResponder());
    host::Keyboard::typeText("Balloons");
    host::Keyboard::pressReturn();
    // The return key on the last page ends the survey at once. Its screen needs up to half a
    // second more to leave, hence the separate check after advancing.
    EXPECT_EQ(tally->currentlyShowingSurvey(), nullptr);
    advance(0.5);
    EXPECT_EQ(director->presentedViewController(), nullptr);

    // Answers leave without waiting for a flush.
    drain(tally.get());
    // Counted before anything in this test calls sent, whose flush would blur the point: the
    // answers left on their own, in one request.
    ASSERT_EQ(peer.requestCount("/engage/"), 1u);
    std::vector<Value> people;
    for (const Value& batch : batches("/engage/")) {
        for (const Value& record : batch.asArray()) people.push_back(record["$append"]);
    }
    // One record for the survey itself and one for each of its two answers.
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0], Value::dictionary({{"$surveys", 3}, {"$collections", 30}}));
    // Only the first answer appends the collection to "$responses", so a survey counts as one
    // response however many questions it has.
    EXPECT_EQ(people[1]["$responses"], Value(30));
    EXPECT_FALSE(people[2].asDictionary().contains("$responses"));
    std::map<int64_t, Value> answers;
    // Starts at 1 to skip the survey's own record. Filing the answers by question lets the checks
    // below name a question instead of a position.
    for (size_t i = 1; i < 3; ++i) answers[people[i]["$answers"]["$question_id"].integerValue()] = people[i]["$answers"];
    // The value sent is the choice from the survey's data, true, and not the label "Yes" that the
    // row shows.
    EXPECT_EQ(answers[11]["$value"], Value(true));
    EXPECT_EQ(answers[11]["$question_type"], Value("multiple_choice"));
    EXPECT_EQ(answers[12]["$value"], Value("Balloons"));
    EXPECT_EQ(answers[12]["$survey_id"], Value(3));
    EXPECT_EQ(answers[12]["$collection_id"], Value(30));
    EXPECT_TRUE(answers[12]["$time"].isString());

    const Value shown = event(sent("/track/"), "$show_survey");
    EXPECT_EQ(shown["survey_id"], Value(3));
    EXPECT_EQ(shown["collection_id"], Value(30));
    EXPECT_EQ(shown["$survey_shown"], Value(true));
    EXPECT_EQ(shown["$answer_count"], Value(2));
    EXPECT_EQ(tally->shownSurveyCollections(), std::set<uint64_t>{30});
}

// Turning the survey down still marks its collection, so it is not offered again; the event tells
// that the pages were never seen.
TEST_F(TallyPresentationTest, DecliningTheSurveyAlertMarksItUnanswered) {
    offerSurveyThroughAlertAndTap("No, Thanks");
    // The result is not used: if the wait runs out, the expectation that follows reports it.
    waitFor([&] { return !tally->currentlyShowingSurvey(); });
    EXPECT_EQ(tally->currentlyShowingSurvey(), nullptr);
    EXPECT_EQ(tally->shownSurveyCollections(), std::set<uint64_t>{30});
    const Value shown = event(sent("/track/"), "$show_survey");
    EXPECT_EQ(shown["$survey_shown"], Value(false));
    EXPECT_EQ(shown["$answer_count"], Value(0));
}

// Accepting swaps the alert for the survey itself. The instance counts the survey as showing
// across that change, and the collection is marked once the pages are up.
TEST_F(TallyPresentationTest, AcceptingTheSurveyAlertPresentsTheSurvey) {
    offerSurveyThroughAlertAndTap("Sure");
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<TLSurveyNavigationController*>(director->presentedViewController()); }));
    EXPECT_NE(tally->currentlyShowingSurvey(), nullptr);
    advance(1);
    EXPECT_EQ(tally->shownSurveyCollections(), std::set<uint64_t>{30});
}

// A survey, its alert or a takeover that another controller dismissed (a page closing with whatever stands
// over it) never reports its end: the next one may still show.
TEST_F(TallyPresentationTest, WhatAnotherControllerTookAwayFreesItsPlace) {
    reply(R"({"notifications": [)" + notificationJSON(5, "takeover") + "]}");
    tally = makeTally();
    tally->identify("user-1");
    drain(tally.get());
    // Builds a one-question survey whose collection is ten times its identifier: 9 gives 90.
    const auto survey = [](int id) {
        return TLSurvey::surveyWithJSONObject(base::JSONSerialization::JSONObjectWithData(
            R"({"id": )" + std::to_string(id) + R"(, "name": "Cake", "collections": [{"id": )" + std::to_string(id * 10) +
            R"(}], "questions": [{"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]})"));
    };
    // The type of screen cannot be deduced from an argument, so callers name it through operator()
    // and its template argument.
    const auto presented = [&]<class Screen>() {
        return waitFor([&] { return dynamic_cast<Screen*>(director->presentedViewController()) != nullptr; });
    };
    // Dismisses whatever stands there through the director, behind the instance's back, then
    // expects survey 9 to come up. It leaves that survey on screen for the caller to clear. A
    // fatal failure in here ends only this lambda.
    const auto takeAwayThenOfferAnother = [&](const char* what) {
        SCOPED_TRACE(what);
        advance(1);
        director->dismissViewControllerAnimated(false);
        ASSERT_EQ(director->presentedViewController(), nullptr);
        // Survey 9 is shown again on each call: showing a survey handed over as an object does not
        // depend on its collection being unseen.
        tally->showSurveyWithObject(survey(9), false);
        ASSERT_TRUE(presented.operator()<TLSurveyNavigationController>());
        EXPECT_EQ(tally->currentlyShowingSurvey()->ID(), 9u);
        advance(1);
    };

    tally->showSurveyWithObject(survey(3), false);
    ASSERT_TRUE(presented.operator()<TLSurveyNavigationController>());
    takeAwayThenOfferAnother("survey");
    // What is taken away this time is survey 9, left by the call before, so a screen shown after a
    // lost one is covered as well.
    takeAwayThenOfferAnother("the survey shown after one taken away");
    // Clears survey 9 so that the alert finds the director free. The instance is not told, which
    // is once more the case under test.
    director->dismissViewControllerAnimated(false);
    tally->showSurveyWithObject(survey(4), true);
    ASSERT_TRUE(presented.operator()<host::AlertController>());
    takeAwayThenOfferAnother("alert");
    director->dismissViewControllerAnimated(false);
    tally->showNotificationWithID(5);
    ASSERT_TRUE(presented.operator()<TLTakeoverNotificationViewController>());
    takeAwayThenOfferAnother("takeover");
}

TEST_F(TallyPresentationTest, IgnoredSurveyAnsweredLeavesNoTrace) {
    // An empty reply offers nothing, so the survey built below is the only one that can show.
    reply("{}");
    tally = makeTally();
    tally->identify("user-1");
    drain(tally.get());
    auto survey = TLSurvey::surveyWithJSONObject(base::JSONSerialization::JSONObjectWithData(
        R"({"id": 5, "name": "$ignore", "collections": [{"id": 50}], "questions": [{"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]})"));
    ASSERT_TRUE(survey);
    tally->showSurveyWithObject(survey, false);
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<TLSurveyNavigationController*>(director->presentedViewController()); }));
    advance(1);
    auto* navigation = dynamic_cast<TLSurveyNavigationController*>(director->presentedViewController());
    // Hands the answer straight to the navigation controller instead of typing it. It is the only
    // question, so the survey ends with it.
    navigation->questionController(navigation->currentQuestionController(), Value::dictionary({{"$value", "Cake"}}));
    advance(1);
    EXPECT_EQ(director->presentedViewController(), nullptr);
    EXPECT_EQ(tally->currentlyShowingSurvey(), nullptr);
    EXPECT_TRUE(tally->shownSurveyCollections().empty());
    EXPECT_TRUE(eventNames().empty());
    // Counted after eventNames has flushed: a people record merely waiting to be sent would have
    // gone out by now.
    EXPECT_EQ(peer.requestCount("/engage/"), 0u);
}

}  // namespace

namespace {

// The screen of a profile in an orientation: profiles give the landscape size, portrait turns it.
host::Size turned(const host::DeviceProfile& profile) {
    const host::Size s = profile.screenSize;
    // Upside down counts as portrait too: {480, 320} turns into {320, 480} for both, while the
    // landscape orientations keep the size as it is.
    const bool portrait = profile.orientation == host::InterfaceOrientation::Portrait ||
                          profile.orientation == host::InterfaceOrientation::PortraitUpsideDown;
    return portrait ? host::Size{s.height, s.width} : s;
}

// Touching edges count as inside: a part ending exactly at x = 480 fits a 480-point screen.
bool inside(const host::Rect& inner, const host::Rect& outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}

struct ProfileCase {
    host::DeviceKind kind;
    host::InterfaceOrientation orientation;
};

// One test per device, so that each large screen drawn under the sanitizers gets its own time.
class TallyProfilePresentationTest : public TallyPresentationTest, public testing::WithParamInterface<ProfileCase> {
protected:
    // The current profile is global and would leak into the tests that run next, so it is put
    // back, along with the 480 × 320 frames, before the rest is taken down.
    void TearDown() override {
        host::DeviceProfile::setCurrent(saved);
        window->setFrame({{0, 0}, {480, 320}});
        view->setFrame({{0, 0}, {480, 320}});
        TallyPresentationTest::TearDown();
    }
    // Read while the fixture is constructed, before the test body sets another profile.
    const host::DeviceProfile saved = host::DeviceProfile::current();
};

}  // namespace

// Each screen lays itself out in the screen size of the device and orientation the game runs on.
TEST_P(TallyProfilePresentationTest, ScreensFitTheProfileInItsOrientation) {
    reply("{}");
    tally = makeTally();
    tally->identify("user-1");
    drain(tally.get());
    // Counted up for each screen, giving 101, 102 and 103, so none of them can be taken for one
    // already shown.
    uint64_t id = 100;
    const ProfileCase c = GetParam();
    host::DeviceProfile profile = host::DeviceProfile::forKind(c.kind);
    // The orientation is set on a copy, which then becomes the current profile as a whole. The
    // frames follow, so no layout sees the new size with the old profile.
    profile.orientation = c.orientation;
    host::DeviceProfile::setCurrent(profile);
    const host::Size screen = turned(profile);
    const host::Rect bounds{{0, 0}, screen};
    SCOPED_TRACE(profile.name + " " + std::to_string(int(c.orientation)));
    window->setFrame(bounds);
    view->setFrame(bounds);
    window->layoutIfNeeded();
    const bool portrait = screen.height > screen.width;

    // The bar spans the width and rests on the bottom edge.
    tally->showNotificationWithObject(TLNotification::notificationWithJSONObject(
        base::JSONSerialization::JSONObjectWithData(notificationJSON(int(++id), "mini"))));
    ASSERT_TRUE(waitFor([&] { return tally->currentlyShowingNotification() != nullptr; }));
    auto* mini = dynamic_cast<TLMiniNotificationViewController*>(tally->notificationViewController());
    ASSERT_NE(mini, nullptr);
    advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(mini->view()->frame(), (host::Rect{{0, screen.height - 65}, {screen.width, 195}}));
    // On a 320-point screen the text may be at most 242.5 points wide.
    EXPECT_LE(mini->bodyLabel()->frame().size.width, screen.width - 77.5f);
    // Ends the bar directly, without a tap or a wait for its timer, so that the place is free for
    // the takeover.
    tally->notificationController(mini, false);
    advance(1);
    ASSERT_EQ(tally->currentlyShowingNotification(), nullptr);

    // The takeover fills the window; its picture, text and buttons stay on screen.
    tally->showNotificationWithObject(TLNotification::notificationWithJSONObject(
        base::JSONSerialization::JSONObjectWithData(notificationJSON(int(++id), "takeover"))));
    auto* takeover = takeoverOnScreen();
    ASSERT_NE(takeover, nullptr);
    // The frame must match the turned screen exactly: one left at the landscape size would stick
    // out on one side and fall short on the other.
    EXPECT_EQ(takeover->view()->frame(), bounds);
    for (host::View* part : std::initializer_list<host::View*>{takeover->okayButton(), takeover->closeButton()}) {
        EXPECT_TRUE(inside(part->convertRectToView(part->bounds(), nullptr), bounds));
    }
    tally->notificationController(takeover, false);
    advance(1);
    ASSERT_EQ(director->presentedViewController(), nullptr);

    // A survey's text page: the box is taller when the screen stands upright.
    ++id;
    auto survey = TLSurvey::surveyWithJSONObject(base::JSONSerialization::JSONObjectWithData(
        R"({"id": )" + std::to_string(id) + R"(, "name": "Turn", "collections": [{"id": )" + std::to_string(id * 10) +
        R"(}], "questions": [{"id": 1, "type": "text", "prompt": "Why?", "extra_data": {}}]})"));
    ASSERT_TRUE(survey);
    tally->showSurveyWithObject(survey, false);
    ASSERT_TRUE(waitFor([&] { return dynamic_cast<TLSurveyNavigationController*>(director->presentedViewController()); }));
    advance(1);
    auto* navigation = dynamic_cast<TLSurveyNavigationController*>(director->presentedViewController());
    window->layoutIfNeeded();
    EXPECT_EQ(navigation->view()->frame(), bounds);
    auto* text = dynamic_cast<TLSurveyTextQuestionViewController*>(navigation->currentQuestionController());
    ASSERT_NE(text, nullptr);
    // An upright screen has height to spare, so the box gets 72 points; lying down it gets 48.
    EXPECT_EQ(text->textViewHeight(), portrait ? 72 : 48);
    const host::Rect field = text->textView()->convertRectToView(text->textView()->bounds(), nullptr);
    EXPECT_TRUE(inside(field, bounds));
    // 30 points less than the screen: a 320-point screen gives a field 290 wide.
    EXPECT_EQ(field.size.width, screen.width - 30);
    // Ends the survey from outside instead of filling it in, so that nothing stays presented when
    // the fixture restores the profile and the frames.
    tally->surveyController(navigation, {});
    advance(1);
    ASSERT_EQ(director->presentedViewController(), nullptr);
}

// Four devices, each in a different orientation, two upright and two lying down, so that both
// branches of turned and both text box heights are used.
INSTANTIATE_TEST_SUITE_P(Devices, TallyProfilePresentationTest,
                         testing::Values(ProfileCase{host::DeviceKind::Phone, host::InterfaceOrientation::Portrait},
                                         ProfileCase{host::DeviceKind::TabletRetina, host::InterfaceOrientation::LandscapeLeft},
                                         ProfileCase{host::DeviceKind::Tablet, host::InterfaceOrientation::PortraitUpsideDown},
                                         ProfileCase{host::DeviceKind::NotchedPhone,
                                                     host::InterfaceOrientation::LandscapeRight}));


