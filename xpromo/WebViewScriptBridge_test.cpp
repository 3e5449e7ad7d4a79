/*
 * Runs the script bridge in real web views that load pages from a local HTTPS server, and checks
 * what crosses between C++ handlers and page scripts. The fixture puts the bridge between the web
 * view and a recording delegate, so a test can compare what a page did with what the bridge let
 * through. A typical test registers handlers, calls open() with a served page, runs page script
 * through js(), then spins the run loop until the answer shows up in a window variable. The
 * escaping of the generated script is checked on its own, without a page.
 */
#include "xpromo/WebViewScriptBridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/net/testing/Spin.h"
#include "base/text/Log.h"
#include "xpromo/testing/XPromoTestSupport.h"

namespace {

using base::Value;

// Records what the bridge passes on of the web view's calls.
struct PassedOn : host::WebViewDelegate {
    // Load reports in the order they came; open() counts these words to know when a page is done.
    std::vector<std::string> events;
    // Addresses the bridge asked this delegate about. A reserved address missing here shows that
    // the bridge dealt with it itself.
    std::vector<std::string> asked;
    bool webViewShouldStartLoadWithRequest(host::WebView*, const base::URL& url, host::WebViewNavigationType) override {
        asked.push_back(url.absoluteString());
        return true;
    }
    void webViewDidStartLoad(host::WebView*) override { events.push_back("start"); }
    void webViewDidFinishLoad(host::WebView*) override { events.push_back("finish"); }
    void webViewDidFailLoadWithError(host::WebView*, const base::Error&) override { events.push_back("fail"); }
};

// One web view and one bridge per test. The bridge is handed the address of passedOn, which is
// declared first and therefore destroyed last.
class WebViewScriptBridgeTest : public xpromotest::XPromoWebTest {
protected:
    void SetUp() override {
        XPromoWebTest::SetUp();
        // GTEST_SKIP in the base class only returns from that SetUp, so without this check the
        // code would go on to make a web view with no display.
        if (IsSkipped()) return;
        webView = host::WebView::webViewWithFrame({{0, 0}, {480, 320}});
        ASSERT_TRUE(webView);
        bridge = WebViewScriptBridge::bridgeForWebView(
            webView.get(), &passedOn,
            [this](const Value& data, const WebViewScriptBridge::ResponseCallback& respond) {
                unnamed.push_back(data);
                respond("unnamed seen");
            },
            base::Bundle::bundleWithPath(XPROMO_BUNDLE));
        // Has to match the origin of the addresses servePage() returns, port included; otherwise
        // the test pages would count as foreign and get no bridge.
        bridge->setAllowedOrigin(serverOrigin());
    }
    void TearDown() override {
        // The bridge goes before the web view it serves, and both go before the base class takes
        // down the shared set-up. This also runs after a skipped SetUp, when both are still null.
        bridge = nullptr;
        webView = nullptr;
        XPromoWebTest::TearDown();
    }
    // Loads the page and waits until it has finished and the bridge stands (when it should).
    void open(const base::URL& url, bool expectBridge = true) {
        // Counted before the load, so a finish left by an earlier open() can't end the wait: with
        // one already recorded, the wait needs a second. Failures have no such baseline, so a fail
        // recorded earlier ends the wait at once and trips the check after it.
        const size_t finishes = countOf("finish");
        webView->loadRequest(url);
        ASSERT_TRUE(serveUntil([&] { return countOf("finish") > finishes || countOf("fail") > 0; }));
        ASSERT_EQ(countOf("fail"), 0u);
        if (expectBridge) {
            // window.ready is set by recordingPage(), in its listener for the bridge's ready
            // event. Pages built without it must pass expectBridge as false.
            ASSERT_EQ(js("window.ready === true"), "true");
        }
    }
    size_t countOf(const std::string& event) const {
        return size_t(std::count(passedOn.events.begin(), passedOn.events.end(), event));
    }
    std::string js(const std::string& script) { return eval(webView.get(), script); }

