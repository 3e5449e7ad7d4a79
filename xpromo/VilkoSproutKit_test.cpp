#include "xpromo/VilkoSproutKit.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "host/DeviceProfile.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/ViewRenderer.h"
#include "host/testing/GoldenPicture.h"
#include "net/webimage/testing/WITestImages.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDParentalLock.h"
#include "xpromo/VDWebViewController.h"
#include "xpromo/testing/XPromoTestSupport.h"

namespace {

class VilkoSproutKitTest : public xpromotest::XPromoTest {
protected:
    void SetUp() override {
        XPromoTest::SetUp();
        host::DeviceProfile profile = host::DeviceProfile::forKind(host::DeviceKind::PhoneRetina);
        profile.screenSize = {480, 320};
        profile.scale = 2;
        profile.orientation = host::InterfaceOrientation::LandscapeRight;
        host::DeviceProfile::setCurrent(profile);
        server.route("/promo.png", {.body = xpromotest::pngOfSize(200, 100), .contentType = "image/png"});
    }
    void TearDown() override {
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
        XPromoTest::TearDown();
    }

    // Shows the promo tile and waits until its picture has come.
    VDPromoTileViewController* showTile() {
        kit()->showPromoTileWithURL(server.url("/promo.png").absoluteString());
        serveUntil([&] { return !tile()->view()->isHidden(); });
        return tile();
    }
    // How many times a tap at point posts the notification name.
    int notificationsOnTap(const char* name, host::Point point) {
        int posted = 0;
        auto observer = base::NotificationCenter::defaultCenter()->addObserverForName(
            name, nullptr, nullptr, [&](base::Notification*) { ++posted; });
        host::TouchTracker touches(window.get());
        touches.began(1, point, 0);
        touches.ended(1, point, 0.05);
        base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
        return posted;
    }
    long framesDiffering(const char* golden) {
        const base::Ref<host::Image> picture = host::ViewRenderer::imageOfView(*window, 1, true);
        return hosttest::goldenPixelsDiffering(picture->pixels(), picture->width(), picture->height(),
                                               std::string(XPROMO_TESTDATA "/") + golden);
    }
    static VilkoSproutKit* kit() { return VilkoSproutKit::sharedInstance(); }
    static VDPromoTileViewController* tile() { return kit()->promoTileViewController(); }
};

TEST_F(VilkoSproutKitTest, ThePromoTileSlidesUpFromItsCornerAndBackDown) {
    showTile();
    EXPECT_EQ(tile()->anchor(), (host::Point{480, 320}));
    EXPECT_EQ(tile()->view()->frame(), (host::Rect{{380, 270}, {100, 50}}));  // where it goes
    host::ManualClock::advance(7);
    EXPECT_EQ(framesDiffering("promo-tile-rising.png"), 0);
    host::ManualClock::advance(9);
    EXPECT_EQ(framesDiffering("promo-tile-shown.png"), 0);

    kit()->hidePromoTileAnimated(true);
    host::ManualClock::advance(6);
    EXPECT_FALSE(tile()->view()->isHidden());  // still sliding
    EXPECT_EQ(framesDiffering("promo-tile-sinking.png"), 0);
    host::ManualClock::advance(10);
    EXPECT_TRUE(tile()->view()->isHidden());
    EXPECT_FALSE(tile()->button()->isEnabled());
}

// The tile shows the picture as the loader gives it, at the screen's density: an animated one plays its
// frames, and a photo turned by its EXIF orientation stands as turned (the tile takes its turned size).
TEST_F(VilkoSproutKitTest, ThePromoPictureKeepsItsFramesAndItsOrientation) {
    server.route("/promo.gif", {.body = witest::text(witest::gif(200, 100, {10, 10, 10})), .contentType = "image/gif"});
    server.route("/promo.jpg", {.body = witest::text(witest::jpeg(200, 100, 6)), .contentType = "image/jpeg"});
    struct Case {
        const char* path;
        size_t frames;
        host::Rect frame;
    };
    const Case cases[] = {
        {"/promo.gif", 3, {{380, 270}, {100, 50}}},
        {"/promo.jpg", 0, {{430, 220}, {50, 100}}},
    };
    for (const Case& c : cases) {
        kit()->showPromoTileWithURL(server.url(c.path).absoluteString());
        ASSERT_TRUE(serveUntil([&] { return !tile()->view()->isHidden(); })) << c.path;
        host::Picture* shown = tile()->button()->imageForState(host::ControlStateNormal);
        ASSERT_NE(shown, nullptr) << c.path;
        EXPECT_EQ(shown->images().size(), c.frames) << c.path;
        EXPECT_EQ(shown->scale(), 2) << c.path;
        EXPECT_EQ(tile()->view()->frame(), c.frame) << c.path;
        EXPECT_EQ(shown->size(), c.frame.size) << c.path;
        kit()->hidePromoTileAnimated(false);
    }
}

TEST_F(VilkoSproutKitTest, HidingWithoutAnimationIsImmediate) {
    showTile();
    kit()->hidePromoTileAnimated(false);
    EXPECT_TRUE(tile()->view()->isHidden());
    EXPECT_EQ(tile()->view()->frame(), (host::Rect{{380, 320}, {100, 50}}));
}

TEST_F(VilkoSproutKitTest, APictureArrivingAfterTheHideIsNotShown) {
    base::LogCapture capture;
    VDDebug::setEnabled(true);
    kit()->showPromoTileWithURL(server.url("/promo.png").absoluteString());
    kit()->hidePromoTileAnimated(false);
    serveUntil([&] { return capture.contains("State is hidden - won't show promo tile"); });
    VDDebug::setEnabled(false);
    EXPECT_TRUE(capture.contains("State is hidden - won't show promo tile"));
    EXPECT_TRUE(tile()->view()->isHidden());
}

TEST_F(VilkoSproutKitTest, APictureThatCannotBeLoadedShowsNoTile) {
    server.route("/missing.png", {.status = 404});
    base::LogCapture capture;
    kit()->showPromoTileWithURL(server.url("/missing.png").absoluteString());
    serveUntil([&] { return capture.contains("Couldnt load promo image, not showing button"); });
    EXPECT_TRUE(capture.contains("Couldnt load promo image, not showing button"));
    EXPECT_TRUE(tile()->view()->isHidden());
}

TEST_F(VilkoSproutKitTest, TappingTheTileSendsItsMessage) {
    showTile();
    host::ManualClock::advance(20);
    EXPECT_EQ(notificationsOnTap("OnPromoTap", {430, 295}), 1);
}

// A tile on its way, in or out, takes no tap: neither where it is going nor where it is drawn.
TEST_F(VilkoSproutKitTest, AMovingPromoTileTakesNoTap) {
    showTile();
    host::ManualClock::advance(3);
    for (const host::Point point : {host::Point{430, 295}, host::Point{430, 315}}) {
        EXPECT_EQ(notificationsOnTap("OnPromoTap", point), 0) << "rising, at " << point.y;
    }
    host::ManualClock::advance(17);
    EXPECT_EQ(notificationsOnTap("OnPromoTap", {430, 295}), 1);
    kit()->hidePromoTileAnimated(true);
    host::ManualClock::advance(3);
    for (const host::Point point : {host::Point{430, 295}, host::Point{430, 315}}) {
        EXPECT_EQ(notificationsOnTap("OnPromoTap", point), 0) << "sinking, at " << point.y;
    }
}

// A tap begun on a shown tile that ends once the tile has begun to go away is not taken either: the tile is
// leaving (play is starting), and its message would open the lock over the game.
TEST_F(VilkoSproutKitTest, ATapEndingAfterTheTileBeganToGoIsNotTaken) {
    int posted = 0;
    auto observer = base::NotificationCenter::defaultCenter()->addObserverForName("", nullptr, nullptr, [&](base::Notification* note) {
        posted += note->name() == "OnPromoTap" || note->name() == "OnParentsTap";
    });
    showTile();
    kit()->showParentsTileAnimated(true);
    host::ManualClock::advance(20);
    struct Case {
        const char* tile;
        host::Point point;
        std::function<void()> hide;
    };
    const Case cases[] = {
        {"promo", {430, 295}, [] { kit()->hidePromoTileAnimated(true); }},
        {"parents", {15, 10}, [] { kit()->hideParentsTileAnimated(true); }},
    };
    for (const Case& c : cases) {
        host::TouchTracker touches(window.get());
        touches.began(1, c.point, 0);
        c.hide();
        host::ManualClock::advance(3);
        touches.ended(1, c.point, 0.05);
        EXPECT_EQ(posted, 0) << c.tile;
    }
    base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// The parents tile sits in the top-left corner, fades in and out over 0.2 s and sends its message when tapped.
TEST_F(VilkoSproutKitTest, TheParentsTileFadesInTopLeftAndSendsItsMessage) {
    kit()->showParentsTileAnimated(true);
    VDParentsTileViewController* parents = kit()->parentsTileViewController();
    ASSERT_NE(parents, nullptr);
    EXPECT_EQ(parents->anchor(), (host::Point{0, 0}));
    EXPECT_EQ(parents->view()->frame(), (host::Rect{{0, 0}, {30, 20}}));  // no picture in the bundle: the margins alone
    EXPECT_FALSE(parents->view()->isHidden());
    host::ManualClock::advance(13);
    EXPECT_EQ(parents->button()->alpha(), 1);

    EXPECT_EQ(notificationsOnTap("OnParentsTap", {15, 10}), 1);

    kit()->hideParentsTileAnimated(true);
    host::ManualClock::advance(6);
    EXPECT_FALSE(parents->view()->isHidden());
    EXPECT_EQ(notificationsOnTap("OnParentsTap", {15, 10}), 0) << "fading out";
    host::ManualClock::advance(7);
    EXPECT_TRUE(parents->view()->isHidden());
    EXPECT_FALSE(parents->button()->isEnabled());
}

// A parents tile fading in is hardly seen yet: it takes taps only once it has faded in.
TEST_F(VilkoSproutKitTest, AFadingInParentsTileTakesNoTap) {
    kit()->showParentsTileAnimated(true);
    host::ManualClock::advance(3);
    EXPECT_EQ(notificationsOnTap("OnParentsTap", {15, 10}), 0);
    host::ManualClock::advance(10);
    EXPECT_EQ(notificationsOnTap("OnParentsTap", {15, 10}), 1);
    // Shown again while it fades out, it fades in again first.
    kit()->hideParentsTileAnimated(true);
    host::ManualClock::advance(3);
    kit()->showParentsTileAnimated(true);
    host::ManualClock::advance(3);
    EXPECT_EQ(notificationsOnTap("OnParentsTap", {15, 10}), 0);
    host::ManualClock::advance(13);
    EXPECT_EQ(notificationsOnTap("OnParentsTap", {15, 10}), 1);
}

// A tile made while the parental lock stands (the promo reply came as a parent opened the lock) goes in
// under the lock: it neither rises over the dimmed game nor takes a tap meant for the lock.
TEST_F(VilkoSproutKitTest, ATileMadeWhileTheLockStandsStaysUnderIt) {
    int failures = 0;
    base::Ref<VDParentalLock> lock = VDParentalLock::view();
    lock->displayWithCompletion(nullptr, [&] { ++failures; });
    showTile();
    kit()->showParentsTileAnimated(true);
    host::ManualClock::advance(20);
    EXPECT_EQ(window->rootViewController()->view()->subviews().back(), lock);
    EXPECT_EQ(notificationsOnTap("OnPromoTap", {430, 295}), 0);
    EXPECT_EQ(failures, 1);  // the tap went to the lock
}

// Tiles made before any window was there (the promo reply came first) are in no window: a picture that comes
// then shows nothing and is no showing, and once the window is there the tiles show in it, from their corners.
TEST_F(VilkoSproutKitTest, TilesMadeBeforeAnyWindowShowInTheOneThatComes) {
    window = nullptr;
    ASSERT_EQ(host::Window::keyWindow(), nullptr);
    std::optional<bool> shown;
    kit()->showPromoTileWithURL(server.url("/promo.png").absoluteString(), [&](bool s) { shown = s; });
    kit()->showParentsTileAnimated(false);
    ASSERT_TRUE(serveUntil([&] { return shown.has_value(); }));
    EXPECT_FALSE(*shown);
    EXPECT_TRUE(tile()->view()->isHidden());

    window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setRootViewController(base::make<host::ViewController>());
    window->makeKeyAndVisible();
    showTile();
    EXPECT_EQ(tile()->view()->window(), window.get());
    EXPECT_EQ(tile()->anchor(), (host::Point{480, 320}));
    EXPECT_EQ(tile()->view()->frame(), (host::Rect{{380, 270}, {100, 50}}));
    host::ManualClock::advance(16);
    EXPECT_EQ(framesDiffering("promo-tile-shown.png"), 0);
    kit()->showParentsTileAnimated(false);
    EXPECT_EQ(kit()->parentsTileViewController()->view()->window(), window.get());
}

TEST_F(VilkoSproutKitTest, ThePageNeedsAWindowToOpenIn) {
    window->setRootViewController(nullptr);
    base::LogCapture capture;
    kit()->openURL("https://promo.example/page", true);
    EXPECT_TRUE(capture.contains("No web view to open https://promo.example/page in"));
    EXPECT_EQ(kit()->webViewController(), nullptr);
}

// A page the game opens while something stands presented over it (a survey, a takeover) is presented over
// that, where it shows; the root controller, already presenting, would refuse it.
class VilkoSproutKitPageTest : public xpromotest::XPromoWebTest {};

TEST_F(VilkoSproutKitPageTest, APageIsPresentedOverWhatTheRootPresents) {
    auto survey = base::make<host::ViewController>();
    auto over = base::make<host::ViewController>();
    window->rootViewController()->presentViewController(survey, false);
    survey->presentViewController(over, false);
    VilkoSproutKit* kit = VilkoSproutKit::sharedInstance();
    kit->openURL(servePage("/parents", recordingPage()).absoluteString(), true);
    VDWebViewController* page = kit->webViewController();
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);
    EXPECT_EQ(over->presentedViewController(), page);
    EXPECT_EQ(window->subviews().back().get(), page->view());

    page->closeWebView();
    passSeconds(0.5);  // the dismissal's slide
    EXPECT_EQ(page->view()->window(), nullptr);
    EXPECT_EQ(over->presentedViewController(), nullptr);
    EXPECT_EQ(survey->presentedViewController(), over.get());
}

// A page opened while what stands presented is on its way out comes once it has gone, over what stays: presented
// over the leaving one, it would stay on screen after it, over a presenter that has gone.
TEST_F(VilkoSproutKitPageTest, APageWaitsForWhatIsBeingDismissedToGo) {
    host::ViewController* root = window->rootViewController();
    auto takeover = base::make<host::ViewController>();
    root->presentViewController(takeover, false);
    root->dismissViewControllerAnimated(true);
    ASSERT_TRUE(takeover->isBeingDismissed());
    VilkoSproutKit* kit = VilkoSproutKit::sharedInstance();
    kit->openURL(servePage("/parents", recordingPage()).absoluteString(), true);
    VDWebViewController* page = kit->webViewController();
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);
    EXPECT_EQ(takeover->presentedViewController(), nullptr);

    passSeconds(0.5);  // the dismissal's slide
    EXPECT_EQ(takeover->view()->window(), nullptr);
    EXPECT_EQ(root->presentedViewController(), page);
    EXPECT_EQ(window->subviews().back().get(), page->view());

    page->closeWebView();
    passSeconds(0.5);
    EXPECT_EQ(page->view()->window(), nullptr);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

}  // namespace
