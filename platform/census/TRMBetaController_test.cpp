/*
 * Tests the token reader on font bytes built by hand, and the controller against a test HTTP
 * server with a fake delegate in the host's place. The fixture supplies the application's facts,
 * the server's address as endpoint and a token, so that a test needs just a route and a trigger.
 * Work runs on other queues, so the tests wait for a recorded alert, a counted request or the
 * release of the controller, and not for a fixed time.
 */
#include "platform/census/TRMBetaController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/fs/FileManager.h"
#include "base/net/testing/TestHTTPServer.h"
#include "platform/LOMSettingsOnboardingManager.h"
#include "platform/census/TRMBetaToken.h"
#include "platform/census/TRMLoomFacts.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace {

// Writes the length as given, without comparing it to the token, so that a test can make the two
// disagree.
base::Data table(uint32_t version, uint32_t length, const std::string& token) {
    base::Data t = {uint8_t(version >> 24), uint8_t(version >> 16), uint8_t(version >> 8), uint8_t(version),
                    uint8_t(length >> 24),  uint8_t(length >> 16),  uint8_t(length >> 8),  uint8_t(length)};
    t.insert(t.end(), token.begin(), token.end());
    return t;
}

// A minimal sfnt file holding one table.
base::Data font(const std::string& tag, const base::Data& content) {
    base::Data f = {0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0};
    f.insert(f.end(), tag.begin(), tag.end());
    // 28 is the 12-byte header plus one 16-byte record, so the content starts right behind the
    // directory. The record holds the tag, a checksum of 0, the offset and the length; the reader
    // does not look at the checksum.
    const uint32_t offset = 28, length = static_cast<uint32_t>(content.size());
    for (uint32_t v : {0u, offset, length})
        for (int s = 24; s >= 0; s -= 8) f.push_back(uint8_t(v >> s));
    f.insert(f.end(), content.begin(), content.end());
    return f;
}

// The refused tables break one rule each: a version other than 1, a length of 6 that needs 8 + 6 =
// 14 bytes where 13 are present, and three bytes where the two leading fields take eight. The
// formatter is then tried with a good kind, an unknown kind and no value.
TEST(TRMBetaToken, TableLayout) {
    EXPECT_EQ(TRMBetaTokenFromTable(table(1, 5, "ABCDE")), "ABCDE");
    EXPECT_FALSE(TRMBetaTokenFromTable(table(2, 5, "ABCDE")));
    EXPECT_FALSE(TRMBetaTokenFromTable(table(1, 6, "ABCDE")));  // length runs past the table
    EXPECT_FALSE(TRMBetaTokenFromTable(base::Data{0, 0, 0}));
    EXPECT_EQ(TRMFormatBetaToken(2, "T"), "2:T");
    EXPECT_FALSE(TRMFormatBetaToken(3, "T"));
    EXPECT_FALSE(TRMFormatBetaToken(1, std::nullopt));
}

// The steps share one bundle and replace its font in between, which works because
// TRMReadBetaToken() opens the file anew on each call. The token is the same in both fonts, so the
// table tag alone makes the difference.
TEST(TRMBetaToken, ReadFromTheBundledFont) {
    platformtest::PlatformTestEnvironment environment;
    EXPECT_FALSE(TRMReadBetaToken());  // no font
    base::FileManager::writeAtomically(environment.bundlePath() / "Tremor.ttf", font("head", table(1, 3, "XYZ")));
    EXPECT_FALSE(TRMReadBetaToken());  // no 'CRSH' table
    base::FileManager::writeAtomically(environment.bundlePath() / "Tremor.ttf", font("CRSH", table(1, 3, "XYZ")));
    EXPECT_EQ(TRMReadBetaToken(), "2:XYZ");
}

