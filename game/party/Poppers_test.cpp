/*
 * Plays poppers and decorations on a staged party and checks their slides, the single burst, the
 * delayed pop and what is let go afterwards. Three tests enter the plates phase and have the plate
 * group make the poppers; the other two build a popper or a decoration directly. The waits are
 * chosen around the durations in the code, just past the end of a slide or either side of the pop,
 * so changing a duration there means changing the waits here.
 */
#include "game/party/Poppers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/support/testing/DeviceScope.h"
#include "game/party/Plates.h"
#include "game/party/testing/PartyStage.h"
#include "game/support/UniversalResources.h"

namespace {

class PoppersTest : public gametesting::PartyStage {
protected:
    Plates* plates() const { return object<Plates>("plates"); }
    // The places are laid out as after the cake choice.
    void enterFromTheCakeChoice() {
        enter(kChoosePlatesPhase);
        wait(1.1);
    }
};

// Follows one popper from its waiting place through slide, burst and a second tap, then clears the
// whole group.
TEST_F(PoppersTest, PoppersWaitOffTheTableSlideInAndBurstOnceForGood) {
    enterFromTheCakeChoice();
    plates()->showDarirPoppers();
    // Stops the test here if the count is wrong, before the first popper is indexed.
    ASSERT_EQ(plates()->darirPoppers().size(), 2u);
    DarirPopper* popper = plates()->darirPoppers()[0].get();
    EXPECT_EQ(layer->objectNamed("darirPopper1"), popper);
    EXPECT_EQ(popper->node()->parent(), plates()->node());
    EXPECT_EQ(popper->node()->position(), popper->offPosition());
    ASSERT_EQ(popper->popAnimation()->frames().size(), 39u);
    popper->show();
    // The slide takes 0.4 s; the extra 0.05 s lets it finish.
    wait(0.45);
    EXPECT_EQ(popper->node()->position(), popper->onPosition());

    popper->tap()->allowTapOnObject(popper);
    const CGRect r = popper->tapRect();
    const CGPoint inside{CGRectGetMidX(r), CGRectGetMidY(r)};
    tapAt(inside);
    EXPECT_TRUE(popper->popped());
    auto* sprite = static_cast<GXSprite*>(popper->node()->getChildByTag(DarirPopper::kSpriteTag));
    // Brackets the pop: still silent 0.75 s after the tap, heard by 0.85 s, with the delay at 0.8
    // s.
    wait(0.75);
    EXPECT_FALSE(played("darir_popper.caf"));
    wait(0.1);
    EXPECT_TRUE(played("darir_popper.caf"));
    // Brings the time since the tap to 0.75 + 0.1 + 1.2 = 2.05 s, past the 1.95 s burst.
    wait(1.2);  // 39 × 0.05 s from the tap
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    // The burst must rest on its last frame and not return to the first.
    EXPECT_TRUE(sprite->isFrameDisplayed(popper->popAnimation()->frames().back()->spriteFrame()));
    // Forgets the pop already played, so the check after the second tap can only see a new one.
    AUSimpleAudio::end();
    tapAt(inside);
    // Longer than the 0.8 s delay, so a second pop would have been heard by now.
    wait(1);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    EXPECT_FALSE(played("darir_popper.caf"));

    // Clearing the group takes places and poppers out of the game and forgets them.
    plates()->cleanup();
    EXPECT_EQ(plates()->node()->childrenCount(), 0u);
    EXPECT_TRUE(plates()->items().empty());
    EXPECT_TRUE(plates()->darirPoppers().empty());
    // The layer must have dropped its named entries too, not just the group its lists.
    for (const char* key : {"plateSpotObject1", "plateSpotObject3", "darirPopper2"}) {
        EXPECT_EQ(layer->objectNamed(key), nullptr) << key;
    }
}

TEST_F(PoppersTest, APopperStillBurstingWhenThePlacesAreClearedGoesWithItsBurst) {
    enterFromTheCakeChoice();
    plates()->showDarirPoppers();
    DarirPopper* popper = plates()->darirPoppers()[0].get();
    popper->show();
    wait(0.45);
    popper->tap()->allowTapOnObject(popper);
    const CGRect r = popper->tapRect();
    tapAt({CGRectGetMidX(r), CGRectGetMidY(r)});
    // A weak reference, so the test itself does not keep the sprite alive and can see when its
    // last owner lets go.
    const base::Weak<GXNode> sprite(popper->node()->getChildByTag(DarirPopper::kSpriteTag));
    // Makes sure the burst is really running when the places are cleared; otherwise the test would
    // prove nothing about it.
    ASSERT_GT(sprite.lock()->numberOfRunningActions(), 0u);
    // The washing up clears the places half-way through the burst: nothing keeps the popper after.
    plates()->hide();
    // Outlasts the 1.95 s burst.
    wait(2.0);
    EXPECT_EQ(sprite.lock(), nullptr);
}

TEST_F(PoppersTest, ARetinaTabletsPoppersTakeTheirFramesFromBothSheets) {
    const gxtesting::DeviceScope tablet(host::DeviceKind::TabletRetina, 2);
    // Empties the cache so that frames loaded earlier for another device cannot stand in for those
    // of the two tablet sheets.
    GXSpriteFrameCache::sharedSpriteFrameCache()->removeSpriteFrames();
    auto popper = DarirPopper::popperWithRotation(18, {0, -100}, {0, 10}, CGRectMake(0, 0, 50, 50));
    ASSERT_NE(popper, nullptr);
    EXPECT_EQ(popper->popAnimation()->frames().size(), 39u);
    auto* sprite = static_cast<GXSprite*>(popper->node()->getChildByTag(DarirPopper::kSpriteTag));
    // Before any tap the popper shows the first frame of its own animation.
    EXPECT_TRUE(sprite->isFrameDisplayed(popper->popAnimation()->frames().front()->spriteFrame()));
    EXPECT_FLOAT_EQ(sprite->rotation(), 18);
    EXPECT_EQ(sprite->anchorPoint(), (CGPoint{0.5f, 0.25f}));
}

// The poppers' sheets (two on a retina tablet) leave the caches when the places are cleared at washing time.
TEST_F(PoppersTest, ClearingThePlacesLetsGoOfThePoppersSheets) {
    enterFromTheCakeChoice();
    // The second pass shows poppers again in the same group, so it also relies on the first pass
    // having cleared it.
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "retina tablet" : "phone");
        std::optional<gxtesting::DeviceScope> device;
        // The optional makes the device a tablet for this pass only; the scope ends with the loop
        // body.
        if (tablet) device.emplace(host::DeviceKind::TabletRetina, 2);
        const std::vector<std::string> sheets =
            tablet ? std::vector<std::string>{"Darir_Poppers1.plist", "Darir_Poppers2.plist"}
                   : std::vector<std::string>{"Darir_Poppers.plist"};
        plates()->showDarirPoppers();
        ASSERT_FALSE(plates()->darirPoppers().empty());
        auto* frames = GXSpriteFrameCache::sharedSpriteFrameCache();
        auto* textures = GXTextureCache::sharedTextureCache();
        // The frame must be there first, or its absence after the clean-up would mean nothing.
        EXPECT_NE(frames->spriteFrameByName("popper_00001.png"), nullptr);
        // Each sheet's texture as a burst leaves it (a frame's texture loads when first drawn).
        for (const std::string& sheet : sheets)
            ASSERT_NE(textures->addImage(textureKeyOfSheetUniversal(sheet)), nullptr) << sheet;

