/*
 * Runs the icon search on real PNG files in temporary directories, with the Info.plist given as a
 * dictionary in place of the main bundle's. Icons are square and each side is used once per test,
 * so the size of the icon found tells which file was picked. The middle test needs no files and
 * checks the name variants and the size rules of LOMIcon directly.
 */
#include "platform/LOMAppIconUtility.h"

#include <gtest/gtest.h>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "host/Image.h"
#include "platform/LOMApplication.h"

using base::Value;

namespace {

// Filling every byte with 0x80 gives half-transparent grey. ASSERT_TRUE returns only from this
// helper, so after a failed write the test is marked failed but carries on.
void writeIcon(const std::filesystem::path& path, int side) {
    std::vector<uint8_t> rgba(size_t(side) * side * 4, 0x80);
    auto image = host::Image::imageWithPixels(side, side, std::move(rgba), host::ImageAlphaInfo::Last);
    ASSERT_TRUE(image && image->writePNG(path.string()));
}

}  // namespace

// The malformed CFBundleIcons is logged and the search goes on to CFBundleIconFiles. There
// "AppIcon" expands to its variants, and 152 x 152 = 23104 beats 120 x 120 = 14400 from
// "Other.png".
TEST(LOMAppIconUtility, LargestIconWithinTheLimitWinsAmongTheNameVariants) {
    base::testing::TemporaryDirectory dir;
    writeIcon(dir / "AppIcon.png", 57);
    writeIcon(dir / "AppIcon@2x.png", 152);
    writeIcon(dir / "AppIcon~ipad.png", 180);  // over 152 x 152: never chosen
    writeIcon(dir / "Other.png", 120);
    auto info = Value::dictionary({{"CFBundleIcons", "not a dictionary"},
                                   {"CFBundleIconFiles", Value::array({"AppIcon", "Other.png"})}});
    // The capture has to exist before the search, which writes its log lines while it runs.
    base::LogCapture logs;
    auto icon = base::make<LOMAppIconUtility>(info, dir.path())->applicationIcon();
    EXPECT_TRUE(logs.contains("[Loom] Info.plist field CFBundleIcons appears malformed"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(152, icon->size().width);
    EXPECT_EQ(152, icon->size().height);
    EXPECT_FALSE(icon->prerendered());
    auto file = base::FileManager::readFile(dir / "AppIcon@2x.png");
    EXPECT_EQ(LOMSHA1HexStringFromData(*file), icon->dataHash());  // the hash is of the stored file
    auto decoded = host::Image::imageWithData(icon->data());       // the data is a PNG of the same picture
    ASSERT_TRUE(decoded);
    EXPECT_EQ(152, decoded->width());
}

TEST(LOMAppIconUtility, NameVariantsAndIconRules) {
    // "Done.PNG" comes back alone, which shows that the extension check ignores case.
    EXPECT_EQ((std::set<std::string>{"Icon", "Icon@2x", "Icon~ipad", "Icon@2x~ipad", "Done.PNG"}),
              LOMAppIconUtility::iconNameSetWithAlternateNamesAddedToIconNameSet({"Icon", "Done.PNG"}));
    EXPECT_TRUE(LOMIcon::isWithinMaxSurfaceArea({152, 152}));
    EXPECT_FALSE(LOMIcon::isWithinMaxSurfaceArea({180, 180}));
    // With no flag passed, an icon made from data is prerendered, unlike the one found through
    // CFBundleIconFiles above.
    auto icon = LOMIcon::iconWithData({1, 2, 3}, {10, 20});
    EXPECT_TRUE(icon->prerendered());
    EXPECT_EQ(200, icon->surfaceArea());
    EXPECT_TRUE(icon->largerThanSize({10, 19}));
    // An equal size is not larger: 10 x 20 against 10 x 20 is false, while 10 x 19 is smaller by
    // 10.
    EXPECT_FALSE(icon->largerThanSize({10, 20}));
    // A SHA-1 digest has 20 bytes, so its hex form has 40 digits.
    EXPECT_EQ(40u, icon->dataHash().size());
}

TEST(LOMAppIconUtility, ModernEntryAndFallbacks) {
    base::testing::TemporaryDirectory dir;
    writeIcon(dir / "Modern.png", 76);
    writeIcon(dir / "Icon-72.png", 72);
    // This file really exists one level above the root. If "../Escaped" were accepted, its side of
    // 100 would show up in place of the expected 72.
    writeIcon(dir / ".." / "Escaped.png", 100);
    struct Case {
        Value info;
        int side;  // 0: no icon
        bool prerendered;
    } cases[] = {
        {Value::dictionary({{"CFBundleIcons", Value::dictionary({{"CFBundlePrimaryIcon",
                                                                  Value::dictionary({{"CFBundleIconFiles", Value::array({"Modern"})},
                                                                                     {"UIPrerenderedIcon", true}})}})}}),
         76, true},
        {Value::dictionary({{"CFBundleIconFile", "Modern.png"}}), 76, false},
        {Value::dictionary({{"CFBundleIconFile", Value::array({"Modern"})}}), 72, false},  // malformed: conventions
        {Value::dictionary({{"CFBundleIconFiles", Value::array({"../Escaped"})}}), 72, false},
    };
    // Icon-72.png is there for each case, so an entry that yields nothing ends at the conventional
    // names with side 72, and a result of 76 proves that the entry itself was used.
    for (const auto& c : cases) {
        auto icon = base::make<LOMAppIconUtility>(c.info, dir.path())->applicationIcon();
        ASSERT_TRUE(icon);
        EXPECT_EQ(c.side, icon->size().width);
        EXPECT_EQ(c.prerendered, icon->prerendered());
    }
    // The file lies beside the temporary directory, not in it, so it is removed by hand.
    std::filesystem::remove(dir / ".." / "Escaped.png");

    // With no entries and no files all five sources come up empty, the one way to reach the final
    // log line.
    base::testing::TemporaryDirectory empty;
    base::LogCapture logs;
    EXPECT_FALSE(base::make<LOMAppIconUtility>(Value::dictionary(), empty.path())->applicationIcon());
    EXPECT_TRUE(logs.contains("[Loom] Unable to locate application icon"));
}
