#include "game/party/Plates.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "game/objects/PropertyTrigger.h"
#include "game/party/CakeSpot.h"
#include "game/party/testing/PartyStage.h"

namespace {

using Lines = std::vector<std::string>;

class PlatesTest : public gametesting::PartyStage {
protected:
    PlatesTray* tray() const { return object<PlatesTray>("platesTray"); }
    Plates* plates() const { return object<Plates>("plates"); }
    TrayStack* stack(int j) const { return tray()->stacks().at(j).get(); }
    PlateSpot* spot(int k) const { return plates()->items().at(k - 1).get(); }
    // The place's point on screen.
    static CGPoint place(int k) {
        return CGPointFromString(AssetManager::sharedInstance()->platePositions()[k - 1].stringValue());
    }
    // From the cake choice, as in a game: tray and places at +0.5 s, dragging at +1.0 s.
    void enterFromTheCakeChoice() {
        enter(kChoosePlatesPhase);
        wait(1.1);
    }
    size_t platesOn(int j) const { return stack(j)->draggableItems().size(); }
    // How many of the five landing sounds were asked for.
    static int landingSounds() {
        int n = 0;
        for (int i = 1; i <= 5; ++i) n += played("plate_out_0" + std::to_string(i) + ".caf") ? 1 : 0;
        return n;
    }
};

TEST(PlateAngles, EachOfTheThreePlacesFacesTheMiddleAndFurtherPlacesStayUnturned) {
    const std::pair<int32_t, float> cases[] = {{1, 90}, {2, 180}, {3, -90}, {4, 0}, {9, 0}, {0, 0}, {-1, 0}};
    for (const auto& [place, angle] : cases) EXPECT_EQ(plateAngleForPlace(place), angle) << place;
}

TEST_F(PlatesTest, StacksAndPlacesComeAfterTheCakeChoiceWithTheirPlatesTenPointsApart) {
    enter(kChoosePlatesPhase);
    ASSERT_NE(object<CakeSpot>("cakeSpot")->container(), nullptr);  // the cake plate at once
    EXPECT_EQ(tray()->container(), nullptr);
    wait(0.45);
    EXPECT_EQ(tray()->container(), nullptr);
    wait(0.1);
    ASSERT_EQ(tray()->stacks().size(), 3u);
    ASSERT_EQ(plates()->items().size(), 3u);
    const float h = tray()->trayBody()->contentSize().height;
    for (int j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const CGPoint p = stack(j)->position();
        EXPECT_EQ(p.x, 80.016f + static_cast<float>(480 * 0.333 * j));
        EXPECT_FLOAT_EQ(p.y, static_cast<float>(h * 0.333));
        ASSERT_EQ(platesOn(j), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(stack(j)->draggableItems()[i]->homePosition(), (CGPoint{p.x, p.y + (i - 1) * 10.0f}));
        }
        EXPECT_EQ(layer->objectNamed("platesTrayStack" + std::to_string(j + 1)), stack(j));
        EXPECT_EQ(layer->objectNamed("plateSpotObject" + std::to_string(j + 1)), spot(j + 1));
        EXPECT_TRUE(spot(j + 1)->dragging()->disabled());  // empty places hold nothing to pick up
    }
    // Dragging waits for its own delay.
    EXPECT_TRUE(stack(0)->dragging()->dropTargets().empty());
    wait(0.5);
    EXPECT_EQ(stack(0)->dragging()->dropTargets().size(), 3u + 2u);
    EXPECT_EQ(spot(1)->dragging()->dropTargets().size(), 3u + 2u);
    EXPECT_TRUE(spot(1)->dragging()->disabled());
    EXPECT_TRUE(object<PropertyTrigger>("trigger")->isArmed());
}

TEST_F(PlatesTest, EveryPlaceLaidFromOneStackEndsThePhaseWithEachPlateTurnedToTheMiddle) {
    enterFromTheCakeChoice();
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const base::Ref<DraggableItem> top = stack(0)->draggableItems().back();
        drag(stack(0)->position(), place(k));
        EXPECT_EQ(landingSounds(), 1) << "one landing sound per plate";
        AUSimpleAudio::end();  // forgets the sounds heard so far
        ASSERT_NE(spot(k)->draggingItem(), nullptr);
        EXPECT_EQ(spot(k)->draggingItem()->name(), top->name());
        EXPECT_EQ(platesOn(0), 3u - k);
        EXPECT_EQ(stack(0)->dragging()->disabled(), k == 3);  // the third plate taken empties it
        EXPECT_TRUE(spot(k)->dropTarget()->disabled());
        EXPECT_EQ(phaseKey(), k < 3 ? "choosePlates" : "choosePackage");
    }
    wait(0.6);
    const float angles[] = {90, 180, -90};
    for (int k = 1; k <= 3; ++k) {
        GXSprite* laid = spot(k)->draggingItem()->bigSprite();
        EXPECT_EQ(laid->parent(), spot(k)->node());
        EXPECT_FLOAT_EQ(laid->rotation(), angles[k - 1]) << k;
        EXPECT_EQ(laid->position(), CGPointZero);
    }
    EXPECT_EQ(phaseLines().back(), "-[ChoosePackage phaseWillEnterFromPhase:]");
    screenshot("party-plates-laid.png");
}

