/*
 * Drives the service against a test server and a manual display clock, and checks which requests
 * go out, when the promo tile shows and what analytics hears. The fixture routes good replies and
 * builds a fresh service over that server; a test may replace a route midway to change the next
 * reply. Replies are awaited with serveUntil, while delays run on the clock that passSeconds
 * moves, so a test first waits for a reply and then passes time. GUIisShowing turns true before
 * the picture is in, so tests expecting an impression also wait until the tile's view is no longer
 * hidden.
 */
#include "xpromo/SproutKitService.h"

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "attribution/TRLAttribution.h"
#include "base/core/NotificationCenter.h"
#include "base/value/JSONSerialization.h"
#include "base/value/UserDefaults.h"
#include "base/text/Log.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDDelayedCall.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VDParentalLock.h"
#include "xpromo/VDUtils.h"
#include "host/Keyboard.h"
#include "xpromo/VilkoSproutKit.h"
#include "xpromo/testing/XPromoTestSupport.h"

namespace {

using base::testing::TestRoute;

// The tests expect Cakes to be found installed and Pets not, so this one list covers both
// outcomes.
constexpr const char* kAppList =
    R"([{"bundle_id":"com.vd.cakes","name":"Cakes","url_scheme":"cakes","company_name":"Vilko Dramm"},)"
    R"({"bundle_id":"com.vd.pets","name":"Pets","url_scheme":"pets","company_name":"Vilko Dramm"}])";

// Each test starts with a service that has been made but not launched. A test that needs data
// launches it itself, directly or through launch() or launchUntilLogged(), and so can change
// routes or settings first.
class SproutKitServiceTest : public xpromotest::XPromoTest {
protected:
    // The base fixture goes first, since the routes and the service's address both come from its
    // server.
    void SetUp() override {
        XPromoTest::SetUp();
        server.route("/api/applist", {.body = kAppList, .contentType = "application/json"});
        server.route("/promo.png", {.body = xpromotest::pngOfSize(200, 100), .contentType = "image/png"});
        replyWithTile();
        service = SproutKitService::serviceWithBaseURL(server.url("/api/"));
    }
    void TearDown() override {
        // A tile asked to show is fetching its picture: the test ends once it is in, so that the process
        // never exits in the middle of that connection's handshake.
        if (service && service->GUIisShowing() && tile()) {
            // EXPECT and not ASSERT: a failed ASSERT would return from here and skip the rest of
            // the teardown.
            EXPECT_TRUE(serveUntil([&] { return !tile()->view()->isHidden(); }));
        }
        // The service is let go before the base fixture takes down the surroundings it was made
        // in.
        service = nullptr;
        XPromoTest::TearDown();
    }

