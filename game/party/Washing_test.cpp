#include "game/party/Washing.h"

#include <gtest/gtest.h>

#include "base/fs/Bundle.h"
#include "game/party/CakeSpot.h"
#include "game/party/testing/PartyStage.h"
#include "game/support/testing/ResourceFolder.h"
#include "host/Accelerometer.h"

namespace {

class WashingTest : public gametesting::PartyStage {
protected:
    // The table as the serving leaves it, then the tub up and the dishes laid.
    void washNow() {
        enter(kChoosePlatesPhase);
        wait(1.1);
        enter(kServeCakePhase);
        wait(0.6);
        enter(kWashingPhase);
        wait(0.6);
    }
    WashingTray* tray() const { return object<WashingTray>("washingTray"); }
    DirtyDish* dish(size_t i) const { return tray()->dirtyObjects().at(i).get(); }
    static void tilt(double x, double y, int readings) {
        for (int i = 0; i < readings; ++i) {
            host::Accelerometer::sharedAccelerometer()->simulate({x, y, 0, 0});
            wait(0.04);
        }
    }
    CGPoint inTub() const { return {240, tray()->dropTarget()->dropFrame().size.height / 2}; }
};

TEST_F(WashingTest, TheCakePlatePlatesAndGlassesBecomeDishesAndOneCarriedIntoTheTubSinksOnce) {
    washNow();
    // The cake plate, three plates, three glasses.
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    EXPECT_EQ(tray()->drownedCount(), 7);
    EXPECT_EQ(layer->objectNamed("dirtyDishObject7"), dish(6));
    // The cake plate is picked up within the cake spot's drop area, where the cake was dropped.
    const CGRect cakeArea = object<CakeSpot>("cakeSpot")->dropTarget()->dropFrame();
    EXPECT_TRUE(CGRectEqualToRect(dish(0)->dragging()->dragStartFrame(), cakeArea));
    EXPECT_EQ(host::Accelerometer::sharedAccelerometer()->delegate(), tray());
    screenshot("washing-dishes.png");

    // Carried: bubbles while over the table; it sinks as soon as it enters the tub, before the lift.
    const CGPoint from = dish(1)->position();
    down(1, from);
    move(1, {from.x, from.y - 5});
    EXPECT_TRUE(tray()->bubbling());
    move(1, inTub());
    EXPECT_TRUE(dish(1)->drowned());
    EXPECT_EQ(tray()->drownedCount(), 6);
    EXPECT_TRUE(played("dish_splash1.caf") || played("dish_splash2.caf") || played("dish_splash3.caf"));
    EXPECT_EQ(console.messages().back(), "Left 6");
    // Out of the tub and in again in the same drag: still counted once.
    move(1, {240, 300});
    move(1, inTub());
    EXPECT_EQ(tray()->drownedCount(), 6);
    up(1, inTub());
    EXPECT_FALSE(tray()->bubbling());
    wait(3.1);
    EXPECT_EQ(dish(1)->node()->parent(), nullptr);
}

TEST_F(WashingTest, TheTubBubblesUntilTheLastOfTwoCarriedDishesIsLetGo) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    const CGPoint a = dish(1)->position(), b = dish(2)->position();
    down(1, a);
    move(1, {a.x, a.y - 5});
    down(2, b);
    move(2, {b.x, b.y - 5});
    ASSERT_TRUE(dish(1)->dragging()->isDragging() && dish(2)->dragging()->isDragging());
    // One hand sets its dish down on the table: the other still carries one.
    up(1, {a.x, a.y - 5});
    EXPECT_TRUE(tray()->bubbling());
    move(2, inTub());
    EXPECT_TRUE(dish(2)->drowned());
    up(2, inTub());
    EXPECT_FALSE(tray()->bubbling());
}

