#include "game/party/Gifts.h"

#include <gtest/gtest.h>

#include "game/objects/PropertyTrigger.h"
#include "game/party/CakeChoice.h"
#include "game/party/CakeSpot.h"
#include "game/party/Plates.h"
#include "game/party/testing/PartyStage.h"
#include "game/support/UniversalResources.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

class GiftsTest : public gametesting::PartyStage {
protected:
    void SetUp() override {
        PartyStage::SetUp();
        if (HasFatalFailure()) return;
        // Which phase the gift on the table arrives in.
        arrivals = base::NotificationCenter::defaultCenter()->addObserverForName(
            kAddGameObjectsNotification, nullptr, nullptr, [this](base::Notification* n) {
                const auto* objects = dynamic_cast<const GameObjectDictionary*>(n->object());
                if (objects && objects->objectForKey("giftOnTable")) giftArrivedIn = phaseKey();
            });
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter()->removeObserver(arrivals.get());
        PartyStage::TearDown();
    }
    GiftsTray* tray() const { return object<GiftsTray>("giftsTray"); }
    GiftSpot* spot() const { return object<GiftSpot>("giftSpot"); }
    GiftOnTray* gift(int i) const { return tray()->gifts().at(i).get(); }
    static CGPoint giftPosition() { return AssetManager::sharedInstance()->giftPosition(); }
    // From the plates, as in a game: the tray at +0.5 s, dragging at +1.0 s.
    void enterFromThePlates() {
        enter(kChoosePlatesPhase);
        enter(kChoosePackagePhase);
        wait(1.1);
    }
    // A gift on the table that answers taps, as the serving sets it up.
    GiftOnTable* giftOnTable() {
        enterFromThePlates();
        drag(gift(1)->position(), giftPosition());
        auto* placed = object<GiftOnTable>("giftOnTable");
        if (placed) placed->tap()->allowTapOnObject(placed);
        // The candles begin with the instructions picture over the table: tap it away.
        if (auto* picture = object<InstructionsPicture>("instrPicture"); picture && picture->picture()) tapAt({240, 160});
        wait(0.2);
        return placed;
    }
    void tapGift() { tapAt(giftPosition()); }

    base::Ref<base::NotificationObserver> arrivals;
    std::string giftArrivedIn = "never";
};

TEST_F(GiftsTest, TheTrayBringsOneGiftPerNameAndOneGiftDroppedOnTheSpotStartsTheCandles) {
    enter(kChoosePlatesPhase);
    enter(kChoosePackagePhase);
    wait(0.55);
    ASSERT_EQ(tray()->gifts().size(), 3u);
    const float h = tray()->trayBody()->contentSize().height;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gift(i)->position().x, 91.2f + static_cast<float>(480 * 0.31 * i)) << i;
        EXPECT_FLOAT_EQ(gift(i)->position().y, static_cast<float>(h * 0.36));
        EXPECT_EQ(layer->objectNamed("gift" + std::to_string(i + 1)), gift(i));
    }
    EXPECT_TRUE(gift(0)->dragging()->dropTargets().empty());
    wait(0.5);
    ASSERT_EQ(gift(0)->dragging()->dropTargets().size(), 1u);

    // Let go away from the spot: back to the tray in 0.2 s, with its sound.
    drag(gift(0)->position(), {240, 170});
    EXPECT_TRUE(played("cake_out.caf"));
    GXSprite* carried = gift(0)->draggingItem()->bigSprite();
    wait(0.25);
    EXPECT_NEAR(carried->position().x, gift(0)->position().x, 0.01);
    EXPECT_NEAR(carried->position().y, gift(0)->position().y, 0.01);
    EXPECT_EQ(gift(0)->draggingItem()->smallSprite()->parent(), gift(0)->node());
    EXPECT_EQ(phaseKey(), "choosePackage");

    // On the spot: the phase changes at once, before the gift stands on the table.
    down(1, gift(2)->position());
    EXPECT_NE(spot()->dropShadow(), nullptr);
    move(1, {giftPosition().x - 30, giftPosition().y + 20});
    up(1, {giftPosition().x - 30, giftPosition().y + 20});
    EXPECT_EQ(phaseKey(), "blowCandles");
    EXPECT_EQ(giftArrivedIn, "blowCandles");
    EXPECT_EQ(spot()->dropShadow(), nullptr);
    EXPECT_TRUE(spot()->dropTarget()->disabled());
    auto* placed = object<GiftOnTable>("giftOnTable");
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->name(), "rainbow");
    EXPECT_EQ(spot()->gift(), placed);
    EXPECT_EQ(placed->node()->parent(), spot()->node());
    wait(0.15);
    EXPECT_EQ(placed->node()->position(), giftPosition());
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(gift(i)->dragging()->dropTargets().empty());
        EXPECT_TRUE(gift(i)->dragging()->disabled());
    }
    wait(0.5);
    EXPECT_EQ(layer->objectNamed("gift1"), nullptr);  // the tray has gone
    screenshot("party-gift-on-the-table.png");
}