    // Calling this again replaces the reply for later requests only; data the service already
    // holds stays until it fetches again. A second campaign such as "c-8" therefore tells a
    // refetch from the launch's data.
    void replyWithTile(const char* campaign = "c-7", const char* image = "/promo.png") {
        const base::Value reply = base::Value::dictionary({
            {"image_url", server.url(image).absoluteString()},
            {"page_url", "https://promo.example/page"},
            {"campaign_id", campaign},
            {"campaign_name", "Spring"},
            {"promo_id", 11},
        });
        server.route("/api/titleTile",
                     {.body = base::JSONSerialization::dataWithJSONObject(reply), .contentType = "application/json"});
    }
    // Launches and waits until the promo reply has been handled.
    void launch() {
        service->loadAsync();
        // The image address is empty until a promo reply has been taken in, so its presence marks
        // the end of the launch. A failed ASSERT leaves only this helper, not the test that called
        // it.
        ASSERT_TRUE(serveUntil([&] { return service->imageURL().has_value(); }));
    }
    // Launches and serves until the debug log shows line (a failed request's, say).
    bool launchUntilLogged(const std::string& line) {
        // A failed request sets no image address to wait for, so the log line is the signal. The
        // capture and the switch are both in place before the launch, so that the line cannot be
        // missed.
        base::LogCapture capture;
        VDDebug::setEnabled(true);
        service->loadAsync();
        const bool logged = serveUntil([&] { return capture.contains(line); });
        // The switch is process-wide: left on, it would make the library log in the tests that
        // follow.
        VDDebug::setEnabled(false);
        return logged;
    }
    size_t requests(const char* path) { return server.requestCount(path); }
    // The next promo replies hold their body until the gate opens: the request is known to be out.
    std::shared_ptr<base::testing::TestGate> holdTitleTileReply() {
        const std::string reply = base::JSONSerialization::dataWithJSONObject(base::Value::dictionary({
            {"image_url", server.url("/promo.png").absoluteString()},
            {"page_url", "https://promo.example/page"},
        }));
        // The gate is shared by the route and the test. The body goes out in pieces of 8 bytes and
        // stops after the first, so the service has sent its request but cannot finish the reply
        // until the test calls open().
        auto gate = std::make_shared<base::testing::TestGate>();
        server.route("/api/titleTile",
                     {.body = reply, .contentType = "application/json", .dripSize = 8, .holdAfterFirstPiece = gate});
        return gate;
    }
    // Counts the tracked events of this name, so that a tile shown twice gives 2 where a mere
    // search would not notice.
    size_t impressions() {
        const std::vector<std::string> tracked = events();
        return size_t(std::count(tracked.begin(), tracked.end(), "X-Promo - Impression Icon on Home Screen"));
    }
    // Null until a tile has first been shown, which lets tests prove that none ever was; waits
    // that may run earlier check it before asking for the view.
    VDPromoTileViewController* tile() { return VilkoSproutKit::sharedInstance()->promoTileViewController(); }

