// Test support for the cross-promotion library: a private home and main bundle (from analytics' test
// support), the manual display clock, a key window with a root controller for tiles and locks, a local
// HTTPS cross-promotion server trusted through the test authority, and the library's shared state put
// back afterwards. Tests only.
#pragma once

#include <string>

#include "analytics/testing/TallyTestSupport.h"
#include "base/net/testing/TestHTTPServer.h"
#include "host/Window.h"
#include "host/testing/OpenedURLs.h"
#include "host/web/WebView.h"

namespace xpromotest {

// The bytes of a PNG picture of width × height pixels in one colour.
std::string pngOfSize(int width, int height, uint32_t rgba = 0xff8800ff);

class XPromoTest : public tallytest::TallyTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves the main run loop until done() holds (false after 10 s).
    static bool serveUntil(const std::function<bool()>& done);
    // Serves the main queue until what was queued on it so far has run.
    static void flushMain();
    // Moves the manual display clock on by seconds, in refreshes of 1/60 s.
    static void passSeconds(double seconds);
    // Names of the events tracked so far.
    std::vector<std::string> events();
    base::Value eventProperties(std::string_view name);

    base::testing::TestHTTPServer server{base::testing::TestPKI::shared().localhost()};
    base::Ref<host::Window> window;
    base::Ref<Tally> tally;
};

// Pages in real web views (they need an X display; without one the test skips): the library's own
// bundle with the page script, the test server trusted by the web views and by the bridge, and
// pages whose script records every message the app sends them.
class XPromoWebTest : public XPromoTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Serves the main run loop until done() holds, as long as tests wait for web pages (host/testing/PageWait.h).
    static bool serveUntil(const std::function<bool()>& done);
    // Serves html at path on the trusted server and returns its address.
    base::URL servePage(const std::string& path, const std::string& html);
    // A page that has the bridge recorder below and `body` as its body.
    static std::string recordingPage(const std::string& body = "");
    // Evaluates the script in the web view (the page's text answer).
    static std::string eval(host::WebView* webView, const std::string& script);
    // Waits until the script's answer in the web view is `expected`.
    static bool waitForScript(host::WebView* webView, const std::string& script, const std::string& expected);

    // The server's origin as pages see it.
    std::string serverOrigin() const;
    // What the pages handed to the desktop.
    hosttest::OpenedURLs openedExternally;
};

}  // namespace xpromotest
