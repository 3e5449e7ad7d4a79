/*
 * Checks the kit from its static calls down to the log file on disk. The fixture replaces the
 * process-wide facts and controller, so TearDown must put both back before the next test. Settings
 * and low-priority events are handled on queues, hence the helpers that drain a queue or poll the
 * file before a test looks at results.
 */
#include "platform/census/Census.h"

#include <gtest/gtest.h>

#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "platform/TRMUserDefaults.h"
#include "platform/census/TRMAnalyticsController.h"
#include "platform/census/TRMLoomFacts.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class CensusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gives each test a known execution identifier without starting the platform.
        TRMSetLoomFactsProvider([] {
            TRMLoomFacts facts;
            facts.executionIdentifier = "SESSION";
            return facts;
        });
    }
    void TearDown() override {
        // The shared instance outlives the test, so the controller is taken out of it first. The
        // maintenance queue is then drained, so that blocks already queued finish while the
        // temporary directory and the facts provider still exist.
        Census::sharedInstance()->setAnalyticsController(nullptr);
        if (controller) controller->sessionMaintenanceQueue()->sync([] {});
        TRMSetLoomFactsProvider(nullptr);
    }
    // Goes round startWithBetaToken, whose once flag would allow a single controller for the whole
    // test process. The temporary store keeps the standard defaults untouched.
    void install(const base::Value& analytics) {
        controller = TRMAnalyticsController::controllerWithSessionIdentifier("SESSION", dir / "analytics", std::nullopt,
                                                                             store.get());
        ASSERT_TRUE(controller);
        controller->setSettings(base::Value::dictionary(
            {{"features", base::Value::dictionary({{"collect_analytics", true}})}, {"analytics", analytics}}));
        // setSettings only queues its work; this empty block returns once the settings ahead of it
        // have been applied.
        controller->sessionMaintenanceQueue()->sync([] {});
        Census::sharedInstance()->setAnalyticsController(controller);
    }
    // Level-end events are written asynchronously to the priority 2 file, so the file is read
    // again until the event shows up. After a timeout the last text read is returned, and the
    // caller's expectations fail on it.
    std::string lowPriorityLog() {
        const fs::path file = controller->currentSessionFragmentDirectoryURL() / "2.log";
        std::string text;
        platformtest::waitFor([&] {
            text = base::FileManager::readTextFile(file).value_or("");
            return text.find("predefined") != std::string::npos;
        });
        return text;
    }

    platformtest::PlatformTestEnvironment environment;
    base::testing::TemporaryDirectory dir;
    base::Ref<TRMUserDefaults> store = base::make<TRMUserDefaults>(dir / "store");
    // Declared after dir and store, so it is released before them.
    base::Ref<TRMAnalyticsController> controller;
};

TEST(CensusStore, StaysOneFolderInsideTheKitData) {
    platformtest::PlatformTestEnvironment environment(base::Value::dictionary({{"CFBundleIdentifier", ".."}}));
    EXPECT_EQ(Census::analyticsRootDirectory(), base::cachesDirectory() / "com.tremor.data" / "_" / "analytics");
}

TEST_F(CensusTest, CallsBeforeStartAreDroppedQuietly) {
    base::LogCapture capture;
    Census::logCustomEventWithName("cake");
    Census::logSearchWithQuery("candles");
    Census::logPreviousSessionCrashedOnDate(base::Date::now());
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(CensusTest, PredefinedEventsReachTheLog) {
    install(base::Value::dictionary({{"track_predefined_events", true}}));
    Census::logLevelEnd("party", base::Value(120), true, base::Value::dictionary({{"theme", "unicorn"}}));
    const std::string text = lowPriorityLog();
    EXPECT_NE(text.find("\"predefined_type\":\"level_end\""), std::string::npos);
    EXPECT_NE(text.find("\"score\":120"), std::string::npos);
    EXPECT_NE(text.find("\"success\":\"true\""), std::string::npos);
    EXPECT_NE(text.find("\"theme\":\"unicorn\""), std::string::npos);
}

TEST_F(CensusTest, SwitchedOffEventKindsAreRefusedWithAMessage) {
    install(base::Value::dictionary({{"track_predefined_events", true}}));  // custom events off
    base::LogCapture capture;
    Census::logCustomEventWithName("cake");
    EXPECT_TRUE(capture.contains("[Tremor:Census] Census Event tracking is disabled for this application. Ignoring"));
    // The count stays at 1 because a nameless event is dropped before the controller checks its
    // switches.
    Census::logCustomEventWithName(std::nullopt);  // no name: nothing at all
    EXPECT_EQ(capture.messages().size(), 1u);
}

}  // namespace
