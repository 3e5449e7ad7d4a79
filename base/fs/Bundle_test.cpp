/*
 * Runs Bundle against a small resource folder that the fixture writes afresh for each test. The
 * lookup tests open it with bundleWithPath, while the last one redirects the process-wide main
 * bundle and has to put it back.
 */
#include "base/fs/Bundle.h"

#include <gtest/gtest.h>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/PropertyListSerialization.h"

namespace base {
namespace {

// The info dictionary is written as XML and the string table as binary, so the tests read both
// formats through the same loader.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const Value info = Value::dictionary({
            {"CFBundleIdentifier", "com.example.party"},
            {"CFBundleShortVersionString", "1.2"},
            {"Loom", Value::dictionary({{"APIKey", "abc"}})},
        });
        write("Info.plist", PropertyListSerialization::dataWithPropertyList(info, PropertyListFormat::XML));
        write("Tremor.strings", PropertyListSerialization::dataWithPropertyList(
                                    Value::dictionary({{"Send", "Senden"}}), PropertyListFormat::Binary));
        // Written in reverse name order, so that finding a.png first does not merely reflect the
        // order of creation.
        write("b.png", Data{1});
        write("a.png", Data{1});
        write("sounds/pop.caf", Data{1});
    }
    // Makes the parent folder first, which "sounds/pop.caf" needs; for the top-level files it is
    // there already. A failed ASSERT_TRUE leaves this helper, not SetUp.
    void write(const std::string& name, const Data& data) {
        ASSERT_TRUE(FileManager::createDirectory((dir / name).parent_path(), true));
        ASSERT_TRUE(FileManager::writeAtomically(dir / name, data));
    }
    testing::TemporaryDirectory dir;
};

TEST_F(BundleTest, FindsResourcesByNameTypeAndDirectory) {
    Ref<Bundle> bundle = Bundle::bundleWithPath(dir.path());
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->resourcePath(), dir.path());
    EXPECT_EQ(bundle->pathForResource("a", "png"), dir / "a.png");
    EXPECT_EQ(bundle->pathForResource("a", ".png"), dir / "a.png");
    EXPECT_EQ(bundle->pathForResource("a.png", ""), dir / "a.png");
    EXPECT_EQ(bundle->pathForResource("", "png"), dir / "a.png");
    EXPECT_EQ(bundle->pathForResource("pop", "caf", "sounds"), dir / "sounds" / "pop.caf");
    // The search stays in the folder asked for: pop.caf lies in sounds, so the top level does not
    // have it.
    EXPECT_TRUE(bundle->pathForResource("pop", "caf").empty());
    EXPECT_TRUE(bundle->pathForResource("missing", "png").empty());
    EXPECT_TRUE(bundle->pathForResource("", "").empty());
    EXPECT_EQ(bundle->pathsForResourcesOfType("png"), (std::vector<std::filesystem::path>{dir / "a.png", dir / "b.png"}));
}

TEST_F(BundleTest, InfoDictionaryAndStringTables) {
    Ref<Bundle> bundle = Bundle::bundleWithPath(dir.path());
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.party");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("Loom")["APIKey"], Value("abc"));
    EXPECT_EQ(bundle->infoDictionary()["CFBundleShortVersionString"], Value("1.2"));

    // The three outcomes in turn: the table's text wins over the value, a key the table lacks
    // gives the value, and a missing table with an empty value gives the key.
    EXPECT_EQ(bundle->localizedStringForKey("Send", "Send it", "Tremor"), "Senden");
    EXPECT_EQ(bundle->localizedStringForKey("Always Send", "Always Send", "Tremor"), "Always Send");
    EXPECT_EQ(bundle->localizedStringForKey("Key only", "", "Missing"), "Key only");
}

TEST_F(BundleTest, MissingInfoPlistGivesAnEmptyDictionary) {
    // Has to go before the bundle is made, because the constructor reads it and later changes to
    // the file go unnoticed.
    ASSERT_TRUE(FileManager::removeItem(dir / "Info.plist"));
    Ref<Bundle> bundle = Bundle::bundleWithPath(dir.path());
    EXPECT_TRUE(bundle->infoDictionary().isDictionary());
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_EQ(bundle->bundleIdentifier(), "");
    EXPECT_FALSE(Bundle::bundleWithPath(dir / "a.png"));
    EXPECT_FALSE(Bundle::bundleWithPath(dir / "nowhere"));
}

TEST_F(BundleTest, MainBundleCanBePointedElsewhere) {
    Bundle::setMainBundlePath(dir.path());
    EXPECT_EQ(Bundle::mainBundle()->bundleIdentifier(), "com.example.party");
    // The main bundle outlives this test, so later tests in the process would otherwise get the
    // temporary folder. What it returns to depends on the environment, hence the check only that
    // it moved away.
    Bundle::setMainBundlePath({});
    EXPECT_NE(Bundle::mainBundle()->resourcePath(), dir.path());
}

}  // namespace
}  // namespace base
