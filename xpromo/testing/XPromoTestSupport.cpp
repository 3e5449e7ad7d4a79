/*
 * Sets up and takes down the shared state that cross-promotion tests run on, and gives them
 * helpers for time, tracked events and web pages. XPromoTest swaps process-wide settings for test
 * ones in SetUp and undoes them in TearDown, so a new override needs a line in both. XPromoWebTest
 * adds trust for the local server and the page bundle on top. Its pages record incoming messages
 * in window variables, which the tests read back by evaluating script.
 */
#include "xpromo/testing/XPromoTestSupport.h"

#include <cmath>

#include "base/net/ServerTrust.h"
#include "base/net/testing/Spin.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/UserDefaults.h"
#include "host/Image.h"
#include "host/ManualClock.h"
#include "xpromo/VDDelayedCall.h"
#include "host/ViewController.h"
#include "host/testing/PageWait.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VDTally.h"
#include "xpromo/VDUtils.h"
#include "xpromo/VDWebViewBridge.h"
#include "xpromo/VilkoSproutKit.h"
#include "base/fs/Bundle.h"
#include "host/web/WebView.h"

namespace xpromotest {

// Takes the colour with red in the top byte and alpha in the lowest: 0xff8800ff becomes the bytes
// 255, 136, 0, 255. Widening width first keeps the size product out of int arithmetic.
std::string pngOfSize(int width, int height, uint32_t rgba) {
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = uint8_t(rgba >> 24);
        pixels[i + 1] = uint8_t(rgba >> 16);
        pixels[i + 2] = uint8_t(rgba >> 8);
        pixels[i + 3] = uint8_t(rgba);
    }
    const auto png = host::Image::imageWithPixels(width, height, pixels, host::ImageAlphaInfo::Last)->PNGRepresentation();
    return std::string(png.begin(), png.end());
}

void XPromoTest::SetUp() {
    TallyTest::SetUp();
    base::UserDefaults::resetStandardUserDefaults();
    // Covers the library's own requests to the test server; web views are given their permission
    // separately, in XPromoWebTest::SetUp.
    base::ServerTrust::setSystemAnchors(std::vector{base::testing::TestPKI::shared().root()});
    host::ManualClock::install();
    VDDelayedCall::setSleepForTesting(0);
    window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setRootViewController(base::make<host::ViewController>());
    window->makeKeyAndVisible();
    tally = makeTally();
    VDTally::initializeWithInstanceForTesting(tally);
    VDDeviceInfo::setSchemeCheckerForTesting([](std::string_view scheme) { return scheme == "cakes"; });
}

void XPromoTest::TearDown() {
    // Reset first, while the test clock, tally and scheme checker are still in place.
    VilkoSproutKit::sharedInstance()->resetForTesting();
    VDDeviceInfo::setSchemeCheckerForTesting(nullptr);
    VDTally::resetForTesting();
    host::ManualClock::uninstall();
    VDDelayedCall::setSleepForTesting(std::nullopt);
    base::ServerTrust::setSystemAnchors(std::nullopt);
    base::UserDefaults::resetStandardUserDefaults();
    TallyTest::TearDown();
}

bool XPromoTest::serveUntil(const std::function<bool()>& done) { return base::testing::spinUntil(done); }

void XPromoTest::flushMain() { EXPECT_TRUE(base::testing::drainMainQueue()); }

void XPromoTest::passSeconds(double seconds) {
    // Rounds up to whole refreshes: 0.5 s is 30, and 0.51 s (30.6) is 31. The small subtraction
    // stops a rounding error just above 30 from costing a 31st refresh. The flush then runs what
    // those refreshes queued on the main queue.
    host::ManualClock::advance(int(std::ceil(seconds * 60 - 1e-9)));
    flushMain();
}

std::vector<std::string> XPromoTest::events() {
    // The tally is drained before its queue is read, so events still being handled are counted.
    // Repeated names stay in the list.
    drain(tally.get());
    std::vector<std::string> names;
    for (const auto& record : tally->eventsQueue()) names.push_back(record["event"].stringValue());
    return names;
}

base::Value XPromoTest::eventProperties(std::string_view name) {
    drain(tally.get());
    // The first record of that name wins; with none, the caller gets an empty Value.
    for (const auto& record : tally->eventsQueue())
        if (record["event"].stringValue() == name) return record["properties"];
    return {};
}

void XPromoWebTest::SetUp() {
    XPromoTest::SetUp();
    // Skipping returns from this function only, so a derived SetUp must ask IsSkipped() before
    // going on. GoogleTest still calls TearDown, which undoes the base set-up done above.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "web views need a display (scripts/test starts Xvfb)";
    ASSERT_TRUE(host::WebView::allowCertificateForHost(base::testing::TestPKI::shared().localhost().leaf(), "127.0.0.1"));
    VDUtils::setFrameworkBundleForTesting(base::Bundle::bundleWithPath(XPROMO_BUNDLE));
    VDWebViewBridge::setTrustedOrigin(serverOrigin());
}

void XPromoWebTest::TearDown() {
    VDWebViewBridge::setTrustedOrigin("");
    VDUtils::setFrameworkBundleForTesting(nullptr);
    XPromoTest::TearDown();
}

std::string XPromoWebTest::serverOrigin() const { return "https://127.0.0.1:" + std::to_string(server.port()); }

base::URL XPromoWebTest::servePage(const std::string& path, const std::string& html) {
    server.route(path, {.body = html, .contentType = "text/html"});
    return server.url(path);
}

// The recorder's listener sits in the head and so is registered before those in body, which means
// messages sent during their init() are already recorded. It notes a message before delivering it,
// so a throwing handler doesn't lose the record. Answers are kept as a list per responseId, so a
// call answered twice shows two entries.
std::string XPromoWebTest::recordingPage(const std::string& body) {
    // `received` holds every message the app sends, `answers` what each page call was answered.
    return "<html><head><script>"
           "window.received = []; window.answers = {}; window.ready = false;"
           "document.addEventListener('WebViewScriptBridgeReady', function () {"
           "  var deliver = WebViewScriptBridge._handleMessageFromObjC;"
           "  WebViewScriptBridge._handleMessageFromObjC = function (text) {"
           "    var message = JSON.parse(text); window.received.push(message);"
           "    if (message.responseId) (window.answers[message.responseId] = window.answers[message.responseId] || []).push(message.responseData);"
           "    deliver(text); };"
           "  window.ready = true; });"
           "</script></head><body>" +
           body + "</body></html>";
}

std::string XPromoWebTest::eval(host::WebView* webView, const std::string& script) {
    return webView->stringByEvaluatingJavaScriptFromString(script);
}

// Hides the base version by name and isn't virtual, so which wait is used depends on the class the
// call is made from.
bool XPromoWebTest::serveUntil(const std::function<bool()>& done) { return hosttest::spinUntilPage(done); }

bool XPromoWebTest::waitForScript(host::WebView* webView, const std::string& script, const std::string& expected) {
    // The script is run again at each poll, so it should only read state. Results are compared as
    // text: a page value of 7 matches "7".
    return serveUntil([&] { return webView->stringByEvaluatingJavaScriptFromString(script) == expected; });
}

}  // namespace xpromotest
