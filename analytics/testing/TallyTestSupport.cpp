/*
 * Gives each test a private home and main bundle, a fake network monitor and a local peer, and
 * undoes the process-wide part afterwards. Instances from makeTally are noted in a static list of
 * weak references, which outlives the fixture object. TearDown drains those still alive, and the
 * next SetUp expects them all to be gone. Requests the peer captured are turned back into JSON for
 * the test to compare.
 */
#include "analytics/testing/TallyTestSupport.h"

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/net/URL.h"
#include "base/net/testing/TestHome.h"
#include "base/text/Base64.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/JSONSerialization.h"
#include "base/value/PropertyListSerialization.h"

namespace tallytest {

// The static local is built on the first call, so launch runs once per process; the static keeps
// ownership and callers get a plain pointer.
host::Application* application() {
    static base::Ref<host::Application> app = [] {
        auto made = host::Application::create(nullptr);
        made->launch();
        return made;
    }();
    return app.get();
}

// Undoes the encoding from the outside in: percent escapes must go before Base64 can be read. The
// body "ip=1&data=W10%3D" gives "W10=", then "[]", then an empty array. A wrong prefix or a failed
// step gives a default Value.
base::Value decodeBatch(const base::testing::CapturedRequest& request) {
    const std::string prefix = "ip=1&data=";
    if (request.body.rfind(prefix, 0) != 0) return {};
    auto text = base::percentDecode(request.body.substr(prefix.size()));
    if (!text) return {};
    auto json = base::base64Decode(*text);
    if (!json) return {};
    return base::JSONSerialization::JSONObjectWithData(std::span<const uint8_t>(*json));
}

std::vector<base::Weak<Tally>>& TallyTest::madeTallies() {
    static auto* made = new std::vector<base::Weak<Tally>>;
    return *made;
}

void TallyTest::SetUp() {
    // A test's fixture lets go of its instances after TearDown, so they are looked for here.
    for (const auto& weak : madeTallies()) EXPECT_TRUE(weak.expired()) << "an instance outlived an earlier test";
    // Cleared after the check, so a leaked instance is reported by one test and not by all later
    // ones.
    madeTallies().clear();
    base::testing::useTestHome(home.path() / "home");
    base::FileManager::createDirectory(base::libraryDirectory(), true);
    const base::Value info = base::Value::dictionary(
        {{"CFBundleVersion", "42"},
         {"CFBundleShortVersionString", "1.2"},
         {"UISupportedInterfaceOrientations", base::Value::array({"UIInterfaceOrientationPortrait"})}});
    base::FileManager::createDirectory(home.path() / "bundle", true);
    base::FileManager::writeAtomically(home.path() / "bundle" / "Info.plist",
                                       base::PropertyListSerialization::dataWithPropertyList(info, base::PropertyListFormat::XML));
    base::Bundle::setMainBundlePath(home.path() / "bundle");
    reachability = std::make_shared<base::FakeReachabilityMonitor>();
    base::ReachabilityMonitor::install(reachability);
    peer.route("/track/", {});
    peer.route("/engage/", {});
    peer.route("/decide", {.body = "{}", .contentType = "application/json"});
}

void TallyTest::TearDown() {
    // Instance queues come before the main queue, because their work may queue more for the main
    // thread.
    for (const auto& weak : madeTallies()) {
        if (const base::Ref<Tally> tally = weak.lock()) drain(tally.get());
    }
    EXPECT_TRUE(base::testing::drainMainQueue()) << "the work the instances queued for the main thread";
    base::ReachabilityMonitor::install(nullptr);
    Tally::setDecideClockForTesting(nullptr);
    // Work still under way writes into the process's own test home from here on, not into this one
    // after it is removed.
    base::testing::useTestHome({});
}

base::Ref<Tally> TallyTest::makeTally(std::string_view token) {
    base::Ref<Tally> tally = Tally::create(token, {}, 0);
    tally->setServerURL(peerURL());
    tally->setDecideURL(peerURL());
    drain(tally.get());
    madeTallies().emplace_back(tally);
    return tally;
}

// An empty block run synchronously on a serial queue returns only after the blocks queued before
// it.
void TallyTest::drain(Tally* tally) {
    tally->serialQueue()->sync([] {});
    // The shared instance, once made, hears the same life-cycle notifications: its work on them (a
    // background task among it) must be done too before a test looks at what they left.
    if (Tally* shared = Tally::sharedInstance(); shared && shared != tally) shared->serialQueue()->sync([] {});
}

std::vector<base::Value> TallyTest::batches(std::string_view path) const {
    std::vector<base::Value> result;
    for (const auto& request : peer.requests()) {
        // A request that does not decode still adds an entry, so the size equals the number of
        // requests to that exact path.
        if (request.path == path) result.push_back(decodeBatch(request));
    }
    return result;
}

void TallyTest::reply(std::string json) {
    peer.route("/decide", {.body = std::move(json), .contentType = "application/json"});
}

void TallyTest::stopTheDecideClock() {
    // Every reading is the same instant, so any elapsed time comes out as zero; TearDown removes
    // this clock.
    Tally::setDecideClockForTesting([] { return base::TimePoint(); });
}

std::string TallyTest::peerURL() const {
    std::string url = peer.url("").absoluteString();
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace tallytest