    base::Ref<SproutKitService> service;
};

TEST_F(SproutKitServiceTest, LaunchFetchesTheAppListThenTheTitleTileAndShowsNothingYet) {
    EXPECT_EQ(service->state(), SproutKitState::Created);
    service->loadAsync();
    // The state changes within loadAsync() itself, before a reply can be served.
    EXPECT_EQ(service->state(), SproutKitState::LoadingAppList);
    ASSERT_TRUE(serveUntil([&] { return service->imageURL().has_value(); }));
    // The state stays here after the reply because nobody has asked for the tile yet.
    EXPECT_EQ(service->state(), SproutKitState::PromoRequestSent);
    EXPECT_FALSE(service->GUIisShowing());
    EXPECT_EQ(service->installedApps(), std::vector<std::string>{"Cakes"});

    const auto sent = server.requests();
    // ASSERT, because the lines below index both requests. Their order matters too: the promo
    // request carries the app list, so it can only follow the list's reply.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/api/applist");
    EXPECT_EQ(sent[0].headers.value("content-type"), "application/json");
    EXPECT_EQ(base::JSONSerialization::JSONObjectWithData(sent[0].body), base::Value::dictionary({{"platform", "iOS"}}));
    const base::Value body = base::JSONSerialization::JSONObjectWithData(sent[1].body);
    EXPECT_EQ(sent[1].path, "/api/titleTile");
    EXPECT_EQ(body.size(), 24u);
    // The annotated list travels as a string holding JSON, not as a nested array.
    EXPECT_EQ(body["apps"], base::Value(service->appList()));
    EXPECT_TRUE(body["screen_density"].isNull());
    EXPECT_EQ(body["total_memory"], base::Value(-1));
    // The space inside this key is part of what is sent, so the check has to keep it.
    EXPECT_TRUE(body["platform_features"].contains("location _service"));
    // Screen sizes in pixels are whole numbers and travel as JSON integers ("640", not "640.0").
    for (const char* key : {"screen_height", "screen_width", "screen_adjusted_height", "screen_adjusted_width"}) {
        EXPECT_TRUE(body[key].isInteger()) << key << " in " << sent[1].body;
        // One check serves the plain and the adjusted sizes: both height keys must equal the
        // screen height, both width keys the screen width.
        EXPECT_EQ(body[key].doubleValue(), std::string(key).ends_with("height") ? VDDeviceInfo::vd_screenHeight()
                                                                                : VDDeviceInfo::vd_screenWidth());
    }

    const std::vector<std::string> tracked = events();
    ASSERT_FALSE(tracked.empty());
    EXPECT_EQ(tracked.front(), "App Started");
    EXPECT_EQ(eventProperties("App Started")["count"], base::Value(1));
    // Super properties are read only after the tally's pending work has been drained.
    drain(tally.get());
    EXPECT_EQ(tally->superProperties()["Installed Apps"], base::Value::array({"Cakes"}));
    EXPECT_EQ(tally->superProperties()["X-Promo SDK Version"], base::Value("2.0.1"));
}

// Follows one tile from request to hiding. With a delay of 1 s, nothing shows at 0.9 s and the
// tile counts as showing at 1.1 s, though its picture still has to be fetched.
TEST_F(SproutKitServiceTest, TheTileShowsOnceAskedThenSlidesAwayWhenPlayStarts) {
    launch();
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    EXPECT_EQ(service->state(), SproutKitState::ShowScheduled);
    passSeconds(0.9);
    EXPECT_FALSE(service->GUIisShowing());
    passSeconds(0.2);
    EXPECT_TRUE(service->GUIisShowing());
    EXPECT_EQ(service->promoDict(), base::Value::dictionary({{"image_url", service->imageURL().value()},
                                                             {"page_url", "https://promo.example/page"},
                                                             {"campaign_id", "c-7"},
                                                             {"campaign_name", "Spring"},
                                                             {"promo_id", 11}}));
    ASSERT_TRUE(serveUntil([&] { return tile() && !tile()->view()->isHidden(); }));
    const base::Value impression = eventProperties("X-Promo - Impression Icon on Home Screen");
    // The impression event must carry each field of the promo reply, so that a view can be matched
    // to its campaign.
    for (const std::string& key : service->promoDict().keys()) EXPECT_EQ(impression[key], service->promoDict()[key]) << key;
    EXPECT_EQ(tile()->view()->superview(), window->rootViewController()->view());

    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);  // showing and fresh: nothing
    // Still the launch's single request: data this young is not fetched again.
    EXPECT_EQ(requests("/api/titleTile"), 1u);
    service->hidePromoTileAnimated(true);
    EXPECT_EQ(service->state(), SproutKitState::Hidden);
    // The controller's state flips at once, while the view is hidden only when the slide has
    // ended, hence the 0.3 s before the next check.
    EXPECT_FALSE(tile()->stateVisible());
    passSeconds(0.3);
    EXPECT_TRUE(tile()->view()->isHidden());
}

TEST_F(SproutKitServiceTest, HidingBeforeTheDelayCancelsTheShow) {
    launch();
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    service->hidePromoTileAnimated(true);
    passSeconds(2);
    EXPECT_FALSE(service->GUIisShowing());
    // No controller at all: the show was cancelled before it ran, not shown and then hidden.
    EXPECT_EQ(tile(), nullptr);
}

