#include "host/web/WebView.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs/Directories.h"
#include "base/net/URLError.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "host/DeviceProfile.h"
#include "host/HeadlessGLSurface.h"
#include "host/Window.h"
#include "host/testing/ClearReadBack.h"
#include "host/testing/PageWait.h"
#include "host/web/detail/WebEngine.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace host {
namespace {

using hosttest::spinUntilPage;

// Records what the web view tells it; refuses the addresses it is told to.
struct RecordingDelegate : WebViewDelegate {
    std::vector<std::string> events;
    std::vector<std::pair<std::string, WebViewNavigationType>> asked;
    std::string refusedScheme = "none";
    base::Error failure;

    bool webViewShouldStartLoadWithRequest(WebView*, const base::URL& url, WebViewNavigationType type) override {
        asked.emplace_back(url.absoluteString(), type);
        return url.scheme() != refusedScheme;
    }
    void webViewDidStartLoad(WebView*) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView*) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(WebView*, const base::Error& error) override {
        events.push_back("fail");
        failure = error;
    }
    // A finish, or a failure other than a cancelled attempt (the engine may cancel one and retry).
    bool settled() const {
        return !events.empty() && (events.back() == "finish" ||
                                   (events.back() == "fail" && failure.code() != base::NSURLErrorCancelled));
    }
};

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "web views need a display (scripts/test starts Xvfb)";
        webView = WebView::webViewWithFrame({{0, 0}, {320, 480}});
        ASSERT_TRUE(webView) << "the browser engine did not start";
        webView->setDelegate(&delegate);
    }
    void loadHTML(const std::string& html) {
        delegate.events.clear();
        webView->loadHTMLString(html, *base::URL::fromString("https://pages.example/"));
        ASSERT_TRUE(spinUntilPage([&] { return delegate.settled(); }));
    }

    base::Ref<WebView> webView;
    RecordingDelegate delegate;
};

// The engine lets go of an EGL display when it starts. Headless GL surfaces, made before it and after,
// still draw and read back. First in the file: it must open its display before anything starts the engine.
TEST(WebEngine, HeadlessGLSurfacesStillDrawAfterItStarts) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the engine needs a display (scripts/test starts Xvfb)";
    const GLSurfaceConfig config{.color = ColorFormat::RGBA8, .width = 4, .height = 4};
    std::string error;
    auto before = HeadlessGLSurface::create(config, &error);
    ASSERT_TRUE(before) << error;
    ASSERT_TRUE(detail::WebEngine::start());
    auto after = HeadlessGLSurface::create(config, &error);
    ASSERT_TRUE(after) << error;

    hosttest::expectClearsAndReadsBack(*before);
    hosttest::expectClearsAndReadsBack(*after);
}

// Started under a locale the environment names, the engine leaves the process's locale as it was: the
// numbers that services write and read keep their decimal point. No display is needed for this.
TEST(WebEngine, StartingLeavesTheProcessLocaleAlone) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    detail::WebEngine::start();
    ::unsetenv("LC_ALL");
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST_F(WebViewTest, LoadsHTMLAndEvaluatesScriptsToText) {
    loadHTML("<html><head><title>Party</title></head><body>hi</body></html>");
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(webView->currentURL().absoluteString(), "https://pages.example/");
    const std::pair<const char*, const char*> cases[] = {
        {"document.title", "Party"}, {"'it\\'s' + \"\\n\"", "it's\n"}, {"1 + 2", "3"},  {"0.5", "0.5"},
        {"1 == 1", "true"},          {"undefined", ""},             {"null", ""},    {"throw new Error('no')", ""},
        {"var x = 4; x * 2", "8"},   {"nosuchname.field", ""},
    };
    for (auto [script, text] : cases) EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString(script), text) << script;
}

TEST_F(WebViewTest, AsksBeforeEachNavigationWithItsKindAndKeepsThePageWhenRefused) {
    loadHTML("<a id='mail' href='mailto:host@example.org'>mail</a><a id='next' href='https://pages.example/next'>n</a>");
    delegate.asked.clear();
    delegate.refusedScheme = "mailto";
    webView->stringByEvaluatingJavaScriptFromString("document.getElementById('mail').click()");
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.asked.empty(); }));
    EXPECT_EQ(delegate.asked[0], std::make_pair(std::string("mailto:host@example.org"), WebViewNavigationType::LinkClicked));

    delegate.refusedScheme = "https";
    webView->stringByEvaluatingJavaScriptFromString("location.href = 'https://pages.example/by-script'");
    ASSERT_TRUE(spinUntilPage([&] { return delegate.asked.size() == 2; }));
    EXPECT_EQ(delegate.asked[1], std::make_pair(std::string("https://pages.example/by-script"), WebViewNavigationType::Other));
    base::testing::spinFor(0.2);
    EXPECT_EQ(webView->currentURL().absoluteString(), "https://pages.example/");
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.getElementById('next').id"), "next");
}

