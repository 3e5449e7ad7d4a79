#include "xpromo/VDWebViewController.h"

#include <gtest/gtest.h>

#include "base/core/NotificationCenter.h"
#include "base/fs/FileManager.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "host/AlertView.h"
#include "host/Application.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VilkoSproutKit.h"
#include "xpromo/testing/XPromoTestSupport.h"

namespace {

// Counts the engine messages the page sends.
class EngineMessages {
public:
    EngineMessages() {
        for (const char* name : {"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear", "OnWebViewCustomLink",
                                 "InvokeOnParentsWebViewWillAppear"}) {
            _observers.push_back(base::NotificationCenter::defaultCenter()->addObserverForName(
                name, nullptr, nullptr, [this, name = std::string(name)](base::Notification*) { names.push_back(name); }));
        }
    }
    ~EngineMessages() {
        for (const auto& observer : _observers) base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
    }
    std::vector<std::string> names;

private:
    std::vector<base::Ref<base::NotificationObserver>> _observers;
};

class VDWebViewControllerTest : public xpromotest::XPromoWebTest {
protected:
    static VilkoSproutKit* kit() { return VilkoSproutKit::sharedInstance(); }
    // Opens the page through the library and waits until it has loaded.
    VDWebViewController* openPage(const std::string& html, bool modal = true, const std::string& query = "") {
        const std::string address = servePage("/page", html).absoluteString() + query;
        kit()->openURL(address, modal);
        VDWebViewController* page = kit()->webViewController();
        EXPECT_NE(page, nullptr);
        if (!page) return nullptr;
        EXPECT_TRUE(serveUntil([&] { return !page->webView()->loadingIndicator()->isInPage() || page->isClosed(); }));
        return page;
    }
    // Opens a page whose server is gone and waits for the failure's alert.
    VDWebViewController* openUnreachablePage() {
        int closedPort;
        {
            base::testing::TestHTTPServer gone;
            closedPort = gone.port();
        }
        kit()->openURL("http://127.0.0.1:" + std::to_string(closedPort) + "/parents", true);
        EXPECT_TRUE(serveUntil([&] { return alert() != nullptr; }));
        return kit()->webViewController();
    }
    // The host's alert on top of the window, if any.
    host::AlertView* alert() {
        if (window->subviews().empty()) return nullptr;
        return dynamic_cast<host::AlertView*>(window->subviews().back().get());
    }
};

TEST_F(VDWebViewControllerTest, APageComesWithItsParametersAndGoesOnceTellingTheEngine) {
    EngineMessages messages;
    VDWebViewController* page = openPage(recordingPage("<p>parents</p>"), true, "?from=menu#top");
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);

    const std::string lang = VDDeviceInfo::language();
    EXPECT_EQ(page->requestedAddress(), server.url("/page").absoluteString() +
                                            "?from=menu&showHomeButton=true&in_app=true&lang=" + lang + "#top");
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().target, "/page?from=menu&showHomeButton=true&in_app=true&lang=" + lang);
    EXPECT_EQ(window->rootViewController()->presentedViewController(), page);
    EXPECT_TRUE(page->webView()->isPageShown());
    EXPECT_EQ(messages.names, std::vector<std::string>{"InvokeOnWebViewWillAppear"});
    EXPECT_EQ(page->webView()->loadingIndicator()->color(), VDWebViewController::kLoadingIndicatorColor);

    base::Ref<host::WebView> webView(page->webView());
    kit()->closeWebView();
    page->closeWebView();  // a second close changes nothing
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
    EXPECT_EQ(kit()->webViewController(), nullptr);
    EXPECT_FALSE(webView->isPageShown());
    EXPECT_EQ(webView->delegate(), nullptr);
    EXPECT_FALSE(page->errorWhenLoading());
}

// Closing the page's own window is its close button: the game hears that the page went.
TEST_F(VDWebViewControllerTest, ClosingThePagesWindowClosesThePage) {
    EngineMessages messages;
    VDWebViewController* page = openPage(recordingPage());
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);
    base::Ref<host::WebView> webView(page->webView());
    webView->performClose();
    ASSERT_TRUE(serveUntil([&] { return page->isClosed(); }));
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
    EXPECT_EQ(kit()->webViewController(), nullptr);
    EXPECT_FALSE(webView->isPageShown());
}

// The game may present over the page (an analytics survey once it is active again): closing the page
// takes that along, and the page goes too instead of staying over the game with nothing in it.
TEST_F(VDWebViewControllerTest, APageClosesWithWhatIsPresentedOverIt) {
    EngineMessages messages;
    VDWebViewController* page = openPage(recordingPage());
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);
    auto over = base::make<host::ViewController>();
    page->presentViewController(over, false);
    ASSERT_EQ(page->presentedViewController(), over.get());

    page->webView()->performClose();
    ASSERT_TRUE(serveUntil([&] { return page->isClosed(); }));
    passSeconds(0.5);  // the dismissal's slide
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
    EXPECT_EQ(page->view()->window(), nullptr);
    EXPECT_EQ(over->view()->window(), nullptr);
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
}