// Walks the data's age across the limit: at 120 s it is still fresh, since only a greater age
// expires, and after a further 0.1 + 0.2 s it is stale.
TEST_F(SproutKitServiceTest, DataIsFetchedAgainOnlyWhenOlderThanTwoMinutes) {
    launch();
    passSeconds(SproutKitService::kPromoDataLifetime);
    EXPECT_FALSE(service->isExpired());
    // Fresh data, so this schedules a show without a request; the counts of 2 further down would
    // be 3 if it had fetched.
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    passSeconds(0.1);
    ASSERT_TRUE(service->GUIisShowing());
    // The tile must be away before the next reload, so that the tile seen at the end is a new
    // show.
    service->hidePromoTileAnimated(false);
    passSeconds(0.2);
    EXPECT_TRUE(service->isExpired());

    replyWithTile("c-8");
    service->reloadPromoContentShowPromoTileAfterDelay(0.5f);
    EXPECT_FALSE(service->imageURL().has_value());  // cleared while fetching again
    ASSERT_TRUE(serveUntil([&] { return service->state() == SproutKitState::ShowScheduled; }));
    // A refetch runs the whole chain again, app list first: one request of each kind from the
    // launch and one from the reload.
    EXPECT_EQ(requests("/api/applist"), 2u);
    EXPECT_EQ(requests("/api/titleTile"), 2u);
    // The delay counts from the end of the fetch. Passing exactly 0.5 s is enough because
    // VDDelayedCall accepts a refresh that falls a hair short of the due time.
    passSeconds(0.5);
    EXPECT_TRUE(service->GUIisShowing());
    EXPECT_EQ(service->promoDict()["campaign_id"], base::Value("c-8"));
}

// The data's age counts the time the system spent suspended (a lid closed overnight), which the display
// clock leaves out: data fetched before the sleep is stale after it.
TEST_F(SproutKitServiceTest, TheDataAgesWhileTheSystemSleeps) {
    launch();
    passSeconds(60);
    EXPECT_FALSE(service->isExpired());
    // 60 s on the display clock and 61 s asleep make 121 s, just over the limit of 120, though
    // neither reaches it alone.
    VDDelayedCall::setSleepForTesting(61);
    EXPECT_TRUE(service->isExpired());
}

// A server answering with something other than a list does not wipe out the list it sent before: the
// promo request goes on telling it which apps are installed.
TEST_F(SproutKitServiceTest, AnAppListReplyThatIsNoListKeepsTheListBefore) {
    launch();
    const std::string known = service->appList();
    // Guards the test's premise: without an installed app in the first list, keeping it could not
    // be told from losing it.
    ASSERT_NE(known.find("\"installed\":true"), std::string::npos);
    passSeconds(SproutKitService::kPromoDataLifetime + 1);
    server.route("/api/applist", {.body = R"({"error":"busy"})", .contentType = "application/json"});
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    // Waits for the second promo request and not for its reply, as the request's body is what is
    // checked.
    ASSERT_TRUE(serveUntil([&] { return requests("/api/titleTile") == 2; }));
    EXPECT_EQ(service->appList(), known);
    EXPECT_EQ(base::JSONSerialization::JSONObjectWithData(server.requests().back().body)["apps"], base::Value(known));

    // With no list before, the reply stands for one in which nothing is installed.
    auto fresh = SproutKitService::serviceWithBaseURL(server.url("/api/"));
    fresh->loadAsync();
    // The server counts requests from both services, so the fresh one's first promo request is the
    // third.
    ASSERT_TRUE(serveUntil([&] { return requests("/api/titleTile") == 3; }));
    EXPECT_EQ(VDUtils::vd_deserializeMessageJSON(fresh->appList()),
              base::Value::array({base::Value::dictionary({{"bundle_id", "invalid"}, {"installed", false}})}));
}

TEST_F(SproutKitServiceTest, PlayStartingWhileStaleDataIsFetchedAgainKeepsTheTileAway) {
    launch();
    passSeconds(SproutKitService::kPromoDataLifetime + 1);
    ASSERT_TRUE(service->isExpired());
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    // The hide arrives while the fetch is under way. The service counts hides, and a fetch begun
    // before the latest one shows nothing when it ends.
    service->hidePromoTileAnimated(true);  // play
    // The reload cleared the address, so this waits for the new reply: the data is still stored
    // although the tile stays away.
    ASSERT_TRUE(serveUntil([&] { return service->imageURL().has_value(); }));
    // Lets work queued on the main thread finish first, so that a show wrongly scheduled by the
    // reply would fall due within the 1.1 s below.
    flushMain();
    passSeconds(1.1);
    EXPECT_FALSE(service->GUIisShowing());
    EXPECT_EQ(tile(), nullptr);
    // Back on the start screen the fresh data shows as usual.
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    passSeconds(1.1);
    EXPECT_TRUE(service->GUIisShowing());
}