TEST_F(GiftsTest, ThreeTapsUnwrapTheGiftAndEveryFurtherTapPlaysItsSurprise) {
    GiftOnTable* gift = giftOnTable();
    ASSERT_NE(gift, nullptr);
    EXPECT_EQ(gift->state(), 0u);
    tapGift();
    EXPECT_EQ(gift->state(), 1u);
    EXPECT_TRUE(played("unwrapping_1.caf"));
    EXPECT_EQ(gift->surpriseName(), "");
    wait(0.15);
    const std::string surprise = gift->surpriseName();
    ASSERT_NE(surprise, "");
    tapGift();
    EXPECT_EQ(gift->state(), 2u);
    EXPECT_TRUE(played("unwrapping_2.caf"));
    GXNode* lid = gift->node()->getChildByTag(GiftOnTable::kLidTag);
    auto* toy = static_cast<GXSprite*>(gift->node()->getChildByTag(GiftOnTable::kSurpriseTag));
    ASSERT_NE(lid, nullptr);
    ASSERT_NE(toy, nullptr);
    const CGPoint lidAt = lid->position();
    tapGift();
    EXPECT_EQ(gift->state(), 3u);
    EXPECT_TRUE(played("unwrapping_3.caf"));
    wait(0.55);
    const CGPoint by = AssetManager::sharedInstance()->pointForKey("Gift Lid Removal Target", "Common");
    EXPECT_EQ(lid->position(), (CGPoint{lidAt.x + by.x, lidAt.y + by.y}));

    // The surprise: its frames at 0.05 s each, its sound soundDelayFrames / 20 s after the tap, its
    // first frame shown again at the end; taps meanwhile change nothing.
    const base::Value info = AssetManager::sharedInstance()->valueForKey("Gifts", "Common")[surprise];
    const int frames = info["animationFrames"].intValue();
    const double soundDelay = info["soundDelayFrames"].intValue() / 20.0;
    const auto first = toy->displayFrame();
    tapGift();
    EXPECT_EQ(gift->state(), 3u);
    EXPECT_EQ(toy->numberOfRunningActions(), 1u);
    wait(soundDelay - 0.04);
    EXPECT_FALSE(played(gift->soundName()));
    tapGift();
    wait(0.05);
    EXPECT_TRUE(played(gift->soundName()));
    AUSimpleAudio::end();
    wait(frames * 0.05 - soundDelay - 0.1);
    EXPECT_EQ(toy->numberOfRunningActions(), 1u);
    wait(0.15);
    EXPECT_EQ(toy->numberOfRunningActions(), 0u);
    EXPECT_TRUE(toy->isFrameDisplayed(first.get()));
    EXPECT_FALSE(played(gift->soundName()));  // the tap during the animation played nothing
    EXPECT_EQ(gift->surpriseName(), surprise);
}

TEST_F(GiftsTest, SurprisesNotListedByNameLeaveTheBoxEmptyInsteadOfFailing) {
    // "Gifts" written as a list: it has entries but no names to choose among.
    gametesting::ResourceFolder resources;
    resources.writePlist("Settings.plist",
                         base::Value::dictionary({{"Common", base::Value::dictionary({{"Gifts", base::Value(base::Value::Array{
                                                                                                     base::Value("bear"),
                                                                                                     base::Value("robot")})}})}}));
    AssetManager::resetSharedInstanceForTesting();
    const auto gift = GiftOnTable::giftWithName("dragon", CGPointZero);
    ASSERT_NE(gift, nullptr);
    for (int tap = 0; tap < 4; ++tap) gift->tapped();
    EXPECT_EQ(gift->state(), GiftOnTable::kLastState);
    EXPECT_EQ(gift->surpriseName(), "");
    EXPECT_EQ(gift->surpriseAnimation(), nullptr);
}

