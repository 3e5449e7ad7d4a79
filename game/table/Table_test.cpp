/*
 * Drives the table through posted notifications and direct calls on a manual clock, then checks
 * node positions, the shared texture cache and the colours of drawn pixels. One fixture writes its
 * own small pictures, each in one flat colour, so a single pixel tells which picture lies on top.
 * The other runs over the generated resources, once for each device profile and once to write
 * screenshots. Both change process-wide state such as the clock, the asset manager and the texture
 * cache, and reset it in TearDown.
 */
#include "game/table/Table.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "game/assets/AssetManager.h"
#include "game/play/GameplayLayer.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/testing/ResourceFolder.h"
#include "game/table/ThemeNotifications.h"
#include "host/ManualClock.h"
#include "host/Screenshot.h"

namespace {

using base::Value;
using Dict = Value::Dictionary;
using Rgba = std::array<uint8_t, 4>;

constexpr Rgba kWood{150, 90, 40, 255};
constexpr Rgba kDragon{200, 30, 30, 255};
constexpr Rgba kPanda{30, 200, 30, 255};

Value frame(const char* rect) {
    return Value(Dict{{"frame", Value(rect)}, {"offset", Value("{0,0}")}, {"sourceSize", Value("{0,0}")}});
}

// The table on a 480 × 320 view, its pictures and layout list in a folder of the test's own: three
// themes, written "Rainbow", "Dragon", "Panda".
class TableTest : public gxtest::GLViewFixture {
protected:
    TableTest() {
        width = 480;
        height = 320;
    }
    void SetUp() override {
        // The clock goes in before the base fixture starts and comes out after it has ended, so
        // the view's whole life runs on manual time.
        host::ManualClock::install();
        gxtest::GLViewFixture::SetUp();
        folder.writePlist("Background.plist",
                          Value(Dict{{"frames", Value(Dict{{"Wood.png", frame("{{0,0},{480,320}}")}})},
                                     {"metadata", Value(Dict{{"format", Value(1)}})}}));
        folder.writePNG("Background.png", 480, 320, kWood[0], kWood[1], kWood[2]);
        Dict rolls;
        for (const char* theme : {"Rainbow", "Dragon", "Panda"})
            rolls.emplace(std::string(theme) + "_Table_cloth_roll.png", frame("{{0,0},{480,16}}"));
        folder.writePlist("Cloth_rolls.plist",
                          Value(Dict{{"frames", Value(rolls)}, {"metadata", Value(Dict{{"format", Value(1)}})}}));
        folder.writePNG("Cloth_rolls.png", 480, 16);
        folder.writePNG("Dragon_Table_cloth.png", 480, 320, kDragon[0], kDragon[1], kDragon[2]);
        folder.writePNG("Panda_Table_cloth.png", 480, 320, kPanda[0], kPanda[1], kPanda[2]);
        folder.writePNG("Rainbow_Table_cloth.png", 480, 320, 30, 30, 200);
        folder.write("Settings.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
            <key>Rainbow</key><dict/><key>Dragon</key><dict/><key>Common</key><dict/><key>Panda</key><dict/>
            </dict></plist>)");
        AssetManager::resetSharedInstanceForTesting();

        table = Table::object();
        scene = GXScene::node();
        scene->addChild(table->node());
        director->runWithScene(scene.get());
        director->startAnimation();
        table->show();
    }
    void TearDown() override {
        // Hidden first, so that the table answers no notification while the rest is taken down.
        // Table and scene go before the view and the texture cache they draw with.
        table->hide();
        table = nullptr;
        scene = nullptr;
        DelayedBlocks::shared().cancelAll();
        AssetManager::resetSharedInstanceForTesting();
        gxtest::GLViewFixture::TearDown();
        GXTextureCache::purgeSharedTextureCache();
        host::ManualClock::uninstall();
    }

    // Sixty steps to the second, rounded: 0.25 gives int(15.5) = 15 steps, past the 12 that a
    // slide of 0.2 seconds takes, and 0.1 gives 6, which is halfway.
    static void wait(double seconds) { host::ManualClock::advance(int(seconds * 60 + 0.5)); }
    GXSprite* cloth() const { return dynamic_cast<GXSprite*>(table->node()->getChildByTag(Table::kClothTag)); }
    // Null when the cache no longer holds the picture, which is how the tests see that it was
    // unloaded.
    GXTexture2D* clothPicture(const std::string& theme) const {
        return GXTextureCache::sharedTextureCache()->textureForKey(theme + "_Table_cloth.png").get();
    }
    // The colour on screen at (x, y) in points from the top left.
    Rgba seen(int x, int y) {
        director->drawScene();
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        // Four bytes to a pixel, rows from the top: on a surface 480 wide, (240, 40) starts at (40
        // × 480 + 240) × 4 = 77760.
        const size_t at = (size_t(y) * image->width() + x) * 4;
        const auto& p = image->pixels();
        return {p[at], p[at + 1], p[at + 2], p[at + 3]};
    }