// The reload does schedule a show, but the launch is still on its first request. When the app list
// arrives the state moves on to PromoRequestSent and that show comes to nothing; a second reload,
// with the data in hand, shows the tile.
TEST_F(SproutKitServiceTest, AReloadDuringTheAppListRequestWaitsForTheNextReload) {
    service->loadAsync();
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    EXPECT_EQ(service->state(), SproutKitState::ShowScheduled);
    ASSERT_TRUE(serveUntil([&] { return service->imageURL().has_value(); }));
    EXPECT_EQ(service->state(), SproutKitState::PromoRequestSent);
    passSeconds(1.1);
    EXPECT_FALSE(service->GUIisShowing());
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    passSeconds(1.1);
    EXPECT_TRUE(service->GUIisShowing());
}

// The start screen asks for the tile while the promo reply is on its way: the reply shows it at once,
// and the show the start screen scheduled does not show it a second time (one impression).
TEST_F(SproutKitServiceTest, AReplyThatShowsTheTileTakesThePlaceOfTheScheduledShow) {
    auto gate = holdTitleTileReply();
    service->loadAsync();
    // From here the promo request is out and its reply held, so the reload below falls between the
    // two.
    ASSERT_TRUE(serveUntil([&] { return service->state() == SproutKitState::PromoRequestSent; }));
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);
    gate->open();
    // No time is passed before this wait, so it is the reply that shows the tile, not the show due
    // after 1 s.
    ASSERT_TRUE(serveUntil([&] { return service->GUIisShowing(); }));
    ASSERT_TRUE(serveUntil([&] { return tile() && !tile()->view()->isHidden(); }));
    // Runs past the 1 s of the scheduled show, which would by now have added a second impression.
    passSeconds(1.1);
    EXPECT_EQ(impressions(), 1u);
}

// No time passes between the failure and the reload, so it is the failure, not the data's age,
// that causes the new fetch.
TEST_F(SproutKitServiceTest, AFailedLaunchIsFetchedAgainAtTheNextReload) {
    server.route("/api/titleTile", {.status = 500, .body = "down"});
    ASSERT_TRUE(launchUntilLogged("loadPromoDataAsync error responsString: down"));
    replyWithTile();
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    // Even a delay of 0 goes through a scheduled show, which runs at a display refresh; the state
    // therefore rests here until the clock is moved.
    ASSERT_TRUE(serveUntil([&] { return service->state() == SproutKitState::ShowScheduled; }));
    passSeconds(0.1);
    EXPECT_TRUE(service->GUIisShowing());
}

// Offline at launch: the fetch at the next reload also learns the installed apps, for every later event.
TEST_F(SproutKitServiceTest, ALaunchWithoutTheAppListLearnsTheInstalledAppsAtTheRetry) {
    server.route("/api/applist", {.status = 503, .body = "offline"});
    ASSERT_TRUE(launchUntilLogged("loadConfigDataAsync error responsString: offline"));
    server.route("/api/applist", {.body = kAppList, .contentType = "application/json"});
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    ASSERT_TRUE(serveUntil([&] { return service->state() == SproutKitState::ShowScheduled; }));
    EXPECT_EQ(service->installedApps(), std::vector<std::string>{"Cakes"});
    drain(tally.get());
    // The analytics property must be brought up to date along with the service's own list, or
    // later events would go without the installed apps.
    EXPECT_EQ(tally->superProperties()["Installed Apps"], base::Value::array({"Cakes"}));
    passSeconds(0.1);
    EXPECT_TRUE(service->GUIisShowing());
}