TEST_F(GiftsTest, ASurpriseStillPlayingWhenTheGiftLeavesTheTableGoesWithIt) {
    GiftOnTable* gift = giftOnTable();
    ASSERT_NE(gift, nullptr);
    for (int tap = 0; tap < 3; ++tap) {
        tapGift();
        wait(0.15);
    }
    wait(0.5);
    tapGift();  // the surprise plays
    const base::Weak<GXNode> toy(gift->node()->getChildByTag(GiftOnTable::kSurpriseTag));
    ASSERT_GT(toy.lock()->numberOfRunningActions(), 0u);
    ASSERT_GT(gift->surpriseAnimation()->frames().size() * 0.05, 0.55);  // longer than the spot's slide
    // The washing up takes the gift away mid-play: nothing keeps the toy after.
    spot()->hide();
    wait(2.0);
    EXPECT_EQ(toy.lock(), nullptr);
}

// A surprise's sheet leaves the caches with its gift, the toy keeping its pictures while it still shows: on a
// retina tablet each sheet is a 2048-point square, and every toy a session drew stayed in memory until home.
TEST_F(GiftsTest, TheSurprisesSheetLeavesMemoryWithItsGift) {
    GiftOnTable* gift = giftOnTable();
    ASSERT_NE(gift, nullptr);
    for (int tap = 0; tap < 3; ++tap) {
        tapGift();
        wait(0.6);
    }
    tapGift();  // the surprise plays
    const std::string surprise = gift->surpriseName();
    ASSERT_NE(surprise, "");
    const std::string key = textureKeyOfSheetUniversal("gift_" + surprise + ".plist");
    const base::Weak<GXTexture2D> sheet(GXTextureCache::sharedTextureCache()->textureForKey(key).get());
    ASSERT_NE(sheet.lock(), nullptr);

    spot()->hide();
    wait(0.4);  // the toy plays on while the spot slides away: its frames still find their sheet
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->textureForKey(key), sheet.lock());
    wait(0.2);
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->textureForKey(key), nullptr);
    EXPECT_EQ(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(surprise + "_1.png"), nullptr);
    EXPECT_EQ(sheet.lock(), nullptr);

    // The next round's gift, taken away just after its first tap, chooses its surprise while the spot
    // slides away: that sheet goes too.
    ASSERT_NE(giftOnTable(), nullptr);
    tapGift();
    spot()->hide();
    wait(0.6);
    for (const std::string& cached : GXTextureCache::sharedTextureCache()->allKeys()) {
        EXPECT_EQ(cached.find("gift_"), std::string::npos) << cached;
    }
}

// The gift carried from the tray is kept by the spot it was dropped on until the round's washing up takes
// the gift away, not until the next round's gift is dropped.
TEST_F(GiftsTest, TheGiftCarriedFromTheTrayIsLetGoWhenTheSpotHides) {
    ASSERT_NE(giftOnTable(), nullptr);
    const base::Weak<base::Object> dropped(spot()->dropTarget()->droppedObject());
    ASSERT_NE(dropped.lock(), nullptr);
    wait(0.6);  // the tray has gone with its items
    spot()->hide();
    wait(0.6);
    EXPECT_EQ(spot()->dropTarget()->droppedObject(), nullptr);
    EXPECT_EQ(dropped.lock(), nullptr);
}

TEST_F(GiftsTest, ASecondTapBeforeTheSurpriseWasChosenStillOpensABoxWithARealToy) {
    GiftOnTable* gift = giftOnTable();
    ASSERT_NE(gift, nullptr);
    tapGift();
    tapGift();  // within 0.1 s of the first
    EXPECT_EQ(gift->state(), 2u);
    const std::string surprise = gift->surpriseName();
    ASSERT_NE(surprise, "");
    auto* toy = static_cast<GXSprite*>(gift->node()->getChildByTag(GiftOnTable::kSurpriseTag));
    ASSERT_NE(toy, nullptr);
    EXPECT_TRUE(toy->isFrameDisplayed(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(surprise + "_1.png")));
    ASSERT_NE(gift->surpriseAnimation(), nullptr);
    wait(0.2);  // the delayed choice keeps the one made
    EXPECT_EQ(gift->surpriseName(), surprise);
    tapGift();
    tapGift();
    EXPECT_EQ(toy->numberOfRunningActions(), 1u);
}