    gametesting::ResourceFolder folder;
    GXDirector* director = GXDirector::sharedDirector();
    base::Ref<Table> table;
    base::Ref<GXScene> scene;
};

TEST_F(TableTest, ALiftedCakesClothPeeksInAndASecondCakeReplacesIt) {
    EXPECT_EQ(seen(240, 160), kWood);

    postPreviewTheme("Dragon");
    ASSERT_NE(cloth(), nullptr);
    EXPECT_EQ(cloth()->texture(), clothPicture("Dragon"));
    EXPECT_EQ(cloth()->position(), CGPointMake(240, 480));  // above the screen
    GXNode* roll = cloth()->getChildByTag(Table::kRollTag);
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->position(), CGPointMake(240, 0));
    wait(0.25);
    // 480 − 0.2 × 320 = 416. The cloth is 320 high, so its lower edge is at 416 − 160 = 256 from
    // the bottom, 64 from the top.
    EXPECT_NEAR(cloth()->position().y, 416, 1e-3);  // a fifth of the window down
    // The cloth covers the top fifth; its white roll lies along its lower edge.
    EXPECT_EQ(seen(240, 40), kDragon);
    // The roll is 16 high and centred on that edge, so it covers about 56 to 72 from the top; 40
    // falls on the cloth and 80 on the wood.
    EXPECT_EQ(seen(240, 64), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(seen(240, 80), kWood);
    EXPECT_EQ(table->themes(), (std::vector<std::string>{"Dragon"}));

    // Another cake while the first one's cloth shows: that cloth goes at once.
    postPreviewTheme("Panda");
    // Checked without a wait: the Dragon cloth is already off the node, not sliding out beside the
    // new one.
    EXPECT_EQ(table->node()->children()->count(), 2u);  // wood and one cloth
    EXPECT_EQ(cloth()->texture(), clothPicture("Panda"));
    EXPECT_EQ(table->themes(), (std::vector<std::string>{"Panda"}));

    postHideThemePreview("Panda");
    EXPECT_TRUE(table->themes().empty());
    wait(0.25);
    EXPECT_EQ(cloth(), nullptr);  // slid out and removed
    EXPECT_EQ(seen(240, 10), kWood);
}

TEST_F(TableTest, ApplyingAThemeCoversTheTableAndKeepsOnlyItsCloth) {
    postPreviewTheme("Dragon");
    wait(0.1);  // still sliding in
    postApplyTheme("Dragon");
    // Both are set as the notification is handled, before the cloth has moved.
    EXPECT_EQ(table->appliedTheme(), "Dragon");
    EXPECT_EQ(AssetManager::sharedInstance()->currentTheme(), "Dragon");
    wait(0.25);

    EXPECT_EQ(cloth()->position(), CGPointMake(240, 160));
    EXPECT_EQ(cloth()->getChildByTag(Table::kRollTag), nullptr);  // the roll came off
    EXPECT_EQ(table->background()->parent(), nullptr);
    EXPECT_EQ(seen(240, 160), kDragon);
    EXPECT_EQ(seen(240, 310), kDragon);
    // One cloth picture left in the cache, and neither the wood nor the rolls.
    EXPECT_NE(clothPicture("Dragon"), nullptr);
    EXPECT_EQ(clothPicture("Panda"), nullptr);
    EXPECT_EQ(clothPicture("Rainbow"), nullptr);
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->textureForKey("Background.png"), nullptr);
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->textureForKey("Cloth_rolls.png"), nullptr);
    EXPECT_EQ(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("Dragon_Table_cloth_roll.png"), nullptr);
}

TEST_F(TableTest, AThemeAppliedWithoutPreviewStillGetsItsCloth) {
    // The cloth is made above the window and goes down to the centre in one slide, from 480 to
    // 160, as applying stops the preview's own move.
    postApplyTheme("Panda");
    wait(0.25);
    ASSERT_NE(cloth(), nullptr);
    EXPECT_EQ(cloth()->position(), CGPointMake(240, 160));
    EXPECT_EQ(seen(240, 160), kPanda);
}

TEST_F(TableTest, AClothWithoutPictureShowsNothingAndFailsNothing) {
    // No such theme was preloaded and no roll has its name, so the sprite gets neither texture nor
    // child, yet it still takes the cloth's tag.
    table->previewThemeNamed("Unicorn");
    ASSERT_NE(cloth(), nullptr);
    EXPECT_EQ(cloth()->texture(), nullptr);
    wait(0.25);
    EXPECT_EQ(seen(240, 10), kWood);
}