// The engine leaves some characters unescaped in the addresses it navigates to (a '|' in a path, braces in
// a query): those navigations are asked about like any other, never dropped unasked, and go on when allowed.
TEST_F(WebViewTest, AsksAboutAddressesWithCharactersTheEngineLeavesUnescaped) {
    base::testing::TestHTTPServer server;
    server.route("/a|b", {.body = "<p id='p'>served</p>", .contentType = "text/html"});
    server.route("/a%7Cb", {.body = "<p id='p'>served</p>", .contentType = "text/html"});
    const std::string address = "http://127.0.0.1:" + std::to_string(server.port()) + "/a|b?q={x}^";
    loadHTML("<a id='bar' href='" + address + "'>b</a>");
    delegate.asked.clear();
    delegate.refusedScheme = "http";
    webView->stringByEvaluatingJavaScriptFromString("document.getElementById('bar').click()");
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.asked.empty(); }));
    EXPECT_EQ(delegate.asked[0], std::make_pair(server.url("/a%7Cb?q=%7Bx%7D%5E").absoluteString(),
                                                WebViewNavigationType::LinkClicked));

    delegate.events.clear();
    delegate.refusedScheme = "none";
    webView->stringByEvaluatingJavaScriptFromString("document.getElementById('bar').click()");
    ASSERT_TRUE(spinUntilPage([&] { return delegate.settled(); }));
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.getElementById('p').textContent"), "served");
    EXPECT_EQ(webView->currentURL().absoluteString(), delegate.asked[0].first);

    // A failed load of such an address names it.
    server.route("/gone|here", {.body = "late", .delay = 5});
    delegate.events.clear();
    webView->stringByEvaluatingJavaScriptFromString("location.href = '/gone|here'");
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.events.empty(); }));
    webView->stopLoading();
    ASSERT_TRUE(spinUntilPage([&] { return delegate.events.size() == 2; }));
    EXPECT_EQ(delegate.failure.code(), base::NSURLErrorCancelled);
    EXPECT_EQ(delegate.failure.userInfo()[base::NSURLErrorFailingURLErrorKey].asString(),
              server.url("/gone%7Chere").absoluteString());
}

// Lets the pages of every live view open windows without a tap, as a tapped link would.
void letPagesOpenWindows() {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(w->data));
        GtkWidget* page = overlay && GTK_IS_BIN(overlay) ? gtk_bin_get_child(GTK_BIN(overlay)) : nullptr;
        if (page && WEBKIT_IS_WEB_VIEW(page))
            webkit_settings_set_javascript_can_open_windows_automatically(
                webkit_web_view_get_settings(WEBKIT_WEB_VIEW(page)), TRUE);
    }
    g_list_free(windows);
}

// What a page opens in a new window is asked about and loads here; a local file it names never gets that far
// (the engine keeps web pages from local files before any question), so the view never loads one itself.
TEST_F(WebViewTest, ANewWindowOfAPageLoadsHereButNeverALocalFile) {
    letPagesOpenWindows();
    loadHTML("<a id='local' target='_blank' href='file:///'>l</a>"
             "<a id='web' target='_blank' href='https://pages.example/opened'>w</a>");
    delegate.asked.clear();
    webView->stringByEvaluatingJavaScriptFromString("document.getElementById('local').click()");
    webView->stringByEvaluatingJavaScriptFromString("document.getElementById('web').click()");
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.asked.empty(); }));
    base::testing::spinFor(0.3);
    for (const auto& [url, type] : delegate.asked) EXPECT_EQ(url, "https://pages.example/opened");
    EXPECT_NE(webView->currentURL().scheme(), "file");
}

