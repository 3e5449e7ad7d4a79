#include "game/party/CakeChoice.h"

#include <gtest/gtest.h>

#include "base/fs/Bundle.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "game/party/CakeSpot.h"
#include "game/party/testing/PartyStage.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

using Lines = std::vector<std::string>;

class CakeChoiceTest : public gametesting::PartyStage {
protected:
    CakeTray* tray() const { return object<CakeTray>("cakeTray"); }
    CakeSpot* spot() const { return object<CakeSpot>("cakeSpot"); }
    CakeItem* cake(const char* theme) const { return tray()->cakes().at(theme).get(); }
    // Where a cake rests on screen once the tray is in.
    CGPoint cakeAt(const char* theme) const { return cake(theme)->position(); }
    void trayIn() { wait(1.2 + 0.6); }
    bool textureLoaded(const std::string& name) const {
        const std::string path = GXFileUtils::sharedFileUtils()->standarizePath(name);
        return GXTextureCache::sharedTextureCache()->textureForKey(path) != nullptr;
    }
};

TEST_F(CakeChoiceTest, TraySlidesInAfterTheDelayWithOneCakePerThemeAtItsFraction) {
    EXPECT_EQ(phaseLines(), Lines{"-[ChooseCake phaseWillEnterFromPhase:]"});
    wait(1.1);
    EXPECT_EQ(tray()->container(), nullptr);  // nothing before 1.2 s
    wait(0.2);
    ASSERT_NE(tray()->container(), nullptr);
    const float h = tray()->trayBody()->contentSize().height;
    EXPECT_FLOAT_EQ(tray()->trayBody()->boundingBox().size.width, 480);
    EXPECT_LT(tray()->container()->position().y, 0);
    wait(0.5);
    EXPECT_EQ(tray()->container()->position(), CGPointZero);

    // Each product rounded to float before the sum: 16.67 %, 49.97 % and 83.27 % of the width.
    const char* themes[] = {"Dragon", "Panda", "Rainbow"};
    const float xs[] = {80.016f, 80.016f + 159.84f, 80.016f + 319.68f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(themes[i]);
        EXPECT_EQ(cakeAt(themes[i]).x, xs[i]);
        EXPECT_FLOAT_EQ(cakeAt(themes[i]).y, static_cast<float>(h * 0.333));
        EXPECT_EQ(layer->objectNamed("cakeTrayObject" + std::to_string(i + 1)), cake(themes[i]));
        EXPECT_TRUE(cake(themes[i])->allowDrag());
    }
}

TEST_F(CakeChoiceTest, ACakeWhoseSheetCannotBeReadShowsNoOtherThemesCake) {
    // The generated set without the Panda cake's sheet. The sheets share their frame names: the Panda
    // cake must not show the Dragon cake found under them, or a cake chosen by its looks would lay
    // another theme's table and be cut into another theme's pieces.
    gametesting::ResourceFolder resources;
    resources.linkFilesOf(base::Bundle::mainBundle()->bundlePath(),
                          [](const std::string& name) { return name.starts_with("Panda/Cake"); });
    trayIn();
    ASSERT_EQ(tray()->cakes().size(), 3u);
    EXPECT_EQ(cake("Panda")->scalingSprite()->texture(), nullptr);
    EXPECT_EQ(cake("Panda")->scalingSprite()->fullSizeSprite()->texture(), nullptr);
    GXTexture2D* dragon = cake("Dragon")->scalingSprite()->texture();
    GXTexture2D* rainbow = cake("Rainbow")->scalingSprite()->texture();
    EXPECT_NE(dragon, nullptr);
    EXPECT_NE(rainbow, nullptr);
    EXPECT_NE(dragon, rainbow);
}