TEST_F(VDWebViewControllerTest, TheFacadeForgetsAClosedPageAndAddsANonModalOneAsAChild) {
    EngineMessages messages;
    VDWebViewController* page = openPage(recordingPage(), false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->parentViewController(), window->rootViewController());
    EXPECT_EQ(window->rootViewController()->presentedViewController(), nullptr);
    EXPECT_TRUE(page->webView()->isPageShown());
    page->closeWebView();
    EXPECT_EQ(kit()->webViewController(), nullptr);
    EXPECT_TRUE(window->rootViewController()->childViewControllers().empty());
    // The game paused under the page and resumes after it, as under a presented page.
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
}

TEST_F(VDWebViewControllerTest, TappedLinksThatAreNotWebLinksCloseThePage) {
    EngineMessages messages;
    VDWebViewController* page = openPage(recordingPage("<a id='mail' href='mailto:party@example.org'>mail</a>"));
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);
    // Web links and loads that were not tapped go through.
    const base::URL mail = *base::URL::fromString("mailto:party@example.org");
    EXPECT_TRUE(page->webViewShouldStartLoadWithRequest(page->webView(), *base::URL::fromString("https://x.example/"),
                                                        host::WebViewNavigationType::LinkClicked));
    EXPECT_TRUE(page->webViewShouldStartLoadWithRequest(page->webView(), mail, host::WebViewNavigationType::Other));
    EXPECT_FALSE(page->isClosed());

    eval(page->webView(), "document.getElementById('mail').click()");
    ASSERT_TRUE(serveUntil([&] { return page->isClosed(); }));
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "OnWebViewCustomLink",
                                                        "InvokeOnWebViewDidDisappear"}));
}

TEST_F(VDWebViewControllerTest, ResigningActiveClosesThePageUnlessItHasAHomeButton) {
    for (bool homeButton : {false, true}) {
        SCOPED_TRACE(homeButton ? "home button" : "no home button");
        VDWebViewController* page = openPage(recordingPage());
        ASSERT_NE(page, nullptr);
        base::Ref<VDWebViewController> keep(page);
        ASSERT_EQ(window->rootViewController()->presentedViewController(), page);
        if (homeButton) {
            eval(page->webView(), "WebViewScriptBridge.callHandler('homeButtonIsAvailable', null, function (r) { window.r = r; })");
            ASSERT_TRUE(waitForScript(page->webView(), "window.r", "true"));
        }
        base::NotificationCenter::defaultCenter()->postNotificationName(std::string(host::UIApplicationWillResignActiveNotification),
                                                                        nullptr);
        // The page's window has no focus here (no window manager gives it any), so this is a real leave.
        ASSERT_FALSE(page->webView()->isPageActive());
        if (homeButton) {
            base::testing::spinFor(2 * VDWebViewController::kResignSettleTime);
            EXPECT_FALSE(page->isClosed());
        } else {
            EXPECT_TRUE(serveUntil([&] { return page->isClosed(); }));
        }
        page->closeWebView();
        passSeconds(0.5);  // the page slides away before the next one comes
    }
}

TEST_F(VDWebViewControllerTest, TheGameLosingTheFocusToThePageIsNoLeaving) {
    VDWebViewController* page = openPage(recordingPage());
    ASSERT_NE(page, nullptr);
    base::Ref<VDWebViewController> keep(page);
    // The focus moving to the page is what makes the game resign, so the page's window holds it before the game
    // hears of it: the display may take longer than the page's settling time to hand it over.
    base::Ref<host::WebView> webView(page->webView());
    webView->focusPage();
    ASSERT_TRUE(serveUntil([&] { return webView->isPageActive(); })) << "the page's window never took the focus";
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(host::UIApplicationWillResignActiveNotification),
                                                                    nullptr);
    base::testing::spinFor(2 * VDWebViewController::kResignSettleTime);
    EXPECT_FALSE(page->isClosed());
    page->closeWebView();
}

TEST_F(VDWebViewControllerTest, ThePageColoursTheViewFromItsContainer) {
    const std::pair<std::string, host::Color> cases[] = {
        {"<p>no container</p>", host::Color::whiteColor()},
        {"<div id='container-wrap' style='background-color: rgb(255, 128, 0)'>x</div>", {1, 128 / 255.f, 0, 1}},
        {"<div id='container-wrap' style='background: transparent'>x</div>", {0, 0, 0, 0}},
    };
    for (const auto& [body, colour] : cases) {
        SCOPED_TRACE(body);
        VDWebViewController* page = openPage(recordingPage(body));
        ASSERT_NE(page, nullptr);
        base::Ref<VDWebViewController> keep(page);
        ASSERT_EQ(window->rootViewController()->presentedViewController(), page);
        EXPECT_EQ(page->view()->backgroundColor(), colour);
        page->closeWebView();
        passSeconds(0.5);
    }
}