// Plays the host: hands out settable answers and records what the controller asks it to show or
// open. The mutex lets a test poll alertCount() while an alert is being recorded from another
// thread.
class FakeBetaDelegate : public TRMBetaControllerDelegate {
public:
    std::optional<std::string> betaEndpointForBetaController() override { return endpoint; }
    std::optional<double> betaSuspendDurationForBetaController() override { return suspend; }
    std::optional<std::string> APIKeyForBetaController() override { return "API-KEY"; }
    void presentBetaAlert(const std::string& title, const std::string& message, const std::string&,
                          const std::string&, std::function<void(int)> answer) override {
        std::lock_guard lock(mutex);
        alerts.push_back(title + "|" + message);
        // Kept and not called, so the test plays the user's tap itself with answer(0) or
        // answer(1).
        this->answer = std::move(answer);
    }
    void openURL(const base::URL& url, std::function<void(bool)> done) override {
        std::lock_guard lock(mutex);
        opened.push_back(url.absoluteString());
        // Reports success before returning, so once answer(1) returns the opened list is complete
        // and needs no wait.
        done(true);
    }
    size_t alertCount() {
        std::lock_guard lock(mutex);
        return alerts.size();
    }

    // Empty unless set: without an endpoint no request is made, without a duration no pause
    // follows an answer. The fixture fills the endpoint alone.
    std::optional<std::string> endpoint;
    std::optional<double> suspend;
    std::mutex mutex;
    std::vector<std::string> alerts, opened;
    std::function<void(int)> answer;
};

// The bundle values come back in the expectations: build 41, version 1.4, name Party.
// TremorSignedForDistribution is what lets checks run at all, as the last test shows. The endpoint
// is set in the constructor's body, when the server member already exists and can give its
// address.
class TRMBetaControllerTest : public ::testing::Test {
protected:
    TRMBetaControllerTest()
        : environment(base::Value::dictionary({{"CFBundleIdentifier", "com.darir.party"},
                                               {"CFBundleVersion", "41"},
                                               {"CFBundleShortVersionString", "1.4"},
                                               {"CFBundleName", "Party"},
                                               {"TremorSignedForDistribution", true}})) {
        delegate.endpoint = server.url("").absoluteString();
    }
    void answerWith(int status, const std::string& body) {
        server.route("/spi/v2/platforms/ios/apps/com.darir.party/beta_update_check",
                     base::testing::TestRoute{.status = status, .body = body, .contentType = "application/json"});
    }
    // The token goes in directly, so no font is needed in the bundle. It has to be set before
    // start(), which returns false without one.
    base::Ref<TRMBetaController> makeStarted() {
        auto controller = base::make<TRMBetaController>(&delegate);
        controller->setBetaToken("2:TESTER");
        EXPECT_TRUE(controller->start());
        return controller;
    }
    static constexpr const char* kPath = "/spi/v2/platforms/ios/apps/com.darir.party/beta_update_check";

    platformtest::PlatformTestEnvironment environment;
    base::testing::TestHTTPServer server;
    FakeBetaDelegate delegate;
};

// No token is set here, so start() falls back to the font, and this bundle has none.
TEST_F(TRMBetaControllerTest, NoTokenNoStart) {
    auto controller = base::make<TRMBetaController>(&delegate);
    EXPECT_FALSE(controller->start());
}