TEST_F(CakeChoiceTest, ALiftedCakePreviewsItsThemeLocksTheOthersAndGoesBackWhenReleasedAway) {
    trayIn();
    const CGPoint home = cakeAt("Panda");
    down(1, home);
    EXPECT_FALSE(cake("Dragon")->allowDrag());
    EXPECT_FALSE(cake("Rainbow")->allowDrag());
    EXPECT_EQ(AssetManager::sharedInstance()->currentTheme(), "Panda");
    ASSERT_NE(spot()->dropShadow(), nullptr);  // the big cake's shadow on the spot
    // A second finger on another cake picks nothing up.
    down(2, cakeAt("Dragon"));
    EXPECT_FALSE(object<CakeItem>("cakeTrayObject1")->dragging()->isDragging());
    up(2, cakeAt("Dragon"));
    move(1, {home.x + 40, home.y + 30});
    wait(0.2);
    EXPECT_EQ(cake("Panda")->draggingSprite()->parent(), cake("Panda")->node());
    EXPECT_FLOAT_EQ(cake("Panda")->draggingSprite()->scale(), 1.1f);
    screenshot("party-cake-lifted.png");
    up(1, {home.x + 40, home.y + 30});

    EXPECT_EQ(themeNotes, (Lines{"PreviewTheme Panda in chooseCake", "HideThemePreview Panda in chooseCake"}));
    EXPECT_EQ(cake("Panda")->scalingSprite()->parent(), cake("Panda")->node());  // small again, at home, at once
    EXPECT_EQ(cake("Panda")->draggingSprite()->parent(), nullptr);
    EXPECT_EQ(spot()->dropShadow(), nullptr);
    for (const char* theme : {"Dragon", "Panda", "Rainbow"}) EXPECT_TRUE(cake(theme)->allowDrag()) << theme;
    EXPECT_EQ(AssetManager::sharedInstance()->currentTheme(), "Panda");  // chosen at the lift, kept
    EXPECT_EQ(phaseKey(), "chooseCake");
    EXPECT_FALSE(played("cake_out.caf"));
}

TEST_F(CakeChoiceTest, ACakeDroppedOnTheSpotLaysTheTableInItsThemeAndSettlesOnThePlate) {
    trayIn();
    const CGPoint cakePosition = AssetManager::sharedInstance()->cakePosition();
    const base::Weak<GXTexture2D> dragonCakes(cake("Dragon")->scalingSprite()->texture());
    const base::Weak<GXTexture2D> pandaCakes(cake("Panda")->scalingSprite()->texture());
    // Anywhere inside the spot's box: the cake still lands on the plate's centre.
    drag(cakeAt("Rainbow"), {cakePosition.x + 60, cakePosition.y - 50});

    // The phase changed before the theme was applied; then the cake's sound.
    EXPECT_EQ(themeNotes, (Lines{"PreviewTheme Rainbow in chooseCake", "ApplyTheme Rainbow in choosePlates"}));
    EXPECT_EQ(phaseLines(), (Lines{"-[ChooseCake phaseWillEnterFromPhase:]", "-[ChooseCake phaseWillExitToPhase:]",
                                   "-[ChoosePlates phaseWillEnterFromPhase:]"}));
    EXPECT_TRUE(played("cake_out.caf"));
    ASSERT_NE(spot()->container(), nullptr);
    GXNode* landed = spot()->container()->getChildByTag(CakeSpot::kCakeTag);
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(landed, spot()->draggingSprite());
    EXPECT_NE(spot()->container()->getChildByTag(CakeSpot::kPlateTag), nullptr);
    EXPECT_EQ(spot()->dropShadow(), nullptr);
    wait(0.15);
    EXPECT_EQ(landed->position(), CGPointZero);
    EXPECT_FLOAT_EQ(landed->scale(), 1.0f);

    // The tray slides away and keeps only the chosen theme's cake pictures.
    wait(0.6);
    EXPECT_EQ(tray()->node()->childrenCount(), 0u);
    EXPECT_EQ(layer->objectNamed("cakeTrayObject3"), nullptr);
    EXPECT_TRUE(textureLoaded("Rainbow/Cake.png"));
    EXPECT_FALSE(textureLoaded("Dragon/Cake.png"));
    EXPECT_FALSE(textureLoaded("Panda/Cake.png"));
    EXPECT_TRUE(dragonCakes.expired() && pandaCakes.expired()) << "freed, not only out of the cache";
}

