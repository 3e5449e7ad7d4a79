/*
 * Runs AssetManager over small property lists that the tests write themselves, so each expected
 * value can be traced back to layoutList(). The fixture writes the lists before a test makes its
 * manager, because a manager reads them only while it is being created. Tests that change the
 * device or the folder use create() for a fresh reading; the others share one instance, which the
 * fixture drops before and after each test.
 */
#include "game/assets/AssetManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/testing/DeviceScope.h"
#include "game/assets/PositionHelper.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

using host::DeviceKind;

// These helpers put text into the XML as it is, without escaping, so it must not contain
// characters such as & or <.
std::string key(const std::string& k) { return "<key>" + k + "</key>"; }
std::string str(const std::string& s) { return "<string>" + s + "</string>"; }
// The items must already be elements: array({str("red")}) gives
// <array><string>red</string></array>.
std::string array(const std::vector<std::string>& items) {
    std::string out = "<array>";
    for (const std::string& item : items) out += item;
    return out + "</array>";
}

// A layout list whose chapters are written in an order that is not the sorted one, its cake placed at
// (x, 100) so each device's list can be told apart.
std::string layoutList(int x) {
    // Piece i gets the position {i, -i} and the level 10 - i, so piece 4 has {4, -4} and 6. No two
    // pieces share a value, which makes a mixed-up index show.
    std::string positions, levels;
    for (int i = 1; i <= 9; ++i) {
        positions += str("{" + std::to_string(i) + ", -" + std::to_string(i) + "}");
        levels += "<integer>" + std::to_string(10 - i) + "</integer>";
    }
    // Rainbow and Dragon share this chapter, so only the picture paths, built from the theme's
    // name, tell their pieces apart.
    const std::string theme = "<dict>" + key("Plate Images") + array({str("Plate_a.png"), str("Plate_b.png")}) +
                              key("Candle Positions") + array({str("{1, 2}"), str("{3, 4}")}) +
                              key("Cake Piece Positions") + "<array>" + positions + "</array>" +
                              key("Cake Piece Levels") + "<array>" + levels + "</array></dict>";
    // Common stands between two themes to show that it is left out wherever it appears. Panda is
    // an empty chapter: still a theme, but one whose lookups give null.
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + key("Rainbow") + theme +
           key("Common") + "<dict>" + key("Cake Position") + str("{" + std::to_string(x) + ", 100}") +
           key("Gift Images") + array({str("red"), str("blue")}) + key("Plate Positions") +
           array({str("{10, 20}"), str("{30, 40}"), str("{50, 60}")}) + key("Glass Pour Area Rect") +
           str("{{0, -60}, {40, 50}}") + "</dict>" + key("Dragon") + theme + key("Panda") + "<dict/>" +
           "</dict></plist>";
}

class AssetManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GXDirector::sharedDirector();  // made now, it cannot reset a device pretended later
        // Drops any instance left from earlier, which would go on answering from the lists it had
        // read.
        AssetManager::resetSharedInstanceForTesting();
        // The number is the cake's x and names the list that was read: 1 for no suffix, 2 for
        // -iPhone5, 3 for -iPad, 4 for -iPhoneX.
        folder.write("Settings.plist", layoutList(1));
        folder.write("Settings-iPhone5.plist", layoutList(2));
        folder.write("Settings-iPad.plist", layoutList(3));
        folder.write("Settings-iPhoneX.plist", layoutList(4));
        folder.writePlist("Customizations.plist", base::Value::dictionary({{"Shop", true}}));
    }
    void TearDown() override { AssetManager::resetSharedInstanceForTesting(); }

    gametesting::ResourceFolder folder;
};

TEST_F(AssetManagerTest, EachDeviceReadsItsOwnLayoutList) {
    struct Case {
        DeviceKind kind;
        float scale;
        float notch;  // top inset
        const char* suffix;
        float cakeX;
    };
    // The cases also fix the order of the tests in layoutSuffix(): the last tablet has a top inset
    // of 20 and would become -iPhoneX if insets were looked at before the idiom.
    const Case cases[] = {
        {DeviceKind::Phone, 1, 0, "", 1},
        {DeviceKind::PhoneRetina, 2, 0, "", 1},
        {DeviceKind::TallPhone, 2, 0, "-iPhone5", 2},  // landscape: 568 points wide
        {DeviceKind::TallPhone, 1, 0, "", 1},          // only a retina 4-inch phone
        {DeviceKind::Tablet, 1, 0, "-iPad", 3},
        {DeviceKind::TabletRetina, 2, 0, "-iPad", 3},
        {DeviceKind::PhoneRetina, 2, 44, "-iPhoneX", 4},
        {DeviceKind::Tablet, 1, 20, "-iPad", 3},  // a tablet stays a tablet
    };
    for (const Case& c : cases) {
        gxtesting::DeviceScope device(c.kind, c.scale);
        // The inset is set on a copy of the profile that the scope has just made current, and the
        // copy then takes its place.
        host::DeviceProfile profile = host::DeviceProfile::current();
        profile.safeAreaInsets.top = c.notch;
        host::DeviceProfile::setCurrent(profile);
        EXPECT_EQ(PositionHelper::deviceHasSafeAreaInsets(), c.notch > 0);
        EXPECT_EQ(AssetManager::layoutSuffix(), c.suffix) << profile.name;
        // sharedInstance() would keep the list of the first case for all the others.
        auto manager = AssetManager::create();
        EXPECT_EQ(manager->cakePosition(), CGPointMake(c.cakeX, 100)) << profile.name;
    }
}