TEST_F(PlatesTest, ALaidPlaceRefusesASecondPlateAndTheTriggerCountsOnlyPlatesFromTheTray) {
    enterFromTheCakeChoice();
    drag(stack(0)->position(), place(1));
    // While a plate is carried, only free places show its shadow.
    down(1, stack(1)->position());
    EXPECT_EQ(spot(1)->dropShadow(), nullptr);
    EXPECT_NE(spot(2)->dropShadow(), nullptr);
    move(1, place(1));
    up(1, place(1));
    EXPECT_EQ(spot(2)->dropShadow(), nullptr);
    EXPECT_EQ(platesOn(1), 3u);  // back on its stack
    EXPECT_TRUE(played("plate_back.caf"));

    // Moving the plate from place 1 to 2 and 3 never completes the table.
    drag(place(1), place(2));
    EXPECT_FALSE(spot(1)->dropTarget()->disabled());
    EXPECT_TRUE(spot(1)->dragging()->disabled());
    drag(place(2), place(3));
    EXPECT_EQ(object<PropertyTrigger>("trigger")->fullCount(), 1u);
    drag(stack(1)->position(), place(1));
    EXPECT_EQ(phaseKey(), "choosePlates");
    wait(0.6);
    EXPECT_FLOAT_EQ(spot(3)->draggingItem()->bigSprite()->rotation(), -90);
    EXPECT_EQ(spot(2)->node()->childrenCount(), 0u);

    // A plate carried from a place back to a stack lands on top of it and frees the place.
    drag(place(3), stack(2)->position());
    EXPECT_EQ(platesOn(2), 4u);
    EXPECT_EQ(stack(2)->draggableItems().back()->homePosition().y, stack(2)->position().y + 20);
    EXPECT_FALSE(spot(3)->dropTarget()->disabled());
    drag(stack(1)->position(), place(2));
    drag(stack(2)->position(), place(3));
    EXPECT_EQ(phaseKey(), "choosePackage");
}

TEST_F(PlatesTest, APlateLetGoAwayFromEveryTargetGlidesBackOntoTheTopOfItsStack) {
    enterFromTheCakeChoice();
    drag(stack(0)->position(), stack(0)->position());
    EXPECT_EQ(platesOn(0), 3u);
    drag(stack(0)->position(), {240, 200});
    EXPECT_EQ(platesOn(0), 3u);
    const DraggableItem* top = stack(0)->draggableItems().back().get();
    EXPECT_EQ(top->homePosition().y, stack(0)->position().y + 10);
    GXSprite* big = stack(0)->draggingItem()->bigSprite();
    EXPECT_GT(big->position().y, 150);  // it starts where it was let go
    wait(0.25);
    EXPECT_NEAR(big->position().y, top->homePosition().y, 0.01);
    wait(0.25);
    EXPECT_EQ(big->parent(), nullptr);
    EXPECT_EQ(top->smallSprite()->parent(), stack(0)->node());
    EXPECT_FALSE(stack(0)->dragging()->disabled());
    // A laid plate let go away from every target glides back to its place, turned again.
    drag(stack(0)->position(), place(2));
    wait(0.6);
    ASSERT_NE(spot(2)->draggingItem(), nullptr);
    drag(place(2), {250, 120});
    EXPECT_TRUE(spot(2)->dropTarget()->disabled());
    EXPECT_FALSE(spot(2)->dragging()->disabled());
    wait(0.6);
    EXPECT_EQ(spot(2)->draggingItem()->bigSprite()->position(), CGPointZero);
    EXPECT_FLOAT_EQ(spot(2)->draggingItem()->bigSprite()->rotation(), 180);
    EXPECT_EQ(spot(2)->node()->zOrder(), 0);
}

