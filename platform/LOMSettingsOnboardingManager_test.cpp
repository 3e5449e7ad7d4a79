/*
 * Runs the settings download and onboarding against a local HTTP server, then checks the requests,
 * the stored file and the order of events. The fixture points both endpoint variables at that
 * server, and the notification observer and most route handlers write to one journal. A networked
 * test starts a manager, waits until the journal or the log shows the expected end, and only then
 * compares, because the work finishes on other threads. The multipart body, configuration lookup,
 * folder name and corrupt file are checked by direct calls without a request.
 */
#include "platform/LOMSettingsOnboardingManager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <mutex>

#include "base/core/NotificationCenter.h"
#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/net/testing/Spin.h"
#include "base/net/testing/TestHTTPServer.h"
#include "base/text/Log.h"
#include "platform/Loom.h"
#include "platform/testing/PlatformTestEnvironment.h"

using base::Value;
using base::testing::CapturedRequest;
using base::testing::TestHTTPServer;
using base::testing::TestRoute;

namespace {

// This path and kUpdatePath contain the CFBundleIdentifier that info() reports, so they must
// change together with it or the requests will find no route.
const char* kSettingsPath = "/spi/v2/platforms/ios/apps/com.example.party/settings";
const char* kCreatePath = "/spi/v1/platforms/ios/apps";
const char* kUpdatePath = "/spi/v1/platforms/ios/apps/com.example.party";

// The Info.plist each test starts with. Its values come back in the checks, "45" as build_version
// and "2.0" as display_version; tests that need another one pass a changed copy to env.setInfo().
Value info(bool reportIdentifiers = true) {
    return Value::dictionary({
        {"CFBundleIdentifier", "com.example.party"},
        {"CFBundleVersion", "45"},
        {"CFBundleShortVersionString", "2.0"},
        {"CFBundleName", "Party"},
        {"Loom", Value::dictionary({{"APIKey", "KEY-1"}, {"ReportIdentifiers", reportIdentifiers}})},
    });
}

// An ordered record of what the servers saw and what was posted, across threads.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // Hands out a copy, so a caller compares a fixed list while other threads may still be adding.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return events;
    }
    // Waits for at least count events, not exactly count, because several can arrive between two
    // polls. An event that comes later still is not in a snapshot taken right after.
    bool waitFor(size_t count) {
        return base::testing::spinUntil([&] { return snapshot().size() >= count; });
    }
};

class SettingsTest : public ::testing::Test {
protected:
    SettingsTest() : env(info()) {
        observer = base::NotificationCenter::defaultCenter()->addObserverForName(
            LOMSettingsAvailableNotification, nullptr, nullptr, [this](base::Notification*) { journal.add("notify"); });
        pointAt(server);
    }
    // The observer's block captures this fixture, so it has to go before the members do. The
    // variables belong to the whole process and would outrank the Info.plist in the next test.
    ~SettingsTest() override {
        base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
        unsetenv("SettingsEndpoint");
        unsetenv("ConfigureEndpoint");
    }
    // Drops a trailing slash because the request paths already begin with one. setenv overwrites
    // here, so a second call moves later requests to another server.
    void pointAt(const TestHTTPServer& s) {
        std::string base = s.url("").absoluteString();
        if (!base.empty() && base.back() == '/') base.pop_back();
        setenv("SettingsEndpoint", base.c_str(), 1);
        setenv("ConfigureEndpoint", base.c_str(), 1);
    }
    // Serves these settings, one per request (the last one repeats), and journals every request.
    void serve(std::vector<std::string> bodies) {
        // The handler runs long after serve() has returned, so it shares ownership of the bodies
        // and of the counter.
        auto shared = std::make_shared<std::vector<std::string>>(std::move(bodies));
        auto count = std::make_shared<size_t>(0);
        server.route("GET", kSettingsPath, TestRoute{.handler = [this, shared, count](const CapturedRequest&, TestRoute& r) {
            // With two bodies, requests 0, 1 and 2 get entries 0, 1 and 1. The list needs at least
            // one body, since size() - 1 wraps on an empty one.
            r.body = (*shared)[std::min(*count, shared->size() - 1)];
            ++*count;
            r.contentType = "application/json";
            // Recorded before the reply leaves the handler, so whatever the reply sets off comes
            // later in the journal.
            journal.add("GET settings");
        }});
    }
    // The empty list turns pinning off; leaving the argument out would demand the platform's
    // pinned roots. The fixed install ID is what the X-Tremor-Installation-ID check expects.
    base::Ref<LOMSettingsOnboardingManager> manager() {
        auto model = LOMApplicationIdentiferModel::modelWithInstallID("INSTALL-1");
        return base::make<LOMSettingsOnboardingManager>(model, std::vector<base::Certificate>{});
    }

