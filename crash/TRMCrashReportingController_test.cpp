// The start's refusals, which run in this process: a launch whose reporting may not run creates no report and,
// when the settings switch reporting off, leaves no report of earlier launches behind.
#include "crash/TRMCrashReportingController.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/net/testing/Spin.h"
#include "base/text/Log.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Stands in for the kit facade with fixed answers and counts the reports it is told about. It
// never calls the completion it is given, so no report is submitted or deleted on its word.
class FixedSettingsDelegate final : public TRMCrashReportingControllerDelegate {
public:
    explicit FixedSettingsDelegate(base::Value settings) : _settings(std::move(settings)) {}
    std::optional<std::string> APIKeyForCrashReportingController() override { return "key"; }
    std::optional<std::string> installIDForCrashReportingController() override { return "install"; }
    bool isFirstInstallForCrashReportingController() override { return false; }
    // Builds a new object at each call, but the controller keeps the first one it gets.
    base::Ref<TRMSettings> settingsForCrashReportingController() override { return base::make<TRMSettings>(_settings); }
    bool reportingControllerCanUseBackgroundSessions() override { return backgroundSessions; }
    bool reportingControllerMustInformDelegateOfReports() override { return false; }
    // Shares its counter with the decision callback below, so a report that goes through both adds
    // 2. A count of 0 therefore shows that neither was reached.
    void reportingControllerInternalDidDetectReportForLastExecution(TRMInternalReport*) override { ++reportsSeen; }
    void reportingControllerDidDetectReportForLastExecution(TRMInternalReport*, std::function<void(bool)>) override {
        ++reportsSeen;
    }
    bool reportingControllerEnsureDeliveryOfUnixSignal(int) override { return false; }
    int reportsSeen = 0;
    // Set by a test before it makes the controller, which hands itself to its network client
    // during construction.
    bool backgroundSessions = false;

private:
    base::Value _settings;
};

