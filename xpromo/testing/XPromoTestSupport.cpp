#include "xpromo/testing/XPromoTestSupport.h"

#include <cmath>

#include "base/net/ServerTrust.h"
#include "base/net/testing/Spin.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/UserDefaults.h"
#include "host/Image.h"
#include "host/ManualClock.h"
#include "host/ViewController.h"
#include "xpromo/VDDeviceInfo.h"
#include "xpromo/VDTally.h"
#include "xpromo/VilkoSproutKit.h"

namespace xpromotest {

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
    base::ServerTrust::setSystemAnchors(std::vector{base::testing::TestPKI::shared().root()});
    host::ManualClock::install();
    window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setRootViewController(base::make<host::ViewController>());
    window->makeKeyAndVisible();
    tally = makeTally();
    VDTally::initializeWithInstanceForTesting(tally);
    VDDeviceInfo::setSchemeCheckerForTesting([](std::string_view scheme) { return scheme == "cakes"; });
}

void XPromoTest::TearDown() {
    VilkoSproutKit::sharedInstance()->resetForTesting();
    VDDeviceInfo::setSchemeCheckerForTesting(nullptr);
    VDTally::resetForTesting();
    host::ManualClock::uninstall();
    base::ServerTrust::setSystemAnchors(std::nullopt);
    base::UserDefaults::resetStandardUserDefaults();
    TallyTest::TearDown();
}

bool XPromoTest::serveUntil(const std::function<bool()>& done) { return base::testing::spinUntil(done); }

void XPromoTest::flushMain() {
    bool done = false;
    base::DispatchQueue::main()->async([&] { done = true; });
    base::testing::spinUntil([&] { return done; });
}

void XPromoTest::passSeconds(double seconds) {
    host::ManualClock::advance(int(std::ceil(seconds * 60 - 1e-9)));
    flushMain();
}

std::vector<std::string> XPromoTest::events() {
    drain(tally.get());
    std::vector<std::string> names;
    for (const auto& record : tally->eventsQueue()) names.push_back(record["event"].stringValue());
    return names;
}

base::Value XPromoTest::eventProperties(std::string_view name) {
    drain(tally.get());
    for (const auto& record : tally->eventsQueue())
        if (record["event"].stringValue() == name) return record["properties"];
    return {};
}

}  // namespace xpromotest