TEST_F(GiftsTest, TheGiftLeavesTheGameWithItsRoundAndANewOneIsTheNewestToTouch) {
    GiftOnTable* first = giftOnTable();
    ASSERT_NE(first, nullptr);
    const base::Ref<GiftOnTable> keep(first);
    // A new gift while the old one is still there (a round played again before washing up).
    enter(kChoosePackagePhase);
    wait(0.2);
    drag(gift(0)->position(), giftPosition());
    auto* second = object<GiftOnTable>("giftOnTable");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(layer->gameObjects()->keys().back(), "giftOnTable");
    // The first tray's slide-out, still under way when the second came, took nothing of the second.
    wait(0.4);
    EXPECT_NE(layer->objectNamed("gift2"), nullptr);
    EXPECT_EQ(tray()->gifts().size(), 3u);
    wait(0.3);
    EXPECT_EQ(layer->objectNamed("gift2"), nullptr);  // its own slide-out

    spot()->hide();
    EXPECT_EQ(layer->objectNamed("giftOnTable"), nullptr);
    EXPECT_EQ(spot()->gift(), nullptr);
    wait(0.55);
    EXPECT_EQ(spot()->node()->childrenCount(), 0u);
    spot()->show();
    EXPECT_EQ(spot()->node()->position(), CGPointZero);
    EXPECT_FALSE(spot()->dropTarget()->disabled());
}

TEST_F(GiftsTest, TheSpotShownAgainWhileItStillSlidesAwayKeepsItsNewGift) {
    ASSERT_NE(giftOnTable(), nullptr);
    spot()->hide();  // slides away over 0.5 s, then clears the spot
    wait(0.1);
    enter(kChoosePackagePhase);
    wait(0.3);
    drag(gift(0)->position(), giftPosition());
    GiftOnTable* second = spot()->gift();
    ASSERT_NE(second, nullptr);
    wait(1.0);  // past the end of the first slide
    EXPECT_EQ(spot()->node()->position(), CGPointZero);
    EXPECT_EQ(second->node()->parent(), spot()->node());
    EXPECT_EQ(spot()->node()->childrenCount(), 1u);
}

TEST_F(GiftsTest, ARoundPlayedAgainWithoutWashingUpStartsFromAnEmptyTable) {
    // The three choices as a child makes them: a cake, a plate on each place, a gift.
    const auto chooseAll = [this](const char* theme) {
        wait(1.8);
        drag(object<CakeTray>("cakeTray")->cakes().at(theme)->position(), AssetManager::sharedInstance()->cakePosition());
        wait(1.1);
        auto* stacks = object<PlatesTray>("platesTray");
        for (int k = 0; k < 3; ++k) {
            const CGPoint place = CGPointFromString(AssetManager::sharedInstance()->platePositions()[k].stringValue());
            drag(stacks->stacks().at(k)->position(), place);
        }
        wait(1.1);
        drag(gift(0)->position(), giftPosition());
        wait(0.6);
    };
    chooseAll("Dragon");
    ASSERT_EQ(phaseKey(), "blowCandles");
    enter(kWaitingForRestartPhase);
    enter(kChooseCakePhase);
    themeNotes.clear();
    chooseAll("Panda");
    ASSERT_EQ(phaseKey(), "blowCandles");
    EXPECT_EQ(themeNotes, (std::vector<std::string>{"PreviewTheme Panda in chooseCake", "ApplyTheme Panda in choosePlates"}));
    EXPECT_EQ(object<CakeSpot>("cakeSpot")->node()->childrenCount(), 1u);
    EXPECT_EQ(object<Plates>("plates")->node()->childrenCount(), 3u);
    EXPECT_EQ(spot()->node()->childrenCount(), 1u);
    EXPECT_EQ(layer->gameObjects()->keys().back(), "giftOnTable");
    EXPECT_EQ(spot()->gift()->name(), "dragon");
    screenshot("party-second-round-chosen.png");
}

}  // namespace
