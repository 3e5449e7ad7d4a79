/*
 * Checks query building, escaping, JSON in both directions, the delivery of engine messages and
 * the debug log against exact expected values. The last two tests work on process-wide state, the
 * default notification center and the debug switch, and undo their changes at the end so that
 * later tests do not meet them.
 */
#include "xpromo/VDUtils.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDEngineShim.h"

namespace {

TEST(VDUtils, QueryParamsAreAppendedEscapedAfterAnyQueryAndBeforeAFragment) {
    struct Case {
        const char* address;
        VDQueryParams params;
        const char* expected;
    };
    const Case cases[] = {
        {"https://x.io/p", {}, "https://x.io/p?"},
        {"https://x.io/p", {{"in_app", "true"}, {"lang", "sv-SE"}}, "https://x.io/p?in_app=true&lang=sv-SE"},
        {"https://x.io/p?a=1", {{"in_app", "true"}}, "https://x.io/p?a=1&in_app=true"},
        {"https://x.io/p?", {{"b", "2"}}, "https://x.io/p?b=2"},
        {"https://x.io/p", {{"q", "a b&c/d"}}, "https://x.io/p?q=a%20b%26c%2Fd"},
        {"https://x.io/p?a=1#top", {{"b", "2"}}, "https://x.io/p?a=1&b=2#top"},
    };
    for (const Case& c : cases) EXPECT_EQ(vd_URLByAddingQueryParams(c.address, c.params), c.expected) << c.address;
}

TEST(VDUtils, EscapingCoversEveryReservedCharacter) {
    EXPECT_EQ(vd_escapeQueryParameter("!*'\"();:@&=+$,/?%#[] "),
              "%21%2A%27%22%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
    // "é" is two bytes in UTF-8, C3 and A9, and each is escaped by itself; "-._~" stay as they
    // are.
    EXPECT_EQ(vd_escapeQueryParameter("abc-._~é"), "abc-._~%C3%A9");
}

TEST(VDUtils, JSONReadsFragmentsAndGivesNullForBadText) {
    EXPECT_EQ(VDUtils::vd_deserializeMessageJSON("[1,\"a\"]"), base::Value::array({1, "a"}));
    EXPECT_EQ(VDUtils::vd_deserializeMessageJSON("\"text\""), base::Value("text"));
    EXPECT_TRUE(VDUtils::vd_deserializeMessageJSON("{oops").isNull());
    EXPECT_EQ(VDUtils::vd_serializeMessageJSON(base::Value::dictionary({{"a", 1}})), "{\"a\":1}");
    // JSON has no way to write a NaN, so this reaches the failure path.
    EXPECT_FALSE(VDUtils::vd_serializeMessageJSON(base::Value(std::nan(""))).has_value());
}

TEST(VDEngineShim, AMessageBecomesANotificationNamedByItsMethodOnly) {
    std::vector<std::string> heard;
    // Listens for one name, with no filter on the sender.
    auto observer = base::NotificationCenter::defaultCenter()->addObserverForName(
        "OnParentsTap", nullptr, nullptr, [&](base::Notification* n) {
            heard.push_back(n->name());
            EXPECT_EQ(n->object(), nullptr);
            EXPECT_TRUE(n->userInfo().isNull());
        });
    // The receiver differs from the one the tiles use and the parameter is not empty, yet the
    // notification carries neither.
    VDEngineShim::sendMessageToGameObject("SomeoneElse", "OnParentsTap", "ignored");
    // Goes out under another name, so the single entry expected in heard also shows that names are
    // kept apart.
    engineBridgeSendMessage("VilkoSproutKit", "OnPromoTap", "");
    // The block holds heard by reference, so it must be gone before the test's locals are.
    base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
    EXPECT_EQ(heard, std::vector<std::string>{"OnParentsTap"});
}

TEST(VDDebug, LogsOnlyWhileSwitchedOn) {
    base::LogCapture capture;
    VDDebug::log("hidden %d", 1);
    VDDebug::setEnabled(true);
    VDDebug::log("shown %d", 2);
    // The switch outlives the test and has to be turned off again.
    VDDebug::setEnabled(false);
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"VilkoSproutKit.Native -> shown 2"});
}

}  // namespace