TEST_F(WashingTest, TiltSlidesTheDishesSmoothedAndOnScreenAndTheLastSplashEndsTheRound) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    // A dish held by the finger stays put; one step of full tilt moves the others 0.3 × slip.
    const CGPoint held = dish(0)->position();
    const CGPoint free = dish(1)->position();
    down(1, held);
    tilt(1, 0, 1);
    EXPECT_NEAR(dish(0)->position().x, held.x, 0.01);
    EXPECT_NEAR(dish(0)->position().y, held.y, 0.01);
    EXPECT_NEAR(dish(1)->position().x - free.x, 0.3 * dish(1)->slipFactor(), 0.01);
    up(1, held);
    // Flat: the smoothed tilt decays by 30 % a reading.
    const CGPoint before = dish(1)->position();
    tilt(0, 0, 1);
    EXPECT_NEAR(dish(1)->position().x - before.x, 0.21 * dish(1)->slipFactor(), 0.01);
    // Far to the left: every dish stops at the screen's edge.
    tilt(-1, 0, 200);
    for (const auto& d : tray()->dirtyObjects()) EXPECT_EQ(d->position().x, 0) << d->position().x;

    // Tilted towards the tub until every dish has sunk; the round ends 1.5 s after the last splash.
    for (int i = 0; i < 200 && tray()->drownedCount() > 0; ++i) tilt(0, -1, 1);
    ASSERT_EQ(tray()->drownedCount(), 0);
    EXPECT_EQ(phaseKey(), "washing");
    wait(1.1);
    EXPECT_EQ(phaseKey(), "washing");
    wait(0.5);
    EXPECT_EQ(phaseKey(), "waitingForRestart");
    EXPECT_TRUE(played("applause.caf"));
    EXPECT_TRUE(tray()->dirtyObjects().empty());
    EXPECT_EQ(layer->objectNamed("dirtyDishObject1"), nullptr);
    EXPECT_EQ(host::Accelerometer::sharedAccelerometer()->delegate(), nullptr);
}

// After the last splash the game moves on to another phase, or leaves washing and comes back to it, before
// the tub goes: the tub's end of the round belonged to the visit left, so it neither hides a tub shown
// since nor leads to the restart panel.
TEST_F(WashingTest, WashingLeftAfterTheLastSplashLeadsNowhereWhenTheDelayEnds) {
    const std::vector<std::vector<const char*>> ways = {{kChooseCakePhase}, {kServeCakePhase, kWashingPhase}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.back());
        washNow();
        ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
        for (size_t i = 0; i < 7; ++i) drag(dish(i)->position(), inTub());
        ASSERT_EQ(tray()->drownedCount(), 0);
        wait(0.3);
        for (const char* key : way) enter(key);
        wait(1.6);
        EXPECT_EQ(phaseKey(), way.back());
        if (phaseKey() == kWashingPhase) {
            ASSERT_NE(tray()->container(), nullptr);
            EXPECT_EQ(tray()->container()->position(), CGPointZero);  // still up
        }
    }
}

// The last round's washing ended with the device tilted hard towards the tub; the next round's starts
// with the device flat, and its dishes stay where they were laid.
TEST_F(WashingTest, ANewWashingUpTakesNoTiltFromTheLastOne) {
    washNow();
    for (int i = 0; i < 200 && tray()->drownedCount() > 0; ++i) tilt(0, -1, 1);
    ASSERT_EQ(tray()->drownedCount(), 0);
    wait(1.6);
    ASSERT_EQ(phaseKey(), "waitingForRestart");

    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    std::vector<CGPoint> laid;
    for (const auto& d : tray()->dirtyObjects()) laid.push_back(d->position());
    tilt(0, 0, 5);
    for (size_t i = 0; i < laid.size(); ++i) {
        EXPECT_EQ(dish(i)->position().x, laid[i].x) << i;
        EXPECT_EQ(dish(i)->position().y, laid[i].y) << i;
    }
}

TEST_F(WashingTest, DishesTiltedAgainstTheRightEdgeStillSinkWhenTiltedDown) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    tilt(1, 0, 200);
    for (const auto& d : tray()->dirtyObjects()) EXPECT_EQ(d->position().x, 480) << d->position().x;
    for (int i = 0; i < 200 && tray()->drownedCount() > 0; ++i) tilt(0, -1, 1);
    EXPECT_EQ(tray()->drownedCount(), 0);
    wait(1.6);
    EXPECT_EQ(phaseKey(), "waitingForRestart");
}

TEST_F(WashingTest, DishesLetGoInTheTubWithoutBeingCarriedOverItSinkAndEndTheRound) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    const base::Ref<DirtyDish> first(dish(0));
    // Each finger lifts in the tub at a point its moves never reached (a fast flick, a mouse let go).
    for (size_t i = 0; i < 7; ++i) {
        const CGPoint from = dish(i)->position();
        down(1, from);
        move(1, {from.x + 3, from.y + 3});
        up(1, inTub());
        EXPECT_TRUE(dish(i)->drowned()) << i;
        EXPECT_EQ(tray()->drownedCount(), static_cast<int32_t>(6 - i));
    }
    const base::Weak<base::Object> lastDropped(tray()->dropTarget()->droppedObject());
    ASSERT_NE(lastDropped.lock(), nullptr);
    wait(3.1);
    EXPECT_EQ(first->node()->parent(), nullptr);  // sunk, not left lying in the tub
    EXPECT_EQ(phaseKey(), "waitingForRestart");
    // The tub has gone: it keeps the last dish dropped in it no longer (not until the next round's drop).
    EXPECT_EQ(tray()->dropTarget()->droppedObject(), nullptr);
    EXPECT_EQ(lastDropped.lock(), nullptr);
}