// A fetch again after a failed launch, with the start screen asking for the tile while its promo reply
// is on the way: the reply shows the tile, and the show the fetch schedules when it ends finds it shown.
TEST_F(SproutKitServiceTest, AShowingTileIsNotShownAgainWhenTheFetchAfterAFailedLaunchEnds) {
    server.route("/api/titleTile", {.status = 500, .body = "down"});
    ASSERT_TRUE(launchUntilLogged("loadPromoDataAsync error responsString: down"));
    auto gate = holdTitleTileReply();
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    // The first promo request was the failed launch's; the second proves that the retry has got
    // past the app list and now waits at the gate.
    ASSERT_TRUE(serveUntil([&] { return requests("/api/titleTile") == 2; }));
    ASSERT_TRUE(serveUntil([&] { return service->state() == SproutKitState::PromoRequestSent; }));
    service->reloadPromoContentShowPromoTileAfterDelay(1.0f);  // the app list came: no fetch, a show
    EXPECT_EQ(requests("/api/applist"), 2u);
    gate->open();
    ASSERT_TRUE(serveUntil([&] { return service->GUIisShowing(); }));
    ASSERT_TRUE(serveUntil([&] { return tile() && !tile()->view()->isHidden(); }));
    // Covers both shows that may be pending, the reload's after 1 s and the fetch's own after 0 s;
    // neither may count again.
    passSeconds(1.1);
    EXPECT_EQ(impressions(), 1u);
}

// A tile whose picture cannot be loaded never shows: it is no impression, and a later reload shows the tile
// (here with the next promo's picture; the picture loader does not ask again for one that is missing).
TEST_F(SproutKitServiceTest, APictureThatCannotBeLoadedIsNotCountedAsShown) {
    server.route("/missing.png", {.status = 404});
    replyWithTile("c-7", "/missing.png");
    // The launch succeeds all the same: the promo reply is good, and the picture is asked for only
    // when the tile is to show.
    launch();
    base::LogCapture capture;
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    passSeconds(0.1);
    ASSERT_TRUE(serveUntil([&] { return capture.contains("Couldnt load promo image, not showing button"); }));
    // The line is logged before the service need have heard of the failure, so queued main-thread
    // work runs before the checks.
    flushMain();
    EXPECT_FALSE(service->GUIisShowing());
    EXPECT_EQ(impressions(), 0u);

    replyWithTile("c-8");
    // Makes the data 121 s old or more; while it was fresh, a reload would keep the promo whose
    // picture is missing.
    passSeconds(SproutKitService::kPromoDataLifetime + 1);
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    ASSERT_TRUE(serveUntil([&] { return service->state() == SproutKitState::ShowScheduled; }));
    passSeconds(0.1);
    EXPECT_TRUE(service->GUIisShowing());
    ASSERT_TRUE(serveUntil([&] { return !tile()->view()->isHidden(); }));
    flushMain();
    EXPECT_EQ(impressions(), 1u);
}

// The setting stops the tile, not the launch: the data is still fetched, and the reload leaves the
// state where the launch put it.
TEST_F(SproutKitServiceTest, WithCrossPromotionOffNothingShows) {
    base::UserDefaults::standardUserDefaults()->setBool(false, "cross_promotion_enabled");
    launch();
    service->reloadPromoContentShowPromoTileAfterDelay(0);
    passSeconds(1);
    EXPECT_EQ(service->state(), SproutKitState::PromoRequestSent);
    EXPECT_FALSE(service->GUIisShowing());
}

