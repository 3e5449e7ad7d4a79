/*
 * Checks the page bridge from both of its ends. Page tests load a recording page into a web view,
 * call handlers from its script and compare the answers it received with what reached the
 * delegate, the opened addresses and the events. The other tests hand parsed messages straight to
 * the bridge's static functions, with no page involved. Opened addresses, tracked events and
 * stored preferences build up within a test, so later expectations in a test rest on its earlier
 * steps.
 */
#include "xpromo/VDWebViewBridge.h"

#include <gtest/gtest.h>

#include "base/core/testing/ScopedEnv.h"
#include "base/text/Base64.h"
#include "base/net/testing/Spin.h"
#include "base/value/UserDefaults.h"
#include "xpromo/VDUtils.h"
#include "xpromo/testing/XPromoTestSupport.h"

namespace {

using base::Value;

// Stands in for the controller and keeps what the bridge asked of it. The dismiss flag starts
// true, so a handler that turns it off leaves a visible change.
struct RecordingDelegate : VDWebViewBridgeDelegate {
    std::vector<bool> scrolling;
    int closes = 0;
    bool dismiss = true;
    void enableScroll(bool enabled) override { scrolling.push_back(enabled); }
    void closeWebView() override { ++closes; }
    bool shouldDismissWebViewWhenPaused() const override { return dismiss; }
    void setShouldDismissWebViewWhenPaused(bool value) override { dismiss = value; }
};

Value parse(const std::string& json) { return VDUtils::vd_deserializeMessageJSON(json); }

// Writes the default directly, in its stored Base64 form, so a test can plant text that
// saveWebClientPreferences would refuse, such as text past the length limit.
void storePreferences(const std::string& json) {
    base::UserDefaults::standardUserDefaults()->setObject(base::base64Encode(std::string_view(json)),
                                                          kVDWebClientPreferencesKey);
}

class VDWebViewBridgeTest : public xpromotest::XPromoWebTest {};

// Adds a loaded page with a bridge over it to the fixture. The test class itself is the page's
// counterpart: ask() plays the page's call and reads back its record of the answers.
class VDWebViewBridgePageTest : public VDWebViewBridgeTest {
protected:
    void SetUp() override {
        VDWebViewBridgeTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it has to be
        // checked here before a web view is made.
        if (IsSkipped()) return;
        webView = host::WebView::webViewWithFrame({{0, 0}, {480, 320}});
        // A fatal failure here ends SetUp, and GoogleTest then leaves the test body out, so the
        // tests may use webView without checking it.
        ASSERT_TRUE(webView);
        // The bridge is in place before the page is requested, so a call from the page's script
        // can't come ahead of it.
        bridge = VDWebViewBridge::bridgeWithWebView(webView.get(), &delegate);
        server.route("/next", {.body = "<html><body>next</body></html>", .contentType = "text/html"});
        webView->loadRequest(servePage("/page", recordingPage()));
        // ask() uses objects that the page's script sets up, so no test may start until the page
        // says it is ready.
        ASSERT_TRUE(waitForScript(webView.get(), "window.ready === true", "true"));
    }
    void TearDown() override {
        // The bridge goes before the web view it was made over, and both go before the base
        // fixture is torn down. After a skipped SetUp the two are already null and this does
        // nothing.
        bridge = nullptr;
        webView = nullptr;
        VDWebViewBridgeTest::TearDown();
    }
    // Calls the page's handler and returns every answer the app sent, as JSON text.
    std::string ask(const std::string& handler, const std::string& dataJSON, size_t answers) {
        // The list is emptied first, so the count below covers this call alone. The data is pasted
        // into the script as an expression, so a string needs its own quotes: 'close' with them is
        // text, while null goes bare. The callback does nothing because the answers are read from
        // the list.
        eval(webView.get(), "window.received = []; WebViewScriptBridge.callHandler('" + handler + "', " + dataJSON +
                                ", function () {})");
        // Waits for at least the expected number; a surplus answer that has already come shows up
        // in the returned text and fails the caller's comparison. EXPECT is used because ASSERT
        // can't be used in a function that returns a value.
        EXPECT_TRUE(waitForScript(webView.get(), "window.received.length >= " + std::to_string(answers), "true"))
            << handler;
        return eval(webView.get(), "JSON.stringify(window.received.map(function (m) { return m.responseData; }))");
    }