TEST_F(WashingTest, ADishLetGoBeyondTheWindowsEdgeRestsOnTheEdgeAndCanBeCarriedOn) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    const CGPoint from = dish(1)->position();
    drag(from, {-200, from.y + 400});
    EXPECT_EQ(dish(1)->position(), (CGPoint{0, 320}));
    EXPECT_EQ(dish(1)->dragging()->dragPosition(), (CGPoint{0, 320}));
    drag({2, 318}, inTub());
    EXPECT_TRUE(dish(1)->drowned());
    EXPECT_EQ(tray()->drownedCount(), 6);
}

TEST_F(WashingTest, TheLastDishHeldInTheTubLeavesNoBubblesPlayingWhenTheTubGoes) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    for (size_t i = 1; i < 7; ++i) drag(dish(i)->position(), inTub());
    // The last one is carried in and held there while the tub goes.
    down(1, dish(0)->position());
    move(1, inTub());
    EXPECT_TRUE(tray()->bubbling());
    wait(1.1);
    EXPECT_FALSE(tray()->bubbling());
    EXPECT_EQ(tray()->bubbleSound(), nullptr);
    wait(0.5);
    EXPECT_EQ(phaseKey(), "waitingForRestart");
    up(1, inTub());
    EXPECT_FALSE(tray()->bubbling());
}

TEST_F(WashingTest, ATubShownAgainWhileItStillSlidesAwayKeepsItsNewDishes) {
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    enter(kWaitingForRestartPhase);  // the tub slides away over 0.5 s, then clears itself
    wait(0.1);
    enter(kServeCakePhase);
    enter(kWashingPhase);
    wait(1.5);
    ASSERT_NE(tray()->container(), nullptr);
    EXPECT_EQ(tray()->container()->parent(), tray()->node());
    EXPECT_EQ(tray()->container()->position(), CGPointZero);  // slid up
    EXPECT_EQ(tray()->node()->childrenCount(), 1u);           // the old tub has gone
    ASSERT_FALSE(tray()->dirtyObjects().empty());
    EXPECT_EQ(tray()->drownedCount(), static_cast<int32_t>(tray()->dirtyObjects().size()));
    EXPECT_EQ(layer->objectNamed("dirtyDishObject1"), dish(0));
    EXPECT_EQ(host::Accelerometer::sharedAccelerometer()->delegate(), tray());
}

// Without its sheet the tub is blank, as other objects without their pictures are, but it still stands along the
// bottom edge a fingertip high: dishes carried there sink and the round ends (with no height nothing could be
// carried into it).
TEST_F(WashingTest, ATubWithoutItsPicturesStillTakesTheDishesAndTheRoundEnds) {
    gametesting::ResourceFolder resources;
    resources.linkFilesOf(base::Bundle::mainBundle()->bundlePath(),
                          [](const std::string& name) { return name.starts_with("Washing"); });
    washNow();
    EXPECT_TRUE(console.contains("no sprite sheet \"Washing.plist\" could be read; its frames are missing"));
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    EXPECT_EQ(tray()->dropTarget()->dropFrame(), (CGRect{{0, 0}, {480, WashingTray::kBareTubHeight}}));
    EXPECT_EQ(tray()->container()->position(), CGPointZero);  // slid up
    for (size_t i = 0; i < 7; ++i) drag(dish(i)->position(), inTub());
    EXPECT_EQ(tray()->drownedCount(), 0);
    wait(1.6);
    EXPECT_EQ(phaseKey(), "waitingForRestart");
}

// Glasses without their sheet are blank, but each stands a fingertip's square where it is: carried into the tub,
// they sink and the round ends (with no size they could only be tilted there).
TEST_F(WashingTest, GlassesWithoutTheirPicturesAreStillCarriedIntoTheTubAndTheRoundEnds) {
    gametesting::ResourceFolder resources;
    resources.linkFilesOf(base::Bundle::mainBundle()->bundlePath(),
                          [](const std::string& name) { return name.starts_with("Glasses"); });
    washNow();
    ASSERT_EQ(tray()->dirtyObjects().size(), 7u);
    for (size_t i = 0; i < 7; ++i) drag(dish(i)->position(), inTub());
    EXPECT_EQ(tray()->drownedCount(), 0);
    wait(1.6);
    EXPECT_EQ(phaseKey(), "waitingForRestart");
}

}  // namespace