TEST_F(WebViewTest, LoadsFromAnHTTPSServerItTrustsAndFailsOtherwise) {
    const auto& pki = base::testing::TestPKI::shared();
    base::testing::TestHTTPServer server(pki.localhost());
    server.route("/page", {.body = "<html><body><p id='p'>served</p></body></html>", .contentType = "text/html"});
    ASSERT_TRUE(WebView::allowCertificateForHost(pki.localhost().leaf(), "127.0.0.1"));

    webView->loadRequest(server.url("/page"));
    ASSERT_TRUE(spinUntilPage([&] { return delegate.settled(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.getElementById('p').textContent"), "served");

    // The same server under a name it is not trusted for: the engine reports the certificate, or
    // at times only that it gave up the load; either way the page stays where it was.
    delegate.events.clear();
    webView->loadRequest(server.url("/page", "localhost"));
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.events.empty() && delegate.events.back() == "fail"; }));
    EXPECT_THAT(delegate.failure.code(), ::testing::AnyOf(base::NSURLErrorServerCertificateUntrusted, base::NSURLErrorCancelled))
        << delegate.failure.description();
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finish"), 0);
    EXPECT_EQ(webView->currentURL().host(), "127.0.0.1");
}

TEST_F(WebViewTest, ReportsRefusedConnectionsAndCancelledLoads) {
    int closedPort;
    {
        base::testing::TestHTTPServer gone;
        closedPort = gone.port();
    }
    webView->loadRequest(*base::URL::fromString("http://127.0.0.1:" + std::to_string(closedPort) + "/"));
    ASSERT_TRUE(spinUntilPage([&] { return delegate.settled(); }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "fail"}));
    EXPECT_EQ(delegate.failure.code(), base::NSURLErrorCannotConnectToHost);
    EXPECT_EQ(delegate.failure.domain(), "NSURLErrorDomain");

    base::testing::TestHTTPServer slow;
    slow.route("/slow", {.body = "late", .delay = 5});
    delegate.events.clear();
    webView->loadRequest(slow.url("/slow"));
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.events.empty(); }));
    webView->stopLoading();
    ASSERT_TRUE(spinUntilPage([&] { return delegate.events.size() == 2; }));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"start", "fail"}));
    EXPECT_EQ(delegate.failure.code(), base::NSURLErrorCancelled);
}

// Counts the files the engine's downloads create, and keeps them in `folder` rather than the player's.
struct DownloadWatch {
    std::filesystem::path folder = base::temporaryDirectory() / "web-downloads";
    int created = 0;

    static gboolean decide(WebKitDownload* download, gchar* name, gpointer data) {
        auto* watch = static_cast<DownloadWatch*>(data);
        const std::string path = (watch->folder / "download").string();
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        webkit_download_set_destination(download, uri);
        g_free(uri);
        return TRUE;
    }
    static void createdDestination(WebKitDownload*, gchar*, gpointer data) { ++static_cast<DownloadWatch*>(data)->created; }
    static void started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
        g_signal_connect(download, "decide-destination", G_CALLBACK(decide), data);
        g_signal_connect(download, "created-destination", G_CALLBACK(createdDestination), data);
    }
};

// A page that answers with a file to save (an attachment) saves nothing on the player's disk: the
// game has no downloads.
TEST_F(WebViewTest, AFileThePageOffersIsNeverDownloaded) {
    DownloadWatch watch;
    std::filesystem::create_directories(watch.folder);
    const gulong handler =
        g_signal_connect(detail::WebEngine::context(), "download-started", G_CALLBACK(DownloadWatch::started), &watch);
    base::testing::TestHTTPServer server;
    server.route("/attachment", {.body = "<p>party</p>", .contentType = "text/html",
                                 .headers = {{"Content-Disposition", "attachment; filename=\"party.html\""}}});
    webView->loadRequest(server.url("/attachment"));
    ASSERT_TRUE(spinUntilPage([&] { return (!delegate.events.empty() && delegate.events.back() == "fail") ||
                                           watch.created > 0; }));
    base::testing::spinFor(0.5);
    g_signal_handler_disconnect(detail::WebEngine::context(), handler);
    EXPECT_EQ(delegate.failure.code(), base::NSURLErrorCancelled) << delegate.failure.description();
    EXPECT_EQ(watch.created, 0);
    EXPECT_TRUE(std::filesystem::is_empty(watch.folder));
    std::filesystem::remove_all(watch.folder);
}