        plates()->cleanup();
        // The first and last numbers stand for the whole run of 39.
        EXPECT_EQ(frames->spriteFrameByName("popper_00001.png"), nullptr);
        EXPECT_EQ(frames->spriteFrameByName("popper_00039.png"), nullptr);
        for (const std::string& sheet : sheets)
            EXPECT_EQ(textures->textureForKey(textureKeyOfSheetUniversal(sheet)), nullptr) << sheet;
    }
}

TEST_F(PoppersTest, ADecorationSlidesToItsPlaceAndBackThenLetsGoOfItsSheet) {
    // Has to come before show, which takes the sheet's path from the current theme.
    AssetManager::sharedInstance()->setCurrentTheme("Rainbow");
    auto decorations = Decorations::decorationsWithStartPosition({-80, 40}, {60, 40});
    layer->addChild(decorations->node());
    decorations->show();
    // This frame stands for the theme's whole gift sheet: present after show, gone once hide has
    // finished.
    EXPECT_NE(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("Gift_rainbow_1.png"), nullptr);
    wait(0.55);
    EXPECT_EQ(decorations->node()->position(), (CGPoint{60, 40}));
    decorations->hide();
    wait(0.55);
    EXPECT_EQ(decorations->node()->position(), (CGPoint{-80, 40}));
    // The picture is gone although the node itself still sits in the layer.
    EXPECT_EQ(decorations->node()->childrenCount(), 0u);
    EXPECT_EQ(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("Gift_rainbow_1.png"), nullptr);
}

}  // namespace
