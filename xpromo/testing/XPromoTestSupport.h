// Test support for the cross-promotion library: a private home and main bundle (from analytics' test
// support), the manual display clock, a key window with a root controller for tiles and locks, a local
// HTTPS cross-promotion server trusted through the test authority, and the library's shared state put
// back afterwards. Tests only.
#pragma once

#include <string>

#include "analytics/testing/TallyTestSupport.h"
#include "base/net/testing/TestHTTPServer.h"
#include "host/Window.h"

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

}  // namespace xpromotest