TEST_F(TRMBetaControllerTest, ANewerBuildIsOfferedAndInstallOpensIt) {
    answerWith(200, R"j({"url":"https://beta.example/install/42","version_string":"1.5 (42)"})j");
    auto controller = makeStarted();
    // Settings arriving with a foreground return ask once.
    base::NotificationCenter::defaultCenter()->postNotificationName(LOMSettingsAvailableNotification, nullptr);
    base::NotificationCenter::defaultCenter()->postNotificationName("UIApplicationWillEnterForegroundNotification", nullptr);
    ASSERT_TRUE(platformtest::waitFor([&] { return delegate.alertCount() == 1; }));
    // Both notifications queue a check; the second finds _retrying set by the first and returns,
    // hence a single request.
    EXPECT_EQ(server.requestCount(kPath), 1u);

    const auto request = server.requests().back();
    EXPECT_EQ(request.method, "GET");
    const auto query = request.queryItems();
    EXPECT_EQ(query.at("build_version"), "41");
    EXPECT_EQ(query.at("display_version"), "1.4");
    EXPECT_EQ(query.at("source"), "3");
    // Looking values up by name says nothing about their order, so the raw target is compared too:
    // the query keeps the order in which betaUpdateURL() appends.
    EXPECT_NE(request.target.find("?build_version=41&display_version=1.4&"), std::string::npos);
    EXPECT_EQ(request.headers.value("X-Tremor-Beta-Token"), "2:TESTER");
    EXPECT_EQ(request.headers.value("X-Tremor-API-Key"), "API-KEY");
    EXPECT_EQ(request.headers.value("User-Agent"), "Tremor iOS SDK/3.6.0");
    EXPECT_EQ(request.headers.value("X-Tremor-API-Client-Build-Version"), "99");

    // The fake joins title and message with a bar. The name has replaced the placeholder in the
    // default text, and the version follows on a line of its own.
    EXPECT_EQ(delegate.alerts[0], "New Build Available|A new version of Party is available for testing.\n1.5 (42)");
    delegate.answer(1);
    EXPECT_EQ(delegate.opened, std::vector<std::string>{"https://beta.example/install/42"});
}

TEST_F(TRMBetaControllerTest, CancelOpensNothingAndAMissingVersionShowsTheMessageAlone) {
    answerWith(200, R"({"url":"https://beta.example/install/42"})");
    auto controller = makeStarted();
    controller->checkForUpdate();
    ASSERT_TRUE(platformtest::waitFor([&] { return delegate.alertCount() == 1; }));
    EXPECT_EQ(delegate.alerts[0], "New Build Available|A new version of Party is available for testing.");
    // Index 0 returns before openURL() is reached, all within this call, so the list can be
    // checked at once.
    delegate.answer(0);
    EXPECT_TRUE(delegate.opened.empty());
}

// The bodies fail at different steps: the first is valid JSON but has no url, the second already
// stops the parser. Both reach didGetUpdate() with a null update.
TEST_F(TRMBetaControllerTest, NoUpdateOrABadAnswerShowsNothing) {
    for (const char* body : {R"({"version_string":"1.3"})", "not json"}) {
        SCOPED_TRACE(body);
        // Requests would add up over the loop; cleared, the expected count of 1 holds for each
        // body.
        server.clearRequests();
        answerWith(200, body);
        auto controller = makeStarted();
        controller->checkForUpdate();
        // The answer's handling (which asks the delegate) and an alert it would show hold the controller:
        // once let go of, it has handled the answer, while the delegate it borrows is still here.
        const base::Weak<TRMBetaController> weak(controller);
        controller = nullptr;
        ASSERT_TRUE(platformtest::waitFor([&] { return weak.expired(); })) << "the answer was never handled";
        EXPECT_EQ(server.requestCount(kPath), 1u);
        EXPECT_EQ(delegate.alertCount(), 0u);
    }
}

TEST_F(TRMBetaControllerTest, AnAnswerSuspendsChecksForTheServerGivenTime) {
    // An hour is far longer than the test takes, so the pause can't end before the requests are
    // counted.
    delegate.suspend = 3600;
    answerWith(200, R"({"url":"https://beta.example/install/42","version_string":"2"})");
    auto controller = makeStarted();
    controller->checkForUpdate();
    ASSERT_TRUE(platformtest::waitFor([&] { return delegate.alertCount() == 1; }));
    // The flag is set before the completion that leads to the alert, so a recorded alert means the
    // pause has begun.
    EXPECT_TRUE(controller->checksSuspended());
    base::NotificationCenter::defaultCenter()->postNotificationName("UIApplicationWillEnterForegroundNotification", nullptr);
    base::NotificationCenter::defaultCenter()->postNotificationName(LOMSettingsAvailableNotification, nullptr);
    // Let go of once the checks the notifications queued have run: one that went out holds it until answered.
    const base::Weak<TRMBetaController> weak(controller);
    controller = nullptr;
    ASSERT_TRUE(platformtest::waitFor([&] { return weak.expired(); })) << "the queued checks never ran";
    EXPECT_EQ(server.requestCount(kPath), 1u);
}

TEST_F(TRMBetaControllerTest, AFailedCheckDoesNotStopLaterChecks) {
    answerWith(404, "{}");
    auto controller = makeStarted();
    controller->checkForUpdate();
    // The first request must have reached the 404 route before that route is replaced, or the
    // failure would not be tested.
    ASSERT_TRUE(server.waitForRequests(1));
    answerWith(200, R"({"url":"https://beta.example/install/42","version_string":"2"})");
    ASSERT_TRUE(platformtest::waitFor([&] {
        // A check made while the first request still counts as out is dropped, so each poll asks
        // again until a second request is seen. Stopping at two keeps a further alert from pushing
        // the count past the 1 waited for.
        if (server.requestCount(kPath) < 2) controller->checkForUpdate();
        return delegate.alertCount() == 1;
    }));
}

// The bundle identifier is one path segment of the check's address: a character that means something in an
// address goes escaped, so the check still asks for its own application.
TEST_F(TRMBetaControllerTest, TheBundleIdentifierIsOneEscapedSegmentOfTheAddress) {
    // The first identifier passes unchanged; the others hold characters with a meaning in an
    // address. A percent sign is escaped itself, so %41 becomes %2541 and is not taken for an
    // escaped letter.
    const struct {
        const char* identifier;
        const char* segment;
    } cases[] = {
        {"com.darir.party", "com.darir.party"},
        {"com.darir?x=1#top", "com.darir%3Fx%3D1%23top"},
        {"com darir%41", "com%20darir%2541"},
    };
    // Needs neither a token nor start(), since betaUpdateURL() depends on the endpoint and the
    // application's facts. One controller serves all cases, which also shows that the identifier
    // is read on each call.
    auto controller = base::make<TRMBetaController>(&delegate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        environment.setInfo(base::Value::dictionary({{"CFBundleIdentifier", c.identifier}, {"CFBundleVersion", "41"}}));
        const std::optional<base::URL> url = controller->betaUpdateURL();
        ASSERT_TRUE(url);
        EXPECT_TRUE(url->percentEncodedPath().ends_with(std::string("/spi/v2/platforms/ios/apps/") + c.segment +
                                                        "/beta_update_check"))
            << url->absoluteString();
    }
}

TEST_F(TRMBetaControllerTest, OnlyDistributionBuildsOutsideAnAppExtensionCheck) {
    const base::Value extension = base::Value::dictionary({{"NSExtensionPointIdentifier", "com.darir.share-services"}});
    const struct {
        const char* name;
        bool distribution;
        base::Value extension;
        bool supported;
    } cases[] = {
        {"development build", false, {}, false},
        {"distribution build", true, {}, true},
        {"distribution build in an app extension", true, extension, false},
        {"mal-formed extension entry counts as none", true, base::Value("share"), true},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so a key set for one does not carry over to the next.
        base::Value info = base::Value::dictionary({{"CFBundleIdentifier", "com.darir.party"}});
        if (c.distribution) info.set("TremorSignedForDistribution", true);
        // A null entry means that the key is left out, as in an ordinary application, and not that
        // it is present with a null value.
        if (!c.extension.isNull()) info.set("NSExtension", c.extension);
        environment.setInfo(info);
        EXPECT_EQ(TRMBetaController::isBetaSupported(), c.supported) << c.name;
    }
}

}  // namespace