TEST_F(PlatesTest, APlatePickedUpAgainWhileItStillSettlesFollowsTheFingerUnturned) {
    enterFromTheCakeChoice();
    // Just laid (still turning to the middle), and just let go away from every target (still gliding
    // and turning back): picked up again at once, the plate is the finger's, level, wherever it is held.
    const std::pair<const char*, std::function<void()>> settling[] = {
        {"laid", [&] { drag(stack(0)->position(), place(2)); }},
        {"let go", [&] { drag(place(2), {250, 120}); }},
    };
    for (const auto& [what, settle] : settling) {
        SCOPED_TRACE(what);
        settle();
        frames(2);
        const CGPoint held{place(2).x + 40, place(2).y - 60};
        down(1, place(2));
        move(1, held);
        wait(0.6);  // held still while the settling would have gone on
        GXSprite* big = spot(2)->draggingItem()->bigSprite();
        EXPECT_FLOAT_EQ(big->rotation(), 0);
        const CGPoint shown = spot(2)->node()->convertToWorldSpace(big->position());
        EXPECT_NEAR(shown.x, held.x, 0.01);
        EXPECT_NEAR(shown.y, held.y, 0.01);
        up(1, place(2));
        wait(0.6);
        EXPECT_FLOAT_EQ(big->rotation(), 180);
    }
}

TEST_F(PlatesTest, WhatWaitsForTheStacksRunsOnceTheyExist) {
    AssetManager::sharedInstance()->setCurrentTheme("Panda");
    tray()->show();
    EXPECT_TRUE(tray()->stacks().empty());  // made as the slide starts, a frame later
    size_t seen = 0;
    tray()->afterItems([&] { seen = tray()->stacks().size(); });
    EXPECT_EQ(seen, 0u);
    frames(2);
    EXPECT_EQ(seen, 3u);
    seen = 0;
    tray()->afterItems([&] { seen = tray()->stacks().size(); });  // they exist: at once
    EXPECT_EQ(seen, 3u);
}

TEST_F(PlatesTest, EnteredFromAnotherPhaseTheTableIsWiredAsSoonAsTheStacksExist) {
    enter(kChoosePackagePhase);
    enter(kChoosePlatesPhase);
    // No delay: the tray makes its stacks as its slide starts, and only then are they wired.
    frames(2);
    ASSERT_EQ(tray()->stacks().size(), 3u);
    EXPECT_EQ(stack(2)->dragging()->dropTargets().size(), 5u);
    wait(0.6);
    drag(stack(2)->position(), place(2));
    EXPECT_NE(spot(2)->draggingItem(), nullptr);
}

// Children's fingers: several at once, and drags that end without a lift on the table.

TEST_F(PlatesTest, TwoFingersCarryTwoPlatesAtOnceAndAThirdOnAHeldStackTakesNothing) {
    enterFromTheCakeChoice();
    down(1, stack(0)->position());
    down(2, stack(1)->position());
    down(3, stack(0)->position());  // that stack's plate is in the other hand
    EXPECT_EQ(platesOn(0), 2u);
    EXPECT_EQ(platesOn(1), 2u);
    move(1, place(1));
    move(2, place(2));
    move(3, place(3));
    up(3, place(3));
    EXPECT_EQ(spot(3)->draggingItem(), nullptr);
    up(2, place(2));
    up(1, place(1));
    wait(0.6);
    EXPECT_NE(spot(1)->draggingItem(), nullptr);
    EXPECT_NE(spot(2)->draggingItem(), nullptr);
    drag(stack(2)->position(), place(3));
    EXPECT_EQ(phaseKey(), "choosePackage");
}

