/*
 * Checks the hexadecimal, SHA-1, UUID, system version and bundle helpers against fixed inputs. The
 * pure helpers are called directly with tables of cases, while the bundle tests first put an
 * information dictionary in place through the test environment and then read it back through the
 * platform's functions. Each setInfo call replaces the dictionary before it, so the checks that
 * follow depend on the latest one.
 */
#include "platform/LOMApplication.h"

#include <gtest/gtest.h>

#include "platform/testing/PlatformTestEnvironment.h"

using base::Value;

TEST(LOMApplication, HexEncodingWritesLowerCaseDigitsAndHandlesNoInput) {
    const uint8_t bytes[] = {0x0F, 0xA0};
    // Two bytes need four digits and a terminating zero. The 'x' filling shows that the terminator
    // was written and not merely found there.
    char out[5] = {'x', 'x', 'x', 'x', 'x'};
    LOMHexEncode(bytes, 2, out);
    EXPECT_STREQ("0fa0", out);
    char empty[1] = {'x'};
    // The length of 3 must be ignored for a null input: out has room for the terminator alone.
    LOMHexEncode(nullptr, 3, empty);
    EXPECT_STREQ("", empty);
    LOMHexEncode(bytes, 2, nullptr);  // nothing to write into: no crash
    EXPECT_EQ("", LOMHexStringFromData({}));
    const uint8_t uuid[16] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xFF};
    EXPECT_EQ("deadbeef000102030405060708090aff", LOMUUIDBytesToHexString(uuid));
    // The well-known SHA-1 test value for "abc".
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d",
              LOMSHA1HexStringFromBytes(reinterpret_cast<const uint8_t*>("abc"), 3));
}

TEST(LOMApplication, GeneratedUUIDsAreUpperCaseAndHyphenated) {
    std::string uuid = LOMGenerateUUIDString();
    ASSERT_EQ(36u, uuid.size());
    EXPECT_EQ('-', uuid[8]);
    // Rejecting only 'a' to 'z' lets digits and hyphens pass.
    for (char c : uuid) EXPECT_FALSE(c >= 'a' && c <= 'z') << uuid;
    EXPECT_NE(uuid, LOMGenerateUUIDString());
}

TEST(LOMApplication, OperatingSystemVersionAndCode) {
    struct Case {
        const char* text;
        LOMOperatingSystemVersion version;
        const char* display;
        unsigned code;
    };
    // Only the major counts: 8.4.1 gives 40000 + 10000 x (8 - 4) = 80000. 10.0 and 3.2 lie just
    // outside 4 to 9 and give 0, as does the empty text, whose parts are all 0.
    const Case cases[] = {
        {"6.1", {6, 1, 0}, "6.1.0", 60000},  {"8.4.1", {8, 4, 1}, "8.4.1", 80000}, {"4.0", {4, 0, 0}, "4.0.0", 40000},
        {"9.3.5", {9, 3, 5}, "9.3.5", 90000}, {"10.0", {10, 0, 0}, "10.0.0", 0},    {"3.2", {3, 2, 0}, "3.2.0", 0},
        {"", {0, 0, 0}, "0.0.0", 0},
    };
    for (const auto& c : cases) {
        auto version = LOMOSVersionFromString(c.text);
        EXPECT_EQ(c.version, version) << c.text;
        EXPECT_EQ(c.display, LOMOSDisplayVersionFor(version)) << c.text;
        EXPECT_EQ(c.code, LOMOSVersionCodeFor(version)) << c.text;
    }
}

TEST(LOMApplication, TheBundleFolderNameIsOneFolder) {
    platformtest::PlatformTestEnvironment env;
    // Dots matter only when they are the whole name: "../../elsewhere" becomes one odd but
    // ordinary name once its slashes are gone, and "..." is no parent reference.
    const std::pair<const char*, const char*> cases[] = {
        {"com.example.party", "com.example.party"}, {"com.example/party", "com.example_party"},
        {"..", "_"}, {".", "_"}, {"", "_"}, {"../../elsewhere", ".._.._elsewhere"}, {"...", "..."},
    };
    for (const auto& [identifier, folder] : cases) {
        env.setInfo(Value::dictionary({{"CFBundleIdentifier", identifier}}));
        EXPECT_EQ(folder, LOMApplicationBundleFolderName()) << identifier;
    }
}

TEST(LOMApplication, BundleFactsComeFromTheInfoDictionary) {
    platformtest::PlatformTestEnvironment env(Value::dictionary({
        {"CFBundleIdentifier", "com.example/party"},
        {"CFBundleVersion", "12"},
        {"CFBundleShortVersionString", "1.2"},
        {"CFBundleName", "Party"},
    }));
    EXPECT_EQ("com.example_party", LOMApplicationBundleIdentifier());
    EXPECT_EQ("12", LOMApplicationBuildVersion());
    EXPECT_EQ("1.2", LOMApplicationDisplayVersion());
    EXPECT_EQ("Party", LOMApplicationDisplayName());
    // Neither a receipt nor the signing flag is present, which leaves 1.
    EXPECT_EQ(1u, LOMApplicationInstallationSource());
    EXPECT_TRUE(LOMShouldCollectDeviceIdentifiers());

    env.setInfo(Value::dictionary({{"CFBundleVersion", "12"}, {"TremorSignedForDistribution", true},
                                   {"TremorCollectDeviceIdentifiers", false}}));
    // The new dictionary has no "CFBundleName", so "Party" is gone.
    EXPECT_EQ("12", LOMApplicationDisplayName());  // falls back on the build version
    EXPECT_EQ(3u, LOMApplicationInstallationSource());
    EXPECT_FALSE(LOMShouldCollectDeviceIdentifiers());

    // The "Loom" entry wins over the top-level switch.
    env.setInfo(Value::dictionary({{"Loom", Value::dictionary({{"ReportIdentifiers", true}})},
                                   {"TremorCollectDeviceIdentifiers", false}}));
    EXPECT_TRUE(LOMShouldCollectDeviceIdentifiers());
}