    // Declared first and so destroyed last: the bridge holds a borrowed pointer to it.
    RecordingDelegate delegate;
    base::Ref<host::WebView> webView;
    base::Ref<VDWebViewBridge> bridge;
};

// Runs on one page from start to end, so the order matters: the lists of opened addresses and
// scroll changes grow from step to step.
TEST_F(VDWebViewBridgePageTest, EachHandlerAnswersThePageAndDoesItsPart) {
    storePreferences(R"({"seen":true})");
    EXPECT_EQ(ask("isNativeAvailable", "null", 1), R"(["true"])");

    EXPECT_EQ(ask("homeButtonIsAvailable", "null", 1), R"(["true"])");
    // The answer alone would not show this side effect: a page with its own home button turns off
    // dismissal on pause.
    EXPECT_FALSE(delegate.dismiss);

    EXPECT_EQ(ask("overlayDidAppear", "null", 1), R"(["true"])");
    EXPECT_EQ(ask("overlayDidDisappear", "null", 1), R"(["true"])");
    // Scrolling goes off while the overlay is up and comes back after it, hence false and then
    // true.
    EXPECT_EQ(delegate.scrolling, (std::vector<bool>{false, true}));

    // The preferences travel as JSON text, not as an object, so their quotes are escaped once more
    // inside the array that ask() returns.
    EXPECT_EQ(ask("getPreferences", "null", 1), R"(["{\"seen\":true}"])");

    EXPECT_EQ(ask("loadUrlExternal", "'https://shop.example/cake'", 1), R"(["Response from loadUrlExternal"])");
    // The page gets the same answer for a file address, so the refusal shows only in the list
    // below, which holds the shop address alone.
    EXPECT_EQ(ask("loadUrlExternal", "'file:///etc/passwd'", 1), R"(["Response from loadUrlExternal"])");
    EXPECT_EQ(openedExternally.addresses(), std::vector<std::string>{"https://shop.example/cake"});

    // A message that is an object gets two answers in a fixed order: the one for its action, then
    // the one for handleAction itself.
    EXPECT_EQ(ask("handleAction", R"({"action": "eventAction", "analytics": {"event_name": "Page Event"}})", 2),
              R"(["Response from eventAction","Callback from handleAction native!"])");
    EXPECT_EQ(events().back(), "Page Event");
    // The message carried no event_properties, yet the tracked event still has a dictionary.
    EXPECT_TRUE(eventProperties("Page Event").isDictionary());
    EXPECT_EQ(ask("handleAction", R"({"action": "closeAction"})", 2),
              R"(["Response from closeAction","Callback from handleAction native!"])");
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_EQ(ask("handleAction", R"({"action": "linkAction", "web_url": "https://link.example/"})", 2),
              R"(["Response from linkAction","Callback from handleAction native!"])");
    EXPECT_EQ(ask("handleAction", R"({"action": "storeAction", "store_url": "https://store.example/app"})", 2),
              R"(["Response from storeAction","Callback from handleAction native!"])");
    // The list still starts with the address opened through loadUrlExternal; the link and store
    // actions each added one.
    EXPECT_EQ(openedExternally.addresses(), (std::vector<std::string>{"https://shop.example/cake", "https://link.example/",
                                                                      "https://store.example/app"}));
    EXPECT_EQ(ask("handleAction", R"({"action": "videoAction", "analytics": {"event_name": "Video Event"}})", 2),
              R"(["Response from videoAction","Callback from handleAction native!"])");
    EXPECT_EQ(events().back(), "Video Event");
    EXPECT_EQ(ask("handleAction", R"({"action": "danceAction"})", 2),
              R"(["Invalid action","Callback from handleAction native!"])");
    // An object with no action is answered just like one with an unknown action.
    EXPECT_EQ(ask("handleAction", R"({"analytics": {}})", 2), R"(["Invalid action","Callback from handleAction native!"])");
    // An array or a plain string has no action to look up, so the answer about the action is left
    // out and one answer is expected instead of two.
    EXPECT_EQ(ask("handleAction", "[1, 2]", 1), R"(["Callback from handleAction native!"])");
    EXPECT_EQ(ask("handleAction", "'close'", 1), R"(["Callback from handleAction native!"])");

    // Unnamed messages get the default answer.
    eval(webView.get(), "window.received = []; WebViewScriptBridge.send('hi', function () {})");
    // Compares the whole record rather than a count, since this message was sent without a handler
    // name and did not go through ask().
    ASSERT_TRUE(waitForScript(webView.get(), "JSON.stringify(window.received.map(function (m) { return m.responseData; }))",
                              R"(["Response for message from ObjC"])"));

    // Loading goes only to web addresses; the answer comes first.
    EXPECT_EQ(ask("loadUrl", "'file:///etc/passwd'", 1), R"(["Response from loadUrl"])");
    // A refused load gives no signal to wait for, so a wrong navigation gets 0.2 seconds to show
    // itself before the path is checked.
    base::testing::spinFor(0.2);
    EXPECT_EQ(webView->currentURL().path(), "/page");
    EXPECT_EQ(ask("loadUrl", "'" + server.url("/next").absoluteString() + "'", 1), R"(["Response from loadUrl"])");
    // This has to be the last step: the new page is plain HTML without the recording script that
    // ask() needs.
    ASSERT_TRUE(serveUntil([&] { return webView->currentURL().path() == "/next"; }));
}

// Stored preferences that are not text (a damaged defaults file) count as none: the page still hears
// back, and its next save replaces them.
TEST_F(VDWebViewBridgePageTest, StoredPreferencesThatAreNotTextAreAnsweredAsNone) {
    // The Base64 itself is valid, but the bytes ff and fe can't occur in UTF-8, so it is the
    // decoded text that fails.
    base::UserDefaults::standardUserDefaults()->setObject(base::base64Encode(std::string_view("{\"a\":\"\xff\xfe\"}")),
                                                          kVDWebClientPreferencesKey);
    EXPECT_EQ(ask("getPreferences", "null", 1), R"([""])");
    EXPECT_TRUE(VDWebViewBridge::saveWebClientPreferences(parse(R"({"save_to_preferences":{"b":1}})")));
    // The key "a" is gone: the save started from an empty object instead of merging into the
    // damaged one.
    EXPECT_EQ(ask("getPreferences", "null", 1), R"(["{\"b\":1}"])");
}

TEST_F(VDWebViewBridgeTest, EventActionsTrackWhatThePageSends) {
    struct Case {
        const char* message;
        std::optional<Value> properties;  // absent: nothing tracked
    };
    // An empty dictionary means the event must be tracked with no particular property required.
    // Properties of the wrong type drop the whole event rather than sending it without them, as
    // "Bad Props" shows.
    const Case cases[] = {
        {R"({"analytics": {"event_name": "Only Name"}})", Value::dictionary()},
        {R"({"analytics": {"event_name": "With Props", "event_properties": {"page": "gifts", "n": 2}}})",
         Value::dictionary({{"page", "gifts"}, {"n", 2}})},
        {R"({"analytics": {"event_name": "Bad Props", "event_properties": [1]}})", std::nullopt},
        {R"({"analytics": "Not An Object"})", std::nullopt},
        {R"({"analytics": {"event_properties": {}}})", std::nullopt},
        {R"({"web_url": "https://x.example"})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const size_t before = events().size();
        VDWebViewBridge::eventAction(parse(c.message));
        const std::vector<std::string> after = events();
        if (!c.properties) {
            EXPECT_EQ(after.size(), before);
            continue;
        }
        // Fatal, because back() below needs the new event to be there.
        ASSERT_EQ(after.size(), before + 1);
        const Value properties = eventProperties(after.back());
        // Compares the listed keys alone, so an event may carry further properties without
        // failing.
        for (const std::string& key : c.properties->keys()) EXPECT_EQ(properties[key], (*c.properties)[key]) << key;
    }
}

TEST_F(VDWebViewBridgeTest, PreferencesMergeOneLevelDeepAndStayBounded) {
    // Parsing the text back lets the checks compare values, whatever order the keys were written
    // in.
    auto saved = [] { return parse(VDWebViewBridge::getPreferences()); };
    EXPECT_EQ(VDWebViewBridge::getPreferences(), "");

    storePreferences(R"({"a":1,"nested":{"x":1}})");
    EXPECT_TRUE(VDWebViewBridge::saveWebClientPreferences(parse(R"({"save_to_preferences":{"a":2,"b":3,"nested":{"y":2}}})")));
    // "a" goes from 1 to 2 and "b" is added, but "nested" is replaced as a whole: its "x" is lost
    // because the merge doesn't reach inside it.
    EXPECT_EQ(saved(), parse(R"({"a":2,"b":3,"nested":{"y":2}})"));

    // An action saves too, once, with its event.
    VDWebViewBridge::eventAction(parse(R"({"analytics":{"event_name":"E"},"save_to_preferences":{"c":4}})"));
    EXPECT_EQ(saved()["c"], Value(4));

    // What is not an object changes nothing.
    EXPECT_FALSE(VDWebViewBridge::saveWebClientPreferences(parse(R"({"save_to_preferences":[1]})")));
    EXPECT_FALSE(VDWebViewBridge::saveWebClientPreferences(parse(R"({"other":1})")));
    EXPECT_EQ(saved()["c"], Value(4));

    // Stored text that is not JSON counts as none and is replaced.
    base::UserDefaults::standardUserDefaults()->setObject(base::base64Encode(std::string_view("{broken")),
                                                          kVDWebClientPreferencesKey);
    EXPECT_TRUE(VDWebViewBridge::saveWebClientPreferences(parse(R"({"save_to_preferences":{"fresh":true}})")));
    EXPECT_EQ(saved(), parse(R"({"fresh":true})"));

    // Too much is refused and the stored preferences stay; too much stored is not read.
    Value big = Value::dictionary({{"blob", std::string(kVDWebClientPreferencesMaxLength, 'x')}});
    // The blob's value alone is 16384 characters, the whole limit, so the 11 around it, {"blob":"
    // and "}, already take the text to 16395.
    EXPECT_FALSE(VDWebViewBridge::saveWebClientPreferences(Value::dictionary({{"save_to_preferences", big}})));
    EXPECT_EQ(saved(), parse(R"({"fresh":true})"));
    storePreferences(R"({"blob":")" + std::string(kVDWebClientPreferencesMaxLength, 'x') + R"("})");
    EXPECT_EQ(VDWebViewBridge::getPreferences(), "");
}

TEST_F(VDWebViewBridgeTest, StoreAndLinkActionsOpenOnlyWebAddressesOutside) {
    // With both addresses present the store's wins; the next call shows web_url serving when there
    // is no store_url.
    VDWebViewBridge::openStoreAction(parse(R"({"store_url":"https://store.example/app","web_url":"https://web.example"})"));
    VDWebViewBridge::openStoreAction(parse(R"({"web_url":"https://web.example/only"})"));
    VDWebViewBridge::urlExternalAction(parse(R"({"web_url":"http://link.example/"})"));
    VDWebViewBridge::urlExternalAction(parse(R"({"web_url":"file:///home"})"));
    // A store scheme is refused like a file address, and this message has no web_url to fall back
    // on.
    VDWebViewBridge::openStoreAction(parse(R"({"store_url":"itms-apps://store/app"})"));
    VDWebViewBridge::urlExternalAction(parse(R"({"analytics":{"event_name":"No Link"}})"));
    EXPECT_EQ(openedExternally.addresses(),
              (std::vector<std::string>{"https://store.example/app", "https://web.example/only", "http://link.example/"}));
    // A link action without an address still tracks its event.
    EXPECT_EQ(events().back(), "No Link");
}

TEST_F(VDWebViewBridgeTest, ActionTypesFollowThePagesNames) {
    // Unknown and Missing are kept apart: an action with an unfamiliar name is Unknown, while a
    // null action counts the same as none.
    const std::pair<const char*, VDPageAction> cases[] = {
        {R"({"action":"closeAction"})", VDPageAction::Close}, {R"({"action":"eventAction"})", VDPageAction::Event},
        {R"({"action":"linkAction"})", VDPageAction::Link},   {R"({"action":"storeAction"})", VDPageAction::Store},
        {R"({"action":"videoAction"})", VDPageAction::Video}, {R"({"action":"other"})", VDPageAction::Unknown},
        {R"({"action":null})", VDPageAction::Missing},        {R"({})", VDPageAction::Missing},
    };
    for (const auto& [message, type] : cases) EXPECT_EQ(VDWebViewBridge::getActionType(parse(message)), type) << message;
}

// Pages are answered when their location.origin is the server's: scheme and host in lower case, the port only
// when it is not the scheme's own, and an IPv6 host in its brackets, in the short form a page gives (the first
// longest run of two or more zero groups as "::", no leading zeros, no dotted IPv4 tail).
TEST(VDWebViewBridge, TheTrustedOriginIsTheServersAsItsPagesGiveIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://Sprout.Example.com/api/", "https://sprout.example.com"},
        {"https://sprout.example.com:443/api/", "https://sprout.example.com"},
        {"http://127.0.0.1:8080/api/", "http://127.0.0.1:8080"},
        {"https://[::1]:8443/api/", "https://[::1]:8443"},
        {"https://[fe80::1]/api/", "https://[fe80::1]"},
        {"https://[0:0:0:0:0:0:0:1]:8443/api/", "https://[::1]:8443"},
        {"https://[FE80:0000:0000:0000:0000:0000:0000:0001]/api/", "https://[fe80::1]"},
        {"https://[2001:db8:0:0:1:0:0:1]/api/", "https://[2001:db8::1:0:0:1]"},
        {"https://[2001:db8:0:1:1:1:1:1]/api/", "https://[2001:db8:0:1:1:1:1:1]"},
        {"https://[0:0:0:0:0:0:0:0]/api/", "https://[::]"},
        {"http://[::ffff:127.0.0.1]/api/", "http://[::ffff:7f00:1]"},
    };
    for (const auto& [server, origin] : cases) {
        // Set for one pass of the loop and put back at its end, so no case sees the address of the
        // one before.
        base::testing::ScopedEnv address("SproutKitBaseURL", server);
        EXPECT_EQ(VDWebViewBridge::trustedOrigin(), origin) << server;
    }
}

}  // namespace