// A link to a file the engine would save (a zip) ends in the refused download: the engine then gives up the
// load, which is reported as cancelled (owners show no error for it) and leaves the page where it was.
TEST_F(WebViewTest, ALinkToAFileEndsAsACancelledLoadAndKeepsThePage) {
    base::testing::TestHTTPServer server;
    server.route("/page", {.body = "<a id='zip' href='/party.zip'>zip</a>", .contentType = "text/html"});
    server.route("/party.zip", {.body = std::string("PK\x05\x06", 4) + std::string(18, '\0'),
                                .contentType = "application/zip"});
    webView->loadRequest(server.url("/page"));
    ASSERT_TRUE(spinUntilPage([&] { return delegate.settled(); }));
    delegate.events.clear();
    webView->stringByEvaluatingJavaScriptFromString("document.getElementById('zip').click()");
    ASSERT_TRUE(spinUntilPage([&] { return !delegate.events.empty() && delegate.events.back() == "fail"; }));
    EXPECT_EQ(delegate.failure.code(), base::NSURLErrorCancelled) << delegate.failure.description();
    EXPECT_EQ(webView->currentURL().path(), "/page");
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.getElementById('zip').id"), "zip");
}

TEST_F(WebViewTest, ThePageWindowShowsWhileTheViewIsInAWindowAndItsCloseGoesToTheOwner) {
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    window->makeKeyAndVisible();
    EXPECT_FALSE(webView->isPageShown());
    window->addSubview(webView);
    EXPECT_TRUE(webView->isPageShown());

    int closes = 0;
    webView->setCloseHandler([&] { ++closes; });
    webView->performClose();
    ASSERT_TRUE(spinUntilPage([&] { return closes == 1; }));
    EXPECT_TRUE(webView->isPageShown());  // the owner decides

    webView->removeFromSuperview();
    EXPECT_FALSE(webView->isPageShown());
}

TEST_F(WebViewTest, ScrollingOffHidesThePageOverflowUntilTurnedBackOn) {
    loadHTML("<body style='margin:0'><div style='height:5000px'>tall</div></body>");
    const char* overflow = "getComputedStyle(document.documentElement).overflowY";
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString(overflow), "visible");
    webView->setScrollEnabled(false);
    loadHTML("<body style='margin:0'><div style='height:5000px'>tall</div></body>");
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString(overflow), "hidden");
    webView->setScrollEnabled(true);
    loadHTML("<body style='margin:0'><div style='height:5000px'>tall</div></body>");
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString(overflow), "visible");
}

// In a window the page covers the game window, whatever the view's own frame was when it was made,
// and moved to another window it covers that one.
TEST_F(WebViewTest, ThePageWindowTakesTheGameWindowsSizeWhenTheViewMovesIntoOne) {
    loadHTML("<body>sized</body>");
    const auto pageSize = [&] { return webView->stringByEvaluatingJavaScriptFromString("innerWidth + 'x' + innerHeight"); };
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    window->makeKeyAndVisible();
    window->addSubview(webView);
    EXPECT_TRUE(spinUntilPage([&] { return pageSize() == "480x320"; })) << pageSize();
    auto small = Window::windowWithFrame({{0, 0}, {200, 150}});
    small->makeKeyAndVisible();
    small->addSubview(webView);
    EXPECT_TRUE(spinUntilPage([&] { return pageSize() == "200x150"; })) << pageSize();
}

// On a screen of two pixels a point the game window is twice its points in pixels: the page window covers it as
// many pixels, and the page still measures the window in points (CSS pixels are points, as the platform draws a
// page). It took the points as pixels, and covered a quarter of the game window.
TEST_F(WebViewTest, ThePageWindowCoversTheGameWindowsPixelsOnARetinaScreen) {
    const DeviceProfile before = DeviceProfile::current();
    DeviceProfile::setCurrent(DeviceProfile::forKind(DeviceKind::PhoneRetina));
    loadHTML("<body>sized</body>");
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    window->makeKeyAndVisible();
    window->addSubview(webView);
    // The page's top-level window, in pixels.
    const auto pixels = [] {
        GList* toplevels = gtk_window_list_toplevels();
        std::string size;
        for (GList* it = toplevels; it; it = it->next) {
            if (!gtk_widget_get_visible(GTK_WIDGET(it->data))) continue;
            int width = 0, height = 0;
            gtk_window_get_size(GTK_WINDOW(it->data), &width, &height);
            size = std::to_string(width) + "x" + std::to_string(height);
        }
        g_list_free(toplevels);
        return size;
    };
    const auto pageSize = [&] { return webView->stringByEvaluatingJavaScriptFromString("innerWidth + 'x' + innerHeight"); };
    EXPECT_TRUE(spinUntilPage([&] { return pixels() == "960x640" && pageSize() == "480x320"; }))
        << pixels() << " " << pageSize();
    webView->removeFromSuperview();
    DeviceProfile::setCurrent(before);
}

}  // namespace
}  // namespace host