TEST_F(CakeChoiceTest, TheSpotLetsTheCakeVanishAndHandsOverItsPlate) {
    trayIn();
    drag(cakeAt("Dragon"), AssetManager::sharedInstance()->cakePosition());
    const base::Weak<GXTexture2D> cakePicture(spot()->draggingSprite()->texture());
    wait(0.6);  // the tray has gone with its cakes
    spot()->hideCake();
    EXPECT_FALSE(played("cake_out.caf"));  // unloaded
    wait(0.25);
    EXPECT_EQ(spot()->container()->getChildByTag(CakeSpot::kCakeTag), nullptr);
    EXPECT_TRUE(cakePicture.expired());  // its texture left the cache and the memory with it
    const base::Ref<GXNode> plate = spot()->takeContainer();
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->parent(), nullptr);
    EXPECT_NE(plate->getChildByTag(CakeSpot::kPlateTag), nullptr);
    EXPECT_EQ(spot()->node()->childrenCount(), 0u);
}

// However many themes the settings hold, every cake the tray laid out leaves the game with it.
TEST_F(CakeChoiceTest, EveryThemesCakeGoesWithTheTray) {
    gametesting::ResourceFolder resources;
    resources.linkBundleWithSettings([](base::Value& settings) { settings.set("Zebra", settings["Dragon"]); });
    AssetManager::resetSharedInstanceForTesting();

    trayIn();
    ASSERT_EQ(tray()->items().size(), 4u);
    EXPECT_EQ(layer->objectNamed("cakeTrayObject4"), cake("Zebra"));
    drag(cakeAt("Dragon"), AssetManager::sharedInstance()->cakePosition());
    wait(1);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(layer->objectNamed("cakeTrayObject" + std::to_string(i)), nullptr) << i;
}

TEST_F(CakeChoiceTest, ACakeChoiceLeftBeforeItsTrayCameLaysNoTrayOutAfterwards) {
    enter(kChoosePlatesPhase);
    wait(2);
    EXPECT_EQ(tray()->node()->childrenCount(), 0u);
    EXPECT_EQ(layer->objectNamed("cakeTrayObject1"), nullptr);
}

// Left and entered again before the tray came: only the second entry's set-up runs, after its own delay.
TEST_F(CakeChoiceTest, ACakeChoiceEnteredAgainWithinItsDelaySlidesTheTrayInOnceAfterTheNewDelay) {
    wait(0.6);
    enter(kWaitingForRestartPhase);
    enter(kChooseCakePhase);
    wait(1.1);  // past the first entry's delay
    EXPECT_EQ(tray()->node()->childrenCount(), 0u);
    wait(0.2);
    ASSERT_NE(tray()->container(), nullptr);
    wait(0.5);
    EXPECT_EQ(tray()->container()->position(), CGPointZero);
    EXPECT_EQ(tray()->node()->childrenCount(), 1u);
    EXPECT_EQ(tray()->items().size(), 3u);
}

TEST_F(CakeChoiceTest, PlayingAgainSlidesANewTrayIn) {
    trayIn();
    drag(cakeAt("Dragon"), AssetManager::sharedInstance()->cakePosition());
    wait(1);
    enter(kWaitingForRestartPhase);
    enter(kChooseCakePhase);
    wait(1.1);
    EXPECT_EQ(tray()->node()->childrenCount(), 0u);
    wait(0.7);
    ASSERT_EQ(tray()->items().size(), 3u);
    EXPECT_EQ(tray()->container()->position(), CGPointZero);
    EXPECT_TRUE(cake("Panda")->allowDrag());
}

}  // namespace
