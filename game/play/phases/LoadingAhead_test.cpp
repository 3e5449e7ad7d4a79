// The phases load what the next one shows while the child still watches the current one: the next
// phase finds its pictures in the texture cache when it starts, and they leave the cache as they did
// when the phase read them itself. On the real play scene and the generated resources (the phone).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/thread/testing/TurnUntil.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine/scene/GXScene.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "game/party/CakeChoice.h"
#include "game/party/CakeSpot.h"
#include "game/party/Candles.h"
#include "game/party/testing/PartyStage.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/scenes/RestartWidget.h"
#include "game/support/RetinaNames.h"
#include "game/support/UniversalResources.h"
#include "game/table/Table.h"

namespace {

using Textures = std::map<std::string, GXTexture2D*>;

class LoadingAheadTest : public gametesting::PartyStage {
protected:
    static std::string sheet(const std::string& name) { return textureKeyOfSheetUniversal(name); }
    static std::string picture(const std::string& name) {
        return GXFileUtils::sharedFileUtils()->standarizePath(getRetinaName(name));
    }
    static GXTexture2D* cached(const std::string& key) {
        return GXTextureCache::sharedTextureCache()->textureForKey(key).get();
    }
    // The texture loader's call backs until every key is cached; the cached texture by key.
    static Textures arrived(const std::vector<std::string>& keys) {
        const auto all = [&keys] {
            for (const std::string& key : keys) {
                if (!cached(key)) return false;
            }
            return true;
        };
        base::testing::turnUntil(all);
        Textures textures;
        for (const std::string& key : keys) textures[key] = cached(key);
        return textures;
    }
    static std::vector<std::string> stillCached(const std::vector<std::string>& keys) {
        std::vector<std::string> out;
        for (const std::string& key : keys) {
            if (cached(key)) out.push_back(key);
        }
        return out;
    }
    static std::vector<std::string> startScreen() {
        return {sheet("Start.plist"), picture(MainMenuLayer::startBackgroundName())};
    }
    static std::vector<std::string> roundStart() {
        return {sheet("Background.plist"),        sheet("Cloth_rolls.plist"),         sheet("Tray.plist"),
                sheet("Shadows.plist"),           sheet("Dragon/Cake.plist"),          sheet("Panda/Cake.plist"),
                sheet("Rainbow/Cake.plist"),      picture("Dragon_Table_cloth.png"),   picture("Panda_Table_cloth.png"),
                picture("Rainbow_Table_cloth.png")};
    }
    // The cake choice's tray in and gone, the washing, then the panel with nothing cached before:
    // what the panel's wait loads ahead.
    Textures waitForRestartFromAnEmptyCache() {
        wait(1.8);
        enter(kWashingPhase);
        wait(1.0);
        GXSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrames();
        GXTextureCache::sharedTextureCache()->removeAllTextures();
        enter(kWaitingForRestartPhase);
        std::vector<std::string> keys = roundStart();
        for (const std::string& key : startScreen()) keys.push_back(key);
        return arrived(keys);
    }
};

TEST_F(LoadingAheadTest, TheCandlesPicturesLoadWhileAGiftIsChosenAndLeaveWithTheCandles) {
    InstructionsPicture::resetSessionForTesting();
    const bool instructions = InstructionsPicture::wouldShow();  // unless five runs have shown it
    std::vector<std::string> keys{sheet("Mask.plist"), sheet("Dragon/Candle.plist"), sheet("Candlelight.plist")};
    if (instructions) keys.push_back(picture(InstructionsPicture::pictureFile()));
    enter(kChoosePackagePhase);
    const Textures ahead = arrived(keys);
    for (const std::string& key : keys) ASSERT_NE(ahead.at(key), nullptr) << key;

    enter(kBlowCandlesPhase);
    auto* shown = object<InstructionsPicture>("instrPicture");
    ASSERT_EQ(shown->picture() != nullptr, instructions);
    if (instructions) tapAt({240, 160});
    auto* lights = object<Lights>("lights");
    ASSERT_EQ(lights->node()->children()->count(), 1u);
    EXPECT_EQ(static_cast<GXSprite*>(lights->node()->children()->objectAtIndex(0))->texture(),
              ahead.at(sheet("Mask.plist")));
    wait(0.1);
    ASSERT_FALSE(object<Candles>("candles")->items().empty());
    // The picture, tapped away, has left already; the sheets are the ones loaded ahead.
    if (instructions) {
        EXPECT_EQ(cached(keys.back()), nullptr);
        keys.pop_back();
    }
    for (const std::string& key : keys) EXPECT_EQ(cached(key), ahead.at(key)) << key;

    // Gone with the candles and the darkness, as before.
    enter(kServeCakePhase);
    wait(4.5);
    EXPECT_EQ(stillCached(keys), std::vector<std::string>{});
}

TEST_F(LoadingAheadTest, ALiftedCakesPlatesLoadAheadAndThoseOfCakesNotChosenLeaveWithTheTray) {
    wait(1.8);
    auto* tray = object<CakeTray>("cakeTray");
    const CGPoint spot = AssetManager::sharedInstance()->cakePosition();
    // Panda lifted and put back, then Dragon chosen.
    const CGPoint panda = tray->cakes().at("Panda")->position();
    down(1, panda);
    move(1, spot);
    const Textures pandaPlates = arrived({sheet("Panda/Plates.plist")});
    ASSERT_NE(pandaPlates.at(sheet("Panda/Plates.plist")), nullptr);
    move(1, panda);
    up(1, panda);
    wait(0.5);
    const CGPoint dragon = tray->cakes().at("Dragon")->position();
    down(1, dragon);
    const Textures dragonPlates = arrived({sheet("Dragon/Plates.plist")});
    ASSERT_NE(dragonPlates.at(sheet("Dragon/Plates.plist")), nullptr);
    move(1, spot);
    up(1, spot);
    ASSERT_EQ(phaseKey(), "choosePlates");

    // The cake's plate shows the sheet loaded ahead; the other theme's goes when the tray has gone.
    GXNode* plate = object<CakeSpot>("cakeSpot")->container()->getChildByTag(CakeSpot::kPlateTag);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(static_cast<GXSprite*>(plate)->texture(), dragonPlates.at(sheet("Dragon/Plates.plist")));
    wait(1.0);
    EXPECT_EQ(cached(sheet("Panda/Plates.plist")), nullptr);
    EXPECT_EQ(cached(sheet("Dragon/Plates.plist")), dragonPlates.at(sheet("Dragon/Plates.plist")));
}

TEST_F(LoadingAheadTest, ThePanelLoadsDuringTheWashingAndANewRoundFindsItsPicturesWhileTheStartScreensGo) {
    wait(1.8);
    enter(kWashingPhase);
    const Textures panel = arrived({sheet("Restart.plist")});
    ASSERT_NE(panel.at(sheet("Restart.plist")), nullptr);
    enter(kWaitingForRestartPhase);
    GXNode* shownPanel = object<RestartWidget>("restartWidget")->node()->getChildByTag(RestartWidget::kPanelTag);
    ASSERT_NE(shownPanel, nullptr);
    EXPECT_EQ(static_cast<GXSprite*>(shownPanel)->texture(), panel.at(sheet("Restart.plist")));

    const Textures ahead = waitForRestartFromAnEmptyCache();
    for (const auto& [key, texture] : ahead) ASSERT_NE(texture, nullptr) << key;

    enter(kChooseCakePhase);
    EXPECT_EQ(object<Table>("table")->background()->texture(), ahead.at(sheet("Background.plist")));
    EXPECT_TRUE(stillCached(startScreen()).empty()) << "a new round, not the start screen";
    wait(1.8);
    auto* tray = object<CakeTray>("cakeTray");
    EXPECT_EQ(tray->trayBody()->texture(), ahead.at(sheet("Tray.plist")));
    for (const auto& [theme, cake] : tray->cakes()) {
        EXPECT_EQ(cake->scalingSprite()->texture(), ahead.at(sheet(theme + "/Cake.plist"))) << theme;
    }
    for (const std::string& key : roundStart()) EXPECT_EQ(cached(key), ahead.at(key)) << key;
    EXPECT_EQ(cached(sheet("Restart.plist")), nullptr) << "the panel's sheet went with the panel";

    // The theme applied, the table's pictures go as before: its cloth, the chosen cake and the tray stay.
    drag(tray->cakes().at("Panda")->position(), AssetManager::sharedInstance()->cakePosition());
    wait(1.0);
    EXPECT_EQ(stillCached(roundStart()),
              (std::vector<std::string>{sheet("Tray.plist"), sheet("Panda/Cake.plist"), picture("Panda_Table_cloth.png")}));
}

TEST_F(LoadingAheadTest, GoingHomeFindsTheStartScreensPicturesAndDropsTheRoundsNoOneHolds) {
    const Textures ahead = waitForRestartFromAnEmptyCache();
    for (const auto& [key, texture] : ahead) ASSERT_NE(texture, nullptr) << key;
    enter(kReturnHomePhase);
    for (const std::string& key : startScreen()) EXPECT_EQ(cached(key), ahead.at(key)) << key;
    EXPECT_TRUE(stillCached(roundStart()).empty());
    wait(0.5);
    auto* home = dynamic_cast<MainMenuLayer*>(static_cast<GXNode*>(director->runningScene()->children()->objectAtIndex(0)));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(static_cast<GXSprite*>(home->playButton()->normalImage())->texture(), ahead.at(sheet("Start.plist")));
}

}  // namespace
