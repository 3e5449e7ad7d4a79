/*
 * Writes the metadata record with TRMContextRecordMetadata directly into a temporary folder, not
 * by way of TRMContextInitialize, and reads it back from disk. The first test reads through
 * TRMInternalReport, the others through TRMFileReadSections; either way sections are found by
 * position, in the order they were written: identity 0, host 1, application 2, executable last.
 * The platform facts are looked up while the record is being written, so the environment, bundle
 * values and device profile have to be in place before that call.
 */
#include "crash/TRMContext.h"

#include <gtest/gtest.h>

#include <string>

#include "base/core/testing/ScopedEnv.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "crash/TRMFile.h"
#include "crash/TRMInternalReport.h"
#include "host/DeviceProfile.h"
#include "platform/LOMNetworkOperation.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace {

// The identity and application fields are the application's and the platform's text, written raw: whatever
// their bytes, the record reads back whole (the identity section names the report), and a value that cannot
// go out raw is null.
TEST(TRMContextMetadata, EveryFieldTheApplicationSuppliesLeavesTheRecordReadable) {
    // The shortest text refused for its length alone: writePlainOrNull still accepts exactly
    // TRMMaxRecordTextBytes bytes.
    const std::string tooLong(TRMMaxRecordTextBytes + 1, 'k');
    struct Case {
        const char* field;  // in the init record
        std::string value;
        bool kept;
    };
    const Case cases[] = {
        {"apiKey", "0123456789abcdef", true},
        {"apiKey", "\xD0\x9A\xD0\xBB\xD1\x8E\xD1\x87", true},  // any well-formed UTF-8
        {"apiKey", "", true},
        {"apiKey", "key\"with quote", false},
        {"apiKey", "key\\backslash", false},
        {"apiKey", "key\nline", false},
        {"apiKey", "caf\xE9", false},  // Latin-1
        {"apiKey", tooLong, false},
        {"customBundleID", "com.example.\"party\"", false},
        {"customBundleID", "com.example.party", true},
        {"installID", "\x01\x02", false},
        {"betaToken", "token\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"betaToken", "token-1", true},
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes so that a failure on the overlong value does not print all of it.
        SCOPED_TRACE(std::string(c.field) + " " + c.value.substr(0, 40));
        base::testing::TemporaryDirectory dir;
        TRMContextInitData data;
        data.apiKey = "api-key";
        // The same in each case, so the identifier check below shows that a bad neighbouring field
        // did not cost the record its identity section.
        data.sessionID = "0123456789abcdef0123456789abcdef";
        const std::string field = c.field;
        // Points at the member under test, with betaToken as the fallback for a name not matched
        // before it. The member only borrows the text, which stays alive in the case table.
        const char** slot = field == "apiKey"           ? &data.apiKey
                            : field == "customBundleID" ? &data.customBundleID
                            : field == "installID"      ? &data.installID
                                                        : &data.betaToken;
        *slot = c.value.c_str();
        TRMContextRecordMetadata(dir.path().string(), &data);

        base::Ref<TRMInternalReport> report = TRMInternalReport::reportWithPath(dir.path());
        ASSERT_TRUE(report) << "the identity section was lost";
        EXPECT_EQ(report->identifier(), data.sessionID);
        const base::Value& sections = report->metadataSections();
        // Stops here on a wrong count, since the fixed indexes below rely on all four sections
        // being there.
        ASSERT_EQ(sections.size(), 4u);
        const base::Value& written = field == "apiKey"           ? sections[0]["identity"]["api_key"]
                                     : field == "customBundleID" ? sections[2]["application"]["custom_bundle_id"]
                                     : field == "installID"      ? sections[0]["identity"]["install_id"]
                                                                 : sections[0]["identity"]["beta_token"];
        if (c.kept) {
            EXPECT_EQ(written.stringValue(), c.value);
        } else {
            // A refused value keeps its key and is written as null; it is neither shortened nor
            // escaped.
            EXPECT_TRUE(written.isNull());
        }
    }
}

// The system and application facts are the ones the platform reports everywhere else (settings requests, usage
// events), so that a report names the same system version and application as they do.
TEST(TRMContextMetadata, TheLocaleIsTheOneThePlatformsRequestsName) {
    platformtest::PlatformTestEnvironment environment;
    struct Case {
        const char *all, *messages, *lang, *locale;
    };
    // In turn: LC_MESSAGES wins over LANG; an LC_ALL of "C" names no locale, so LANG decides; the
    // codeset and the "@latin" modifier are dropped; "POSIX" alone ends in the default, en_US.
    const Case cases[] = {
        {nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "fr_FR"},
        {"C", nullptr, "de_DE.UTF-8", "de_DE"},
        {nullptr, nullptr, "sr_RS.UTF-8@latin", "sr_RS"},
        {nullptr, nullptr, "POSIX", "en_US"},
    };
    for (const Case& c : cases) {
        const base::testing::ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        base::testing::TemporaryDirectory dir;
        TRMContextInitData data;
        TRMContextRecordMetadata(dir.path().string(), &data);
        const base::Value sections = TRMFileReadSections((dir.path() / "metadata.trmrecord").c_str(), false);
        ASSERT_GE(sections.size(), 2u);
        EXPECT_EQ(sections[1]["host"]["locale"].stringValue(), c.locale) << c.lang;
        EXPECT_EQ(LOMNetworkOperation::localeIdentifier(), c.locale) << c.lang;
    }
}

// Sets known bundle values and a known system version, then expects them in the host and
// application sections.
TEST(TRMContextMetadata, HostAndApplicationFactsAreThePlatformsOwn) {
    platformtest::PlatformTestEnvironment environment(base::Value::dictionary({
        {"CFBundleIdentifier", "com.example/party"},
        {"CFBundleVersion", "7"},
        {"CFBundleShortVersionString", "1.2"},
    }));
    const host::DeviceProfile saved = host::DeviceProfile::current();
    host::DeviceProfile profile = saved;
    profile.systemVersion = "7.0.4";
    host::DeviceProfile::setCurrent(profile);

    base::testing::TemporaryDirectory dir;
    TRMContextInitData data;
    data.sessionID = "0123456789abcdef0123456789abcdef";
    TRMContextRecordMetadata(dir.path().string(), &data);
    // Put back before the first assertion, because a failing ASSERT leaves the test at once and
    // would carry the changed profile into later tests.
    host::DeviceProfile::setCurrent(saved);

    const base::Value sections = TRMFileReadSections((dir.path() / "metadata.trmrecord").c_str(), false);
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[1]["host"]["os_display_version"].stringValue(), "7.0.4");
    const base::Value& application = sections[2]["application"];
    // The slash of "com.example/party" comes out as an underscore: the record holds the platform's
    // form of the identifier, not the raw bundle value.
    EXPECT_EQ(application["bundle_id"].stringValue(), "com.example_party");
    EXPECT_EQ(application["build_version"].stringValue(), "7");
    EXPECT_EQ(application["display_version"].stringValue(), "1.2");
}

}  // namespace