TEST_F(TableTest, ANewRoundListensOnceAndAHiddenTableNotAtAll) {
    table->show();  // the next round shows the table again
    postPreviewTheme("Rainbow");
    EXPECT_EQ(table->themes(), (std::vector<std::string>{"Rainbow"}));
    // Two children also show that the second show took the first wood away before laying its own.
    EXPECT_EQ(table->node()->children()->count(), 2u);  // one wood, one cloth

    table->hide();
    postPreviewTheme("Dragon");
    postApplyTheme("Dragon");
    EXPECT_TRUE(table->themes().empty());
    EXPECT_EQ(table->appliedTheme(), "");
    // Hiding leaves the drawn cloth in place, and the two posts after it changed nothing: it is
    // still the Rainbow one.
    EXPECT_EQ(cloth()->texture(), clothPicture("Rainbow"));
}

TEST_F(TableTest, ThePlaySceneLaysItsTableWhenTheCakeChoiceBegins) {
    auto play = GameplayLayer::scene();
    director->replaceScene(play.get());
    // One step lets the director change scenes before the layer is looked up.
    host::ManualClock::advance();
    auto* layer = dynamic_cast<GameplayLayer*>(play->children()->objectAtIndex(0));
    ASSERT_NE(layer, nullptr);
    auto* playTable = dynamic_cast<Table*>(layer->objectNamed("table"));
    ASSERT_NE(playTable, nullptr);
    EXPECT_EQ(playTable->node()->parent(), layer);
    EXPECT_EQ(playTable->node()->zOrder(), 0);
    EXPECT_EQ(seen(240, 160), kWood);

    table->hide();  // this fixture's own table stays out of it
    postPreviewTheme("Panda");
    wait(0.25);
    EXPECT_EQ(playTable->themes(), (std::vector<std::string>{"Panda"}));
    EXPECT_EQ(seen(240, 20), kPanda);
}

// The table over the generated resources (the main bundle).
class TableOnTheGameResources : public gxtest::GLViewFixture {
protected:
    TableOnTheGameResources() {
        width = 480;
        height = 320;
    }
    void SetUp() override {
        host::ManualClock::install();
        gxtest::GLViewFixture::SetUp();
        AssetManager::resetSharedInstanceForTesting();
    }
    void TearDown() override {
        // The device loop leaves its last profile and scale behind, and both are process-wide, so
        // the phone and scale 1 come back here for later tests.
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
        gxSetContentScaleFactor(1);
        AssetManager::resetSharedInstanceForTesting();
        gxtest::GLViewFixture::TearDown();
        GXTextureCache::purgeSharedTextureCache();
        host::ManualClock::uninstall();
    }
    void screenshot(const std::string& name) {
        GXDirector::sharedDirector()->drawScene();
        std::filesystem::create_directories(GAME_SCREENSHOTS_DIR);
        std::string error;
        // Only the writing is checked; the picture is not compared with another.
        EXPECT_TRUE(host::Screenshot::writePNG(*view->surface(), std::string(GAME_SCREENSHOTS_DIR) + "/" + name, &error))
            << error;
    }
};

TEST_F(TableOnTheGameResources, EveryDeviceFindsItsWoodAndEveryThemesCloth) {
    for (const std::string& name : host::DeviceProfile::names()) {
        SCOPED_TRACE(name);
        const host::DeviceProfile profile = *host::DeviceProfile::named(name);
        // Profile and scale come before the asset manager and the table, because the names of the
        // picture files depend on the device.
        host::DeviceProfile::setCurrent(profile);
        gxSetContentScaleFactor(profile.scale);
        AssetManager::resetSharedInstanceForTesting();
        auto table = Table::object();
        table->show();
        ASSERT_NE(table->background(), nullptr);
        EXPECT_NE(table->background()->texture(), nullptr);
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        ASSERT_EQ(AssetManager::sharedInstance()->themeNames().size(), 3u);
        for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
            table->previewThemeNamed(theme);
            auto* cloth = dynamic_cast<GXSprite*>(table->node()->getChildByTag(Table::kClothTag));
            ASSERT_NE(cloth, nullptr);
            EXPECT_NE(cloth->texture(), nullptr) << theme;
            EXPECT_NE(cloth->getChildByTag(Table::kRollTag), nullptr) << theme;
        }
        table->hide();
        // The caches are emptied so the next device has to load its own pictures instead of
        // finding those of this one, which can share frame names such as "Wood.png".
        GXTextureCache::sharedTextureCache()->removeAllTextures();
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
    }
}

TEST_F(TableOnTheGameResources, PreviewAndAppliedClothOnThePhone) {
    auto table = Table::object();
    auto scene = GXScene::node();
    scene->addChild(table->node());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->startAnimation();
    table->show();
    screenshot("table-wood.png");
    postPreviewTheme("Dragon");
    // 15 steps are a quarter of a second, enough for the 0.2 second slide to end before the
    // picture is taken.
    host::ManualClock::advance(15);
    screenshot("table-dragon-preview.png");
    postApplyTheme("Dragon");
    host::ManualClock::advance(15);
    screenshot("table-dragon-applied.png");
    table->hide();
}

}  // namespace