    PassedOn passedOn;
    base::Ref<host::WebView> webView;
    base::Ref<WebViewScriptBridge> bridge;
    std::vector<Value> unnamed;
};

TEST_F(WebViewScriptBridgeTest, CarriesMessagesBothWaysWithTheirAnswers) {
    // Page to app: a named handler's answer comes back to the page's callback.
    std::vector<Value> greeted;
    bridge->registerHandler("greet", [&](const Value& data, const WebViewScriptBridge::ResponseCallback& respond) {
        greeted.push_back(data);
        respond("hello " + data["name"].stringValue());
    });
    // App to page before the page is there: it waits for the first finished load.
    Value pageAnswer;
    bool answered = false;
    bridge->callHandler("pageAdds", Value::dictionary({{"a", 2}, {"b", 3}}), [&](const Value& responseData) {
        pageAnswer = responseData;
        answered = true;
    });
    EXPECT_TRUE(bridge->isInStartupPhase());
    // The page registers pageAdds inside the ready listener and ahead of init(), so the handler is
    // there for the message that has been waiting. It adds 2 and 3, hence the 5 expected below.
    open(servePage("/page", recordingPage(
                                "<script>document.addEventListener('WebViewScriptBridgeReady', function () {"
                                "  WebViewScriptBridge.registerHandler('pageAdds', function (d, respond) { respond(d.a + d.b); });"
                                "  WebViewScriptBridge.init(function (d, respond) { window.unnamedOnPage = d; });"
                                "});</script>")));
    EXPECT_FALSE(bridge->isInStartupPhase());
    // The whole list is compared, so an additional report, such as one for the bridge's own
    // signalling, would fail here.
    EXPECT_EQ(passedOn.events, (std::vector<std::string>{"start", "finish"}));
    ASSERT_TRUE(serveUntil([&] { return answered; }));
    EXPECT_EQ(pageAnswer, Value(5));

    js("WebViewScriptBridge.callHandler('greet', {name: 'Ada'}, function (r) { window.greeting = r; })");
    ASSERT_TRUE(waitForScript(webView.get(), "window.greeting", "hello Ada"));
    EXPECT_EQ(greeted, std::vector<Value>{Value::dictionary({{"name", "Ada"}})});

    // Unnamed messages go to the default handlers on both sides.
    js("WebViewScriptBridge.send('no name', function (r) { window.unnamedAnswer = r; })");
    ASSERT_TRUE(waitForScript(webView.get(), "window.unnamedAnswer", "unnamed seen"));
    EXPECT_EQ(unnamed, std::vector<Value>{Value("no name")});
    bridge->send(Value::array({1, "two"}));
    // Read without spinning: on the main thread the message has to be in the page by the time
    // send() returns.
    EXPECT_EQ(js("JSON.stringify(window.unnamedOnPage)"), "[1,\"two\"]");
    // The reserved address never reached the delegate behind the bridge.
    for (const std::string& address : passedOn.asked) EXPECT_EQ(address.find("wvsbscheme"), std::string::npos);
}

TEST_F(WebViewScriptBridgeTest, AMessageForAnUnknownHandlerIsAnsweredWithTheReason) {
    base::LogCapture log;
    open(servePage("/page", recordingPage()));
    js("WebViewScriptBridge.callHandler('nosuch', 1, function (r, error) { window.outcome = [r, error]; })");
    // JSON.stringify writes an undefined array entry as null, so the first entry only says that no
    // answer data came; the reason is in the second.
    ASSERT_TRUE(waitForScript(webView.get(), "JSON.stringify(window.outcome)",
                              "[null,\"No handler for message from JS: nosuch\"]"));
    EXPECT_TRUE(log.contains("WVSBNoHandlerException: No handler for message from JS:"));
    // The bridge still works afterwards.
    bridge->registerHandler("later", [](const Value&, const WebViewScriptBridge::ResponseCallback& respond) { respond(7); });
    js("WebViewScriptBridge.callHandler('later', null, function (r) { window.later = r; })");
    EXPECT_TRUE(waitForScript(webView.get(), "window.later", "7"));
}

TEST_F(WebViewScriptBridgeTest, TextReachesThePageUnchanged) {
    open(servePage("/page", recordingPage("<script>document.addEventListener('WebViewScriptBridgeReady', function () {"
                                          "  WebViewScriptBridge.init(function (d) { window.texts = (window.texts || []).concat([d]); });"
                                          "});</script>")));
    const std::vector<std::string> texts = {"it's", "back\\slash", "two\nlines\r\n", "\"quoted\"", "form\ffeed",
                                            "line\u2028para\u2029end", "\u00e5\u00e4\u00f6 \U0001F382", "</script>"};
    // The page appends to window.texts in order of arrival, so the index below checks the order as
    // well as the text. The samples include characters that would end or break a quoted JavaScript
    // string, and text beyond ASCII.
    for (const std::string& text : texts) bridge->send(text);
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(js("window.texts[" + std::to_string(i) + "]"), texts[i]) << i;
    }
}