// The two cases differ in what happens to earlier reports: without a bundle identifier the start
// returns before touching any file, while disabled reporting empties the tree.
TEST(TRMCrashReportingController, AStartThatMayNotRunRecordsNothingAndDisabledReportingDropsEarlierReports) {
    const base::Value disabled = base::Value::dictionary(
        {{"features", base::Value::dictionary({{"collect_reports", base::Value(false)}})}});
    struct Case {
        std::string bundleIdentifier;
        base::Value settings;
        const char* message;
        bool earlierReportsKept;
    } cases[] = {
        {"", base::Value(), "[Tremor] An application must have a valid bundle idenifier in its Info.plist", true},
        {"com.darir.crashtest", disabled, "[Tremor:Crash] Reporting is disabled", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        platformtest::PlatformTestEnvironment environment(
            base::Value::dictionary({{"CFBundleIdentifier", base::Value(c.bundleIdentifier)}}));
        auto files = base::make<TRMFileManager>(environment.home() / "reports");
        // The tree is prepared by hand because a refused start returns before it would do so
        // itself.
        ASSERT_TRUE(files->prepareForNewLaunch());
        // create_directories returns true only when it makes something, so this also shows that
        // preparing the tree had not already made the pending directory.
        ASSERT_TRUE(fs::create_directories(files->pendingPath()));
        // One item in each of the four directories, so a removal that missed one of them would be
        // caught.
        const std::vector<fs::path> earlier = {files->activePath() / "earlier", files->processingPath() / "earlier",
                                               files->pendingPath() / "earlier",
                                               files->preparedPath() / "earlier.multipartmime"};
        fs::create_directories(earlier[0]);
        std::ofstream(earlier[0] / "signal.trmrecord") << "{}\n";
        fs::create_directories(earlier[1]);
        fs::create_directories(earlier[2]);
        std::ofstream(earlier[3]) << "package";

        FixedSettingsDelegate delegate(c.settings);
        // Has to exist before the start, whose refusal message it must catch.
        base::LogCapture capture;
        auto controller = base::make<TRMCrashReportingController>(files, &delegate);
        EXPECT_FALSE(controller->startWithProfilingMark(TRMProfilingMark(), std::nullopt));
        EXPECT_TRUE(capture.contains(c.message));
        // The marker is made only after both refusals have been passed, so neither case may leave
        // one.
        EXPECT_FALSE(fs::exists(files->structurePath() / "launchmarker"));
        // With earlier reports kept, the single entry is "earlier"; a directory made for this
        // launch would raise the count to 2. With reporting disabled it would be 1 instead of 0.
        EXPECT_EQ(files->activePathContents().size(), c.earlierReportsKept ? 1u : 0u) << "no report for this launch";
        for (const fs::path& path : earlier) EXPECT_EQ(fs::exists(path), c.earlierReportsKept) << path;
        EXPECT_EQ(delegate.reportsSeen, 0);
    }
}

// A launch whose own report cannot be made (here: no execution identifier) still gets through its start: the
// marker goes at the first main run-loop turn, so the next launch does not take itself for one after a crash.
TEST(TRMCrashReportingController, ALaunchWithoutItsOwnReportStillRemovesTheLaunchMarker) {
    platformtest::PlatformTestEnvironment environment(
        base::Value::dictionary({{"CFBundleIdentifier", base::Value("com.darir.crashtest")}}));
    auto files = base::make<TRMFileManager>(environment.home() / "reports");
    FixedSettingsDelegate delegate{base::Value()};
    base::LogCapture capture;
    auto controller = base::make<TRMCrashReportingController>(files, &delegate);
    // The missing identifier becomes an empty string, which is refused as a directory name. The
    // start then returns false, but only after making the marker and queuing its removal.
    EXPECT_FALSE(controller->startWithProfilingMark(TRMProfilingMark(), std::nullopt));
    ASSERT_TRUE(capture.contains("[Tremor:Crash] Unable to setup a new report"));
    const fs::path marker = files->structurePath() / "launchmarker";
    // The removal is posted to the main queue, so it need not have happened when the start returns
    // and the test has to wait for it.
    EXPECT_TRUE(base::testing::spinUntil([&] { return !fs::exists(marker); }));
}

// The launch marker is made without following a link in its place: one planted there would choose the file made.
TEST(TRMCrashReportingController, ALinkInTheLaunchMarkersPlaceIsNotFollowed) {
    platformtest::PlatformTestEnvironment environment(
        base::Value::dictionary({{"CFBundleIdentifier", base::Value("com.darir.crashtest")}}));
    auto files = base::make<TRMFileManager>(environment.home() / "reports");
    // Prepared first so that the directory which holds the marker exists when the link is planted.
    ASSERT_TRUE(files->prepareForNewLaunch());
    const fs::path chosen = environment.home() / "chosen";
    // The link points to a file that does not exist, so opening the marker through the link would
    // create it. Whatever the first marker check makes of the link, setupCurrentReport tries to
    // make the marker again, so the creation is exercised either way.
    fs::create_symlink(chosen, files->structurePath() / "launchmarker");
    FixedSettingsDelegate delegate{base::Value()};
    auto controller = base::make<TRMCrashReportingController>(files, &delegate);
    // The result does not matter here; only the file at the link's target is checked.
    controller->startWithProfilingMark(TRMProfilingMark(), std::nullopt);
    EXPECT_FALSE(fs::exists(chosen));
}

// An app extension never uploads through a background session, even when the application's delegate says it may.
TEST(TRMCrashReportingController, AnAppExtensionUploadsWithoutBackgroundSessions) {
    const base::Value extension =
        base::Value::dictionary({{"NSExtensionPointIdentifier", base::Value("com.darir.share-services")}});
    // The plain application is the control: without it, a client that never supported background
    // sessions would pass.
    for (const bool isExtension : {false, true}) {
        SCOPED_TRACE(isExtension ? "extension" : "application");
        base::Value info = base::Value::dictionary({{"CFBundleIdentifier", base::Value("com.darir.crashtest")}});
        if (isExtension) info.set("NSExtension", extension);
        platformtest::PlatformTestEnvironment environment(info);
        FixedSettingsDelegate delegate{base::Value()};
        // The delegate agrees in both rounds, so only the extension entry in the bundle
        // information can change the result.
        delegate.backgroundSessions = true;
        auto controller =
            base::make<TRMCrashReportingController>(base::make<TRMFileManager>(environment.home() / "reports"), &delegate);
        // No start is needed, as the network client is made in the controller's constructor.
        EXPECT_EQ(controller->networkClient()->supportsBackgroundRequests(), !isExtension);
    }
}

}  // namespace