    // Declared first, so the Info.plist is in place before the other members are built, and it is
    // torn down last.
    platformtest::PlatformTestEnvironment env;
    TestHTTPServer server;
    Journal journal;
    base::Ref<base::NotificationObserver> observer;
};

}  // namespace

TEST_F(SettingsTest, SettingsAreDownloadedStoredAndUsedOfflineLater) {
    const std::string body = R"({"app":{"status":"activated"},"features":{"collect_reports":true}})";
    serve({body});
    // The manager here is not the shared instance's own, yet it reads the token through the shared
    // Loom, so the token must be set there before the request.
    Loom::sharedSDK()->setAdvertisingToken("AD-1");
    auto first = manager();
    first->beginSettingsAndOnboardingOperationsWithAPIKey("KEY-1", {{"io.tremor.kit", "3.1"}});
    // The notification follows the save, so once both events are in, the file can be read without
    // another wait.
    ASSERT_TRUE(journal.waitFor(2));
    EXPECT_EQ((std::vector<std::string>{"GET settings", "notify"}), journal.snapshot());

    auto path = LOMSettingsOnboardingManager::settingsPath();
    EXPECT_EQ(base::homeDirectory() / "Library" / "Caches" / "io.loom.sdk.ios.data" / "com.example.party" / "settings.json",
              path);
    EXPECT_EQ(body, base::FileManager::readTextFile(path));
    EXPECT_EQ(Value(true), first->settingsModel()->settingsDictionary()["features"]["collect_reports"]);

    CapturedRequest request = server.requests().at(0);
    auto query = request.queryItems();
    EXPECT_EQ("45", query["build_version"]);
    EXPECT_EQ("2.0", query["display_version"]);
    EXPECT_EQ(40u, query["instance"].size());
    EXPECT_EQ("1", query["source"]);
    EXPECT_EQ(0u, query.count("icon_hash"));  // the test bundle has no icon
    EXPECT_EQ("application/json", request.headers.value("Accept"));
    EXPECT_EQ("INSTALL-1", request.headers.value("X-Tremor-Installation-ID"));
    EXPECT_EQ("KEY-1", request.headers.value("X-Tremor-API-Key"));
    EXPECT_EQ("1.6.4", request.headers.value("X-Tremor-API-Client-Version"));
    EXPECT_EQ("io.loom.sdk.ios/1.6.4 (45)", request.headers.value("User-Agent"));
    EXPECT_EQ("utf-8", request.headers.value("Accept-Charset"));
    EXPECT_EQ("AD-1", request.headers.value("X-Tremor-Advertising-Token"));
    EXPECT_TRUE(request.headers.value("X-Tremor-OS-Display-Version"));

    // Next launch, offline: the download fails, nothing is posted and the stored settings still serve.
    {
        // This server lives only to the end of the block. The endpoint variables then name a port
        // nobody serves, which makes the next download fail.
        TestHTTPServer closed;
        pointAt(closed);
    }
    // Capturing starts before the download does, or the failure line could be logged unseen and
    // the wait would run out.
    base::LogCapture logs;
    auto offline = manager();
    offline->beginSettingsAndOnboardingOperationsWithAPIKey("KEY-1", {});
    ASSERT_TRUE(base::testing::spinUntil([&] { return logs.contains("[Loom] failed to download settings"); }));
    // These are still the two events of the first launch: the offline one added neither a request
    // nor a notification.
    EXPECT_EQ(2u, journal.snapshot().size());
    EXPECT_EQ(body, base::FileManager::readTextFile(path));
    EXPECT_EQ(Value("activated"), offline->settingsModel()->appStatus());
}

TEST_F(SettingsTest, NewApplicationIsCreatedThenSettingsAreFetchedAgainBeforeNotifying) {
    // The status "new" in the first reply leads to the POST, and its 201 leads to a second GET,
    // which receives "activated" and ends in the notification.
    serve({R"({"app":{"status":"new"}})", R"({"app":{"status":"activated"}})"});
    server.route("POST", kCreatePath, TestRoute{.status = 201, .handler = [this](const CapturedRequest&, TestRoute&) {
                     journal.add("POST create");
                 }});
    auto m = manager();
    m->beginSettingsAndOnboardingOperationsWithAPIKey("KEY-1", {{"io.tremor.kit", "3.1"}});
    ASSERT_TRUE(journal.waitFor(4));
    EXPECT_EQ((std::vector<std::string>{"GET settings", "POST create", "GET settings", "notify"}), journal.snapshot());
    EXPECT_TRUE(m->hasAttemptedAppConfigure());

    // Stays empty when no POST was made, and the header checks below then fail.
    CapturedRequest create;
    for (const auto& r : server.requests())
        if (r.method == "POST") create = r;
    auto type = create.headers.value("Content-Type");
    ASSERT_TRUE(type);
    // Position 0 means the header starts with this text; the boundary after it is left open.
    EXPECT_EQ(0u, type->find("multipart/form-data; boundary="));
    EXPECT_TRUE(create.headers.value("Content-Length"));
    EXPECT_EQ("KEY-1", create.headers.value("X-Tremor-API-Key"));
}