// The second pause closure replaces the first, so "old pause" is never heard. After the removal a
// further notification adds nothing, which also means that no closure is left holding the local
// list.
TEST_F(SproutKitServiceTest, TheWebViewsComingAndGoingPauseAndResumeTheGame) {
    std::vector<std::string> heard;
    service->addObserverForPauseEngine([&] { heard.push_back("old pause"); });
    service->addObserverForPauseEngine([&] { heard.push_back("pause"); });
    service->addObserverForResumeEngine([&] { heard.push_back("resume"); });
    auto* center = base::NotificationCenter::defaultCenter();
    center->postNotificationName("InvokeOnWebViewWillAppear", nullptr);
    center->postNotificationName("InvokeOnWebViewDidDisappear", nullptr);
    service->removeSproutKitObservers();
    EXPECT_FALSE(service->hasEngineObservers());
    center->postNotificationName("InvokeOnWebViewWillAppear", nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"pause", "resume"}));
}

TEST_F(SproutKitServiceTest, APromoTapAsksForTheParentalLockBeforeThePage) {
    launch();
    // Posting the notification stands in for a finger on the tile, which need not be showing for
    // this.
    base::NotificationCenter::defaultCenter()->postNotificationName("OnPromoTap", nullptr);
    const auto& shown = window->rootViewController()->view()->subviews();
    ASSERT_FALSE(shown.empty());
    // A reference of its own keeps the lock alive through the steps below, even if the view
    // hierarchy lets go of it. It is looked for last among the subviews, where the newest one
    // lies.
    base::Ref<VDParentalLock> lock(dynamic_cast<VDParentalLock*>(shown.back().get()));
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(VilkoSproutKit::sharedInstance()->webViewController(), nullptr);
    const auto tracked = events();
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), "X-Promo - Clicks Home Screen Icon"), tracked.end());
    if (!std::getenv("DISPLAY")) return;  // the page needs a web view

    // A grown-up's year opens the promo page in the web view.
    VDParentalLock::setCurrentYearForTesting(2026);
    // The field needs the focus first, as typed text goes to the first responder.
    ASSERT_TRUE(lock->yearTextView()->becomeFirstResponder());
    host::Keyboard::typeText("1980");
    lock->enterButton()->sendActionsForControlEvents(host::ControlEventTouchUpInside);
    passSeconds(1);
    // Goes back to the real year, so that the fixed one does not reach other tests.
    VDParentalLock::setCurrentYearForTesting(std::nullopt);
    VDWebViewController* page = VilkoSproutKit::sharedInstance()->webViewController();
    ASSERT_NE(page, nullptr);
    // Only the beginning is compared: the service adds its own query to the promo's address, and
    // more may follow the first parameter.
    EXPECT_TRUE(page->requestedAddress().starts_with("https://promo.example/page?showHomeButton=true"));
    EXPECT_EQ(window->rootViewController()->presentedViewController(), page);
}

TEST_F(SproutKitServiceTest, AttributionBecomesSuperProperties) {
    auto attribution = base::make<TRLAttribution>();
    attribution->network = "Organic";
    attribution->campaign = "spring";
    attribution->trackerName = "ignored";
    service->trailAttributionChanged(attribution.get());
    drain(tally.get());
    EXPECT_EQ(tally->superProperties()["[Trail]-Network"], base::Value("Organic"));
    EXPECT_EQ(tally->superProperties()["[Trail]-Campaign"], base::Value("spring"));
    // A field the attribution leaves unset gives no property at all, rather than an empty one.
    EXPECT_FALSE(tally->superProperties().contains("[Trail]-Adgroup"));
}

TEST_F(SproutKitServiceTest, TheFirstStartOfAVersionIsNoted) {
    EXPECT_TRUE(service->newVersionInstalled());
    // A second service over the same user defaults stands in for the next start of the app: the
    // version is already noted, and the launch count goes from 1 to 2.
    auto again = SproutKitService::serviceWithBaseURL(server.url("/api/"));
    EXPECT_FALSE(again->newVersionInstalled());
    EXPECT_EQ(base::UserDefaults::standardUserDefaults()->integerForKey("number_of_launches"), 2);
}

}  // namespace