TEST_F(PlatesTest, APlateLiftedFromAPlaceStaysAboveTheTrayWhileAnotherPlaceSettles) {
    enterFromTheCakeChoice();
    drag(stack(0)->position(), place(1));
    drag(stack(1)->position(), place(2));
    GXNode* group = plates()->node();
    // Two hands lift both plates; one is let go where it was, the other is still carried.
    down(1, place(1));
    down(2, place(2));
    EXPECT_EQ(group->zOrder(), PlateSpot::kLiftedZ);
    up(1, place(1));
    EXPECT_EQ(group->zOrder(), PlateSpot::kLiftedZ) << "the plate in the other hand goes under the tray";
    EXPECT_EQ(spot(2)->node()->zOrder(), PlateSpot::kLiftedZ);
    EXPECT_EQ(spot(1)->node()->zOrder(), 0);
    move(2, stack(2)->position());
    up(2, stack(2)->position());
    EXPECT_EQ(group->zOrder(), 0);
    EXPECT_EQ(spot(2)->node()->zOrder(), 0);
}

TEST_F(PlatesTest, APlateBroughtToAStackWhoseTopPlateIsInTheHandGoesUnderItWhenThatOneComesBack) {
    enterFromTheCakeChoice();
    down(1, stack(0)->position());
    const base::Ref<DraggableItem> carried = stack(0)->draggingItem();
    move(1, {240, 200});
    // Another finger brings a plate from the next stack meanwhile.
    down(2, stack(1)->position());
    move(2, stack(0)->position());
    up(2, stack(0)->position());
    EXPECT_EQ(platesOn(0), 3u);
    up(1, {240, 200});

    ASSERT_EQ(platesOn(0), 4u);
    EXPECT_EQ(stack(0)->draggableItems().back(), carried);
    const CGPoint top{stack(0)->position().x, stack(0)->position().y + 20};
    EXPECT_EQ(carried->homePosition(), top);
    EXPECT_EQ(carried->smallSprite()->position(), top);
    wait(0.25);
    EXPECT_NEAR(carried->bigSprite()->position().y, top.y, 0.01);  // it glides to where it rests
    wait(0.25);
    EXPECT_EQ(stack(0)->node()->childrenCount(), 4u);  // four resting plates, none left in the air
}

TEST_F(PlatesTest, APlateInTheAirWhenTheTrayIsClearedGoesWithTheTray) {
    // Let go 0.3 s after the gift came: it glides home for 0.4 s and the tray is cleared half-way; or
    // still held when the tray is cleared, and let go later.
    for (const double heldFor : {0.3, 1.0}) {
        SCOPED_TRACE(heldFor);
        enterFromTheCakeChoice();
        down(1, stack(0)->position());
        move(1, {240, 200});
        const base::Weak<GXSprite> carried(stack(0)->draggingItem()->bigSprite());
        // The other hand lays every place: the gift comes and the tray slides away with the plate in the air.
        for (int k = 1; k <= 3; ++k) {
            down(2, stack(k == 3 ? 2 : 1)->position());
            move(2, place(k));
            up(2, place(k));
        }
        ASSERT_EQ(phaseKey(), "choosePackage");
        wait(heldFor);
        up(1, {240, 200});
        wait(2.0);
        EXPECT_EQ(carried.lock(), nullptr);
    }
}

TEST_F(PlatesTest, APlateWhoseDragEndsOffTheTableGoesBackOntoItsStack) {
    enterFromTheCakeChoice();
    const std::pair<const char*, std::function<void()>> endings[] = {
        {"cancelled", [this] { cancel(1); }},
        {"let go outside the window", [this] { up(1, {-40, 500}); }},
        {"cancelled as the game goes to the background and back",
         [this] {
             // As the application does when its window is hidden, then shown again.
             cancel(1);
             director->pause();
             director->stopAnimation();
             wait(1.0);
             director->startAnimation();
             director->resume();
         }},
    };
    for (const auto& [how, end] : endings) {
        SCOPED_TRACE(how);
        down(1, stack(0)->position());
        move(1, {240, 200});
        move(1, place(1));  // over a place, not yet dropped
        end();
        wait(0.6);
        EXPECT_EQ(platesOn(0), 3u);
        EXPECT_EQ(stack(0)->draggableItems().back()->smallSprite()->parent(), stack(0)->node());
        EXPECT_EQ(stack(0)->draggingItem()->bigSprite()->parent(), nullptr);
        EXPECT_EQ(spot(1)->draggingItem(), nullptr);
        EXPECT_EQ(spot(1)->dropShadow(), nullptr);
        EXPECT_FALSE(stack(0)->dragging()->isDragging());
    }
    for (int k = 1; k <= 3; ++k) drag(stack(k - 1)->position(), place(k));
    EXPECT_EQ(phaseKey(), "choosePackage");
}

}  // namespace