TEST_F(VDWebViewControllerTest, AFailedLoadShowsAnAlertWhoseDismissalClosesThePage) {
    EngineMessages messages;
    base::Ref<VDWebViewController> page(openUnreachablePage());
    ASSERT_NE(page, nullptr);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Oh no!");
    EXPECT_EQ(alert()->message(), base::makeURLError(base::NSURLErrorCannotConnectToHost, std::nullopt, "").localizedDescription());
    EXPECT_TRUE(page->errorWhenLoading());
    EXPECT_FALSE(page->isClosed());
    EXPECT_EQ(page->webView()->superview(), nullptr);  // the page's window made way for the alert

    page->alertViewDidDismissWithButtonIndex(alert(), 0);
    EXPECT_TRUE(page->isClosed());
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
}

// The game is left while the alert stands: the page closes, and its alert goes with it rather than
// calling the gone page when it is dismissed later.
TEST_F(VDWebViewControllerTest, APageClosedWhileItsAlertStandsTakesTheAlertAlong) {
    EngineMessages messages;
    base::Weak<VDWebViewController> page(openUnreachablePage());
    ASSERT_NE(alert(), nullptr);
    base::Ref<host::AlertView> standing(alert());

    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(host::UIApplicationWillResignActiveNotification),
                                                                    nullptr);
    ASSERT_TRUE(serveUntil([&] { return kit()->webViewController() == nullptr; }));
    EXPECT_FALSE(standing->isVisible());
    EXPECT_EQ(alert(), nullptr);
    passSeconds(0.5);  // the page's dismissal ends and lets go of it
    EXPECT_EQ(page.lock(), nullptr);
    standing->dismissWithClickedButtonIndex(0, false);  // tells no one
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
}

// A page address from the server that is not a whole address: the alert stands above the page just
// presented, where it can be dismissed, and the game hears that the page went.
TEST_F(VDWebViewControllerTest, AnAddressThatIsNoAddressShowsTheAlertAboveThePage) {
    EngineMessages messages;
    kit()->openURL("promo.example/page", true);
    base::Ref<VDWebViewController> page(kit()->webViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->rootViewController()->presentedViewController(), page);
    ASSERT_TRUE(serveUntil([&] { return alert() != nullptr; }));
    EXPECT_TRUE(page->errorWhenLoading());
    page->alertViewDidDismissWithButtonIndex(alert(), 0);
    EXPECT_TRUE(page->isClosed());
    EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
}

// Page addresses come from the server: one that is not a web address (a local file, another program's
// scheme) is never loaded; the alert says so and the page goes as after any failed load.
TEST_F(VDWebViewControllerTest, APageAddressThatIsNotAWebAddressIsNotLoaded) {
    const std::filesystem::path local = home.path() / "local-page.html";
    ASSERT_TRUE(base::FileManager::writeAtomically(local, std::string_view("<html><body>local file</body></html>")));
    for (const std::string& address : {"file://" + local.string(), std::string("ftp://promo.example/page")}) {
        SCOPED_TRACE(address);
        EngineMessages messages;
        kit()->openURL(address, true);
        base::Ref<VDWebViewController> page(kit()->webViewController());
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(serveUntil([&] { return alert() != nullptr; }));
        EXPECT_EQ(alert()->message(),
                  base::makeURLError(base::NSURLErrorUnsupportedURL, std::nullopt, "").localizedDescription());
        EXPECT_NE(page->webView()->currentURL().scheme(), "file");
        page->alertViewDidDismissWithButtonIndex(alert(), 0);
        EXPECT_TRUE(page->isClosed());
        EXPECT_EQ(messages.names, (std::vector<std::string>{"InvokeOnWebViewWillAppear", "InvokeOnWebViewDidDisappear"}));
        passSeconds(0.5);  // the page's dismissal ends before the next one is presented
    }
}

TEST_F(VDWebViewControllerTest, ACancelledLoadShowsNoAlert) {
    base::Ref<VDWebViewController> page = VDWebViewController::controller();
    ASSERT_NE(page, nullptr);
    page->webViewDidFailLoadWithError(page->webView(), base::makeURLError(base::NSURLErrorCancelled, std::nullopt, ""));
    EXPECT_TRUE(page->errorWhenLoading());
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(page->isClosed());
}

}  // namespace