// The page signals through a hidden frame in its body: a page that redraws its body still reaches the app.
TEST_F(WebViewScriptBridgeTest, APageThatRedrawsItsBodyStillReachesTheApp) {
    bridge->registerHandler("echo", [](const Value& data, const WebViewScriptBridge::ResponseCallback& respond) {
        respond(data);
    });
    open(servePage("/page", recordingPage("<p>first</p>")));
    // A first round trip before the redraw shows that the path works, so a failure of the second
    // call points to the replaced body.
    js("WebViewScriptBridge.callHandler('echo', 1, function (r) { window.first = r; })");
    ASSERT_TRUE(waitForScript(webView.get(), "window.first", "1"));
    js("document.body.innerHTML = '<p>redrawn</p>'");
    js("WebViewScriptBridge.callHandler('echo', 2, function (r) { window.second = r; })");
    EXPECT_TRUE(waitForScript(webView.get(), "window.second", "2"));
}

// Data JSON cannot carry (a cycle) fails the page's call that sends it, and the messages after it still go.
TEST_F(WebViewScriptBridgeTest, AMessageThatIsNoJSONFailsItsSendAndKeepsTheOthersGoing) {
    bridge->registerHandler("echo", [](const Value& data, const WebViewScriptBridge::ResponseCallback& respond) {
        respond(data);
    });
    open(servePage("/page", recordingPage()));
    // JSON.stringify throws a TypeError on a cycle. The script catches it and notes its type, so
    // the refusal is seen in the same call and not through a callback.
    js("var cycle = {}; cycle.self = cycle;"
       "try { WebViewScriptBridge.callHandler('echo', cycle, function () { window.cycleAnswered = true; }); }"
       "catch (e) { window.refused = e instanceof TypeError; }");
    EXPECT_EQ(js("window.refused"), "true");
    js("WebViewScriptBridge.callHandler('echo', 'after', function (r) { window.after = r; })");
    EXPECT_TRUE(waitForScript(webView.get(), "window.after", "after"));
    // Checked after the later message was answered, which gave a wrongly sent cycle time to be
    // answered too.
    EXPECT_EQ(js("typeof window.cycleAnswered"), "undefined");
}

TEST_F(WebViewScriptBridgeTest, SendingAndAnsweringFromAnotherThreadReachThePageThroughTheMainThread) {
    WebViewScriptBridge::ResponseCallback later;
    bridge->registerHandler("slow", [&](const Value&, const WebViewScriptBridge::ResponseCallback& respond) {
        // The copy keeps the callback usable after the handler has returned; the test waits for it
        // to become non-empty as the sign that the handler ran.
        later = respond;  // answered afterwards, from a worker
    });
    open(servePage("/page", recordingPage("<script>document.addEventListener('WebViewScriptBridgeReady', function () {"
                                          "  WebViewScriptBridge.init(function (d) { window.fromWorker = d; });"
                                          "});</script>")));
    js("WebViewScriptBridge.callHandler('slow', null, function (r) { window.slowAnswer = r; })");
    ASSERT_TRUE(serveUntil([&] { return bool(later); }));

    // Written by the worker and polled by the main thread, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        bridge->send("sent by a worker");
        later("answered by a worker");
        done = true;
    });
    // The main loop is kept running while the worker sends, since that is where its messages are
    // passed to the page. The result is stored and not asserted here: a failing ASSERT would
    // return with the thread still joinable, and destroying it would terminate the program.
    const bool finished = serveUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(js("window.fromWorker"), "sent by a worker");
    EXPECT_TRUE(waitForScript(webView.get(), "window.slowAnswer", "answered by a worker"));
}