// The test server keeps no multipart body, so the fields are read where they are written.
TEST_F(SettingsTest, OnboardingBodyCarriesTheApplicationFieldsInOrder) {
    auto model = LOMApplicationIdentiferModel::modelWithInstallID("INSTALL-1");
    // The operation is only asked for its fields and never started, so null arguments and an
    // endpoint nobody contacts are enough.
    auto operation = LOMOnboardingOperation::operationWithDelegate(nullptr, true, "KEY-1", {{"io.tremor.kit", "3.1"}},
                                                                   model, "https://unused.example", nullptr);
    ASSERT_TRUE(operation);
    auto stream = LOMOutputStream::outputStreamToMemory();
    // A fixed boundary "B" lets the expected bytes be written out in full.
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(stream, "B");
    encoder->encode([&] { operation->encodeFields(encoder.get()); });
    base::Data bytes = stream->dataWrittenToMemory();
    std::string body(bytes.begin(), bytes.end());
    auto field = [](const std::string& name, const std::string& value) {
        return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\nContent-Type: text/plain\r\n\r\n" + value + "\r\n";
    };
    // The expected text lists one slice, so it matches only while the model's map holds exactly
    // one architecture.
    const auto& [architecture, uuid] = *model->architectureUUIDMap().begin();
    std::string expected = "MIME-Version: 1.0\r\n" + field("app[identifier]", "com.example.party") +
                           field("app[instance_identifier]", model->instanceIdentifier()) + field("app[name]", "Party") +
                           field("app[build_version]", "45") + field("app[display_version]", "2.0") +
                           field("app[source]", "1") + field("app[minimum_sdk_version]", "0.0.0") +
                           field("app[built_sdk_version]", "0.0.0") + field("app[build][libraries][io.tremor.kit]", "3.1") +
                           field("app[slices][][arch]", architecture) + field("app[slices][][uuid]", uuid) + "--B--\r\n";
    EXPECT_EQ(expected, body);

    // An empty key or a null model yields no operation at all, rather than one that fails once
    // started.
    EXPECT_FALSE(LOMOnboardingOperation::operationWithDelegate(nullptr, true, "", {}, model, "https://x", nullptr));
    EXPECT_FALSE(LOMOnboardingOperation::operationWithDelegate(nullptr, true, "KEY", {}, nullptr, "https://x", nullptr));
}

TEST_F(SettingsTest, FailedCreatePostsNothing) {
    serve({R"({"app":{"status":"new"}})"});
    server.route("POST", kCreatePath, TestRoute{.status = 422});
    base::LogCapture logs;
    // The returned Ref is dropped at the end of this statement, so the test also relies on the
    // work going on after the caller lets go.
    manager()->beginSettingsAndOnboardingOperationsWithAPIKey("KEY-1", {});
    ASSERT_TRUE(base::testing::spinUntil(
        [&] { return logs.contains("[Loom] unable to complete application configure: "); }));
    // The POST has no handler to journal it and is counted below instead. What matters here is
    // that neither a second GET nor "notify" appears.
    EXPECT_EQ((std::vector<std::string>{"GET settings"}), journal.snapshot());
    EXPECT_EQ(1u, server.requestCount(kCreatePath));  // a client error is not retried
}

TEST_F(SettingsTest, UpdateIsSentAfterTheNotificationAndWithoutTheAdvertisingTokenWhenReportingIsOff) {
    // Must come before the manager starts, since the flag decides whether the request carries the
    // token that is set below.
    env.setInfo(info(false));
    serve({R"({"app":{"status":"activated","update_required":true}})"});
    server.route("PUT", kUpdatePath, TestRoute{.handler = [this](const CapturedRequest&, TestRoute&) { journal.add("PUT update"); }});
    Loom::sharedSDK()->setAdvertisingToken("AD-1");
    manager()->beginSettingsAndOnboardingOperationsWithAPIKey("KEY-1", {});
    ASSERT_TRUE(journal.waitFor(3));
    EXPECT_EQ((std::vector<std::string>{"GET settings", "notify", "PUT update"}), journal.snapshot());
    EXPECT_FALSE(server.requests().at(0).headers.value("X-Tremor-Advertising-Token"));
}