TEST_F(AssetManagerTest, ThemesKeepTheFilesOrderAndGeometryReadsInPoints) {
    AssetManager* assets = AssetManager::sharedInstance();
    EXPECT_EQ(assets, AssetManager::sharedInstance());
    // Sorted keys would give Dragon, Panda, Rainbow, so this fails if the written order is lost.
    EXPECT_EQ(assets->themeNames(), (std::vector<std::string>{"Rainbow", "Dragon", "Panda"}));
    EXPECT_EQ(assets->platePositions().size(), 3u);
    EXPECT_EQ(CGPointFromString(assets->platePositions()[2].asString()), CGPointMake(50, 60));
    EXPECT_EQ(CGRectFromString(assets->valueForKey("Glass Pour Area Rect", "Common").asString()),
              CGRectMake(0, -60, 40, 50));
    EXPECT_EQ(assets->gifts(), base::Value::array({"red", "blue"}));
    EXPECT_EQ(assets->valueForKey("Shop"), base::Value(true));
}

TEST_F(AssetManagerTest, ThemeReadersFollowTheCurrentTheme) {
    AssetManager* assets = AssetManager::sharedInstance();
    EXPECT_TRUE(assets->plates().isNull());
    EXPECT_TRUE(assets->candlePositions().isNull());
    EXPECT_TRUE(assets->cakePieces().isNull());

    assets->setCurrentTheme("Panda");  // a chapter without the keys
    EXPECT_TRUE(assets->plates().isNull());
    // Nine pieces come back even though Panda's chapter is empty, because their number and paths
    // do not depend on the list. Only the stored parts, such as the position, are absent.
    const base::Value pieces = assets->cakePieces();
    ASSERT_EQ(pieces.size(), 9u);
    EXPECT_EQ(pieces[3]["states"][1], base::Value("Panda/Pieces/Cake_piece4_2.png"));
    EXPECT_FALSE(pieces[3].contains("position"));

    assets->setCurrentTheme("Dragon");
    EXPECT_EQ(assets->plates(), base::Value::array({"Plate_a.png", "Plate_b.png"}));
    EXPECT_EQ(assets->candlePositions().size(), 2u);
    const base::Value dragon = assets->cakePieces();
    for (int i = 0; i < 9; ++i) {
        ASSERT_EQ(dragon[i]["states"].size(), 6u);
        EXPECT_EQ(dragon[i]["states"][5].asString(), "Dragon/Pieces/Cake_piece" + std::to_string(i + 1) + "_6.png");
        EXPECT_EQ(dragon[i]["position"], base::Value("{" + std::to_string(i + 1) + ", -" + std::to_string(i + 1) + "}"));
        // Piece i + 1 has the level 10 - (i + 1), so the values run from 9 for the first piece
        // down to 1 for the last.
        EXPECT_EQ(dragon[i]["z"], base::Value(9 - i));
    }

    assets->setCurrentTheme("");  // the last theme's lists stay
    EXPECT_EQ(assets->plates().size(), 2u);
    EXPECT_EQ(assets->cakePieces(), dragon);
    // Candle positions are not kept between calls, unlike the plates and the pieces above.
    EXPECT_TRUE(assets->candlePositions().isNull());
}

TEST_F(AssetManagerTest, MissingOrBrokenListsGiveNothing) {
    gametesting::ResourceFolder empty;
    folder.write("Settings.plist", "");  // not this folder's: the new one is empty
    // Well-formed, but its root is an array. readList() accepts only a dictionary, so the manager
    // is left with a null layout and every reader falls back to its empty answer.
    empty.write("Settings.plist", "<plist><array/></plist>");
    auto assets = AssetManager::create();
    EXPECT_TRUE(assets->themeNames().empty());
    EXPECT_EQ(assets->cakePosition(), CGPointZero);
    EXPECT_TRUE(assets->valueForKey("Cake Position", "Common").isNull());
    EXPECT_TRUE(assets->valueForKey("Shop").isNull());
}

}  // namespace