TEST(WebViewScriptBridge, TheScriptEscapesEveryCharacterThatWouldEndItsString) {
    // Pairs of raw JSON and the text expected between the single quotes. A line feed, carriage
    // return and form feed, three characters, become the six characters \n\r\f, while a letter
    // such as å stays as it is.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"a":"b"})", R"({\"a\":\"b\"})"},
        {"'", "\\'"},
        {"\\", "\\\\"},
        {"\n\r\f", "\\n\\r\\f"},
        {"\u2028\u2029", "\\u2028\\u2029"},
        {"\u00e5", "\u00e5"},
    };
    for (const auto& [json, escaped] : cases)
        EXPECT_EQ(WebViewScriptBridge::scriptForMessage(json),
                  "WebViewScriptBridge._handleMessageFromObjC('" + escaped + "');")
            << json;
}

TEST_F(WebViewScriptBridgeTest, APageThatBringsItsOwnBridgeKeepsIt) {
    open(servePage("/own", "<html><body><script>window.WebViewScriptBridge = {mine: true};</script></body></html>"),
         false);
    // The expression gives "undefined" only if both halves hold: a lost page object would give an
    // error or "false", and a replaced registerHandler would give "function".
    EXPECT_EQ(js("WebViewScriptBridge.mine === true && typeof WebViewScriptBridge.registerHandler"), "undefined");
}

TEST_F(WebViewScriptBridgeTest, PagesFromAnotherOriginGetNoBridgeAndAreNotAnswered) {
    // The same server is reached under a second host name, which makes a different origin. The web
    // view must accept the certificate for that name too, or the load would fail before the
    // bridge's own check is tested.
    ASSERT_TRUE(host::WebView::allowCertificateForHost(base::testing::TestPKI::shared().localhost().leaf(), "localhost"));
    bool ran = false;
    bridge->registerHandler("secret", [&](const Value&, const WebViewScriptBridge::ResponseCallback& respond) {
        ran = true;
        respond("leaked");
    });
    bridge->send("for the trusted page only");
    servePage("/other", "<html><body>elsewhere</body></html>");
    open(server.url("/other", "localhost"), false);
    EXPECT_EQ(js("typeof WebViewScriptBridge"), "undefined");

    // Capturing starts after the load, so the line waited for below comes from the page's own
    // signal.
    base::LogCapture log;
    // The page makes a bridge of its own and signals as a real one would: nothing is run for it.
    const std::string script = *base::FileManager::readTextFile(std::string(XPROMO_BUNDLE) + "/WebViewScriptBridge.js.txt");
    js(script);
    js("WebViewScriptBridge.callHandler('secret', null, function (r) { window.got = r; })");
    ASSERT_TRUE(serveUntil([&] { return log.contains("is not answered"); }));
    // That something does not happen can only be shown by waiting: this leaves time for a late
    // handler call or answer after the refusal was logged.
    base::testing::spinFor(0.2);
    EXPECT_FALSE(ran);
    EXPECT_EQ(js("typeof window.got"), "undefined");
    EXPECT_EQ(js("JSON.parse(WebViewScriptBridge._fetchQueue()).length"), "1");  // still queued there
}

TEST_F(WebViewScriptBridgeTest, AnUnknownBridgeCommandIsLoggedAndRefused) {
    open(servePage("/page", recordingPage()));
    base::LogCapture log;
    js("var f = document.createElement('iframe'); f.src = 'wvsbscheme://__OTHER__/x'; document.body.appendChild(f);");
    ASSERT_TRUE(serveUntil([&] { return log.contains("Received unknown WebViewScriptBridge command wvsbscheme:///x"); }));
    EXPECT_EQ(std::count(passedOn.asked.begin(), passedOn.asked.end(), "wvsbscheme://__OTHER__/x"), 0);
}

TEST_F(WebViewScriptBridgeTest, LoadCountsNeverGoBelowZero) {
    // A failure with no start before it: a plain decrement would take the count from 0 to -1.
    bridge->webViewDidFailLoadWithError(webView.get(), base::Error());
    EXPECT_EQ(bridge->numRequestsLoading(), 0);
    // open() treats a recorded fail as a failed load, so the one provoked above has to be cleared
    // first.
    passedOn.events.clear();
    open(servePage("/page", recordingPage()));  // still injected
    EXPECT_EQ(bridge->numRequestsLoading(), 0);
}

}  // namespace