TEST_F(SettingsTest, CorruptSettingsFileIsDeletedAndReadsAsNone) {
    auto path = LOMSettingsOnboardingManager::settingsPath();
    // No download has run in this test, so the folder has to be made by hand.
    std::filesystem::create_directories(path.parent_path());
    base::FileManager::writeAtomically(path, std::string_view("{not json"));
    base::LogCapture logs;
    LOMSettings settings(path);
    // The file has been read by the end of this call at the latest, so the log and the deletion
    // are checked after it.
    EXPECT_TRUE(settings.settingsDictionary().isNull());
    EXPECT_TRUE(logs.contains("[Loom] Could not load settings with error: "));
    EXPECT_FALSE(base::FileManager::fileExists(path));
    // Without settings both questions answer no, so a lost file alone does not start onboarding.
    EXPECT_FALSE(settings.appNeedsOnboarding());
    EXPECT_FALSE(settings.appUpdateRequired());
}

TEST_F(SettingsTest, ConfigurationComesFromTheEnvironmentThenInfoPlistThenDefaults) {
    // The fixture has set this variable, which would hide the two lower sources. The test then
    // adds one source at a time, and the Info.plist entry is still present when the environment
    // wins.
    unsetenv("SettingsEndpoint");
    EXPECT_EQ("https://settings.loom.io", LOMSettingsOnboardingManager::valueForConfigurationKey("SettingsEndpoint"));
    Value withTremor = info();
    withTremor.set("Tremor", Value::dictionary({{"SettingsEndpoint", "https://plist.example"}}));
    env.setInfo(withTremor);
    EXPECT_EQ("https://plist.example", LOMSettingsOnboardingManager::valueForConfigurationKey("SettingsEndpoint"));
    setenv("SettingsEndpoint", "https://env.example", 1);
    EXPECT_EQ("https://env.example", LOMSettingsOnboardingManager::valueForConfigurationKey("SettingsEndpoint"));
}

TEST_F(SettingsTest, BundleIdentifierCannotMoveTheSettingsOutOfTheirFolder) {
    Value odd = info();
    odd.set("CFBundleIdentifier", "..");
    env.setInfo(odd);
    // Taken as a folder name, ".." would mean the parent folder, so the whole name is replaced.
    EXPECT_EQ("_", LOMSettingsOnboardingManager::settingsDirectoryPath().filename());
    odd.set("CFBundleIdentifier", "../../elsewhere");
    env.setInfo(odd);
    // Each slash becomes "_", so "../../elsewhere" ends up as one harmless path component instead
    // of three.
    EXPECT_EQ(base::cachesDirectory() / "io.loom.sdk.ios.data" / ".._.._elsewhere",
              LOMSettingsOnboardingManager::settingsDirectoryPath());
}

TEST_F(SettingsTest, ReplyThatIsNotASettingsObjectFailsAndKeepsTheStoredSettings) {
    const std::string good = R"({"app":{"status":"activated"}})";
    auto path = LOMSettingsOnboardingManager::settingsPath();
    // The last one is past the largest reply the platform takes (a valid object padded with spaces).
    const std::string huge = good + std::string(LOMNetworkClient::maximumReplyBytes, ' ');
    // Cut-off JSON, an array, a bare string, an empty body and an oversized object must all fail
    // in the same way.
    for (std::string reply : {std::string("{\"app\":"), std::string("[1,2]"), std::string("\"text\""), std::string(), huge}) {
        // Shortened so that a failure does not print the whole oversized reply.
        SCOPED_TRACE(reply.substr(0, 40));
        std::filesystem::create_directories(path.parent_path());
        // Written anew in each round, so each reply meets the same stored file.
        ASSERT_TRUE(base::FileManager::writeAtomically(path, std::string_view(good)));
        serve({reply});
        // A new capture for each round; a shared one would still hold the previous failure and end
        // the wait too early.
        base::LogCapture logs;
        auto m = manager();
        m->beginSettingsAndOnboardingOperationsWithAPIKey("KEY-1", {});
        ASSERT_TRUE(base::testing::spinUntil([&] { return logs.contains("[Loom] failed to download settings"); }));
        EXPECT_EQ(good, base::FileManager::readTextFile(path));
        EXPECT_EQ(Value("activated"), m->settingsModel()->appStatus());
        // Earlier rounds have left their events in the journal, so only the last one is compared.
        EXPECT_EQ("GET settings", journal.snapshot().back());  // nothing was posted after it
    }
}
