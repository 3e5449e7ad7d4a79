/*
 * Reads settings through their getters under a fresh platform environment per test and compares
 * the answers with the built-in defaults, a downloaded dictionary, the Info.plist and environment
 * variables. Several tests change a source after the settings object is made and expect the next
 * call to show it, so a getter that kept its first answer would fail here.
 */
#include "crash/TRMSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/text/Log.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace {

TEST(TRMSettings, WithoutDownloadedSettingsTheDefaultsHold) {
    platformtest::PlatformTestEnvironment environment;
    // A null value stands for "nothing downloaded".
    TRMSettings settings{base::Value()};
    EXPECT_TRUE(settings.crashReportingEnabled());
    EXPECT_TRUE(settings.errorReportingEnabled());
    EXPECT_FALSE(settings.userPromptEnabled());
    EXPECT_EQ(settings.logBufferSize(), 65536u);
    EXPECT_EQ(settings.maxCustomExceptions(), 16u);
    EXPECT_EQ(settings.maxCustomKeys(), 16u);
    EXPECT_EQ(settings.betaSuspendDuration(), 3600);
    EXPECT_TRUE(settings.shouldPackageReports() && settings.shouldSubmitReports() && settings.canProcessUrgentReports());
    // Checks the scheme alone, so the default address can change without touching this test.
    EXPECT_TRUE(settings.reportsEndpoint().starts_with("https://"));
}

TEST(TRMSettings, DownloadedValuesAreReadAsTheyAreCoerced) {
    platformtest::PlatformTestEnvironment environment;
    TRMSettings settings{base::Value::dictionary({
        {"features", base::Value::dictionary({{"collect_reports", "0"}, {"prompt_enabled", 1}})},
        {"session", base::Value::dictionary({{"max_custom_key_value_pairs", "20"}, {"log_buffer_size", 100}})},
    })};
    // A plain non-empty-string test would read "0" as yes; the number 1 below is a yes, and the
    // string "20" becomes 20.
    EXPECT_FALSE(settings.crashReportingEnabled()) << "the string \"0\" is no";
    EXPECT_TRUE(settings.userPromptEnabled());
    EXPECT_EQ(settings.maxCustomKeys(), 20u);
    EXPECT_EQ(settings.logBufferSize(), 100u);
    EXPECT_EQ(settings.errorLogBufferSize(), 100u);
}

TEST(TRMSettings, EnvironmentOverridesTheInfoPlistWhichOverridesTheDefault) {
    platformtest::PlatformTestEnvironment environment(base::Value::dictionary({
        {"Tremor", base::Value::dictionary({{"ReportsEndpoint", "https://reports.example"}, {"SubmitReports", false}})},
    }));
    TRMSettings settings{base::Value()};
    EXPECT_EQ(settings.reportsEndpoint(), "https://reports.example");
    EXPECT_FALSE(settings.shouldSubmitReports());
    setenv("TremorSubmitReports", "1", 1);
    setenv("TremorPackageReports", "0", 1);
    // The capture has to exist before the getters run, because the override is logged while the
    // key is read.
    base::LogCapture log;
    EXPECT_TRUE(settings.shouldSubmitReports());
    EXPECT_FALSE(settings.shouldPackageReports());
    // Environment variables belong to the whole process and would leak into later tests. EXPECT
    // carries on after a failure, so these lines are still reached.
    unsetenv("TremorSubmitReports");
    unsetenv("TremorPackageReports");
    EXPECT_TRUE(log.contains("[Tremor:Crash] override: 'PackageReports' => '0'"));
}

TEST(TRMSettings, PromptTextsComeFromTheSettingsThenTheStringTable) {
    platformtest::PlatformTestEnvironment environment;
    TRMSettings settings{base::Value::dictionary({{"prompt", base::Value::dictionary({{"title", "Oops"}})}})};
    EXPECT_EQ(settings.interactivePromptTitle(), "Oops");
    // The downloaded prompt holds a title alone; a text missing there falls back to its own
    // default.
    EXPECT_EQ(settings.interactivePromptSendTitle(), "Send");
    EXPECT_EQ(settings.interactivePromptAlwaysSendTitle(), "Always Send");
    std::ofstream(environment.bundlePath() / "Tremor.strings")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>TremorCrashSubmissionPromptTitle</key><string>Report?</string></dict></plist>";
    environment.setInfo(base::Value::dictionary());
    EXPECT_EQ(settings.interactivePromptTitle(), "Report?");
    // The string table has no cancel title, so adding a table replaces just the texts it names.
    EXPECT_EQ(settings.interactivePromptCancelTitle(), "Don't Send");
}

}  // namespace
