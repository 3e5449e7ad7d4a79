// The party played the way small children play it: random taps and drags of up to three fingers over
// the whole screen (and a little past its edges) in every phase and across every phase change, fingers
// cancelled or let go outside the window, the window losing its focus or hidden and shown again, then
// the phase finished on purpose. Whatever the fingers did, nothing stays half-dragged or out of reach,
// every phase can still be finished and the round ends at the panel (or at home).
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/party/CakeChoice.h"
#include "game/party/CakePieces.h"
#include "game/party/Candles.h"
#include "game/party/Drinks.h"
#include "game/party/Gifts.h"
#include "game/party/Plates.h"
#include "game/party/Washing.h"
#include "game/party/testing/PartyStage.h"
#include "game/scenes/InstructionsPicture.h"
#include "game/scenes/RestartWidget.h"

namespace {

class PartyMonkeyTest : public gametesting::PartyStage, public ::testing::WithParamInterface<unsigned> {
protected:
    static CGPoint centre(CGRect r) { return {CGRectGetMidX(r), CGRectGetMidY(r)}; }
    // The middle of the part of frame that lies on the screen, where a finger can reach it.
    static CGPoint withinReach(CGRect frame) {
        const float left = std::max(CGRectGetMinX(frame), 1.0f), right = std::min(CGRectGetMaxX(frame), 479.0f);
        const float bottom = std::max(CGRectGetMinY(frame), 1.0f), top = std::min(CGRectGetMaxY(frame), 319.0f);
        return {(left + right) / 2, (bottom + top) / 2};
    }

    // Anywhere on the screen, now and then a little outside it.
    CGPoint anywhere() {
        std::uniform_real_distribution<float> x(-12, 492), y(-12, 332);
        const CGPoint any{x(rng), y(rng)};
        if (!aimed || !layer->gameObjects() || std::uniform_int_distribution<int>(0, 1)(aim) == 0) return any;
        // Half the time where something is: what can be picked up, dropped on or tapped.
        std::vector<CGRect> spots;
        for (const std::string& key : layer->gameObjects()->keys()) {
            VDGameObject* object = layer->gameObjects()->objectForKey(key);
            if (const Dragging* drag = object->dragging()) spots.push_back(drag->dragStartFrame());
            if (const DropTarget* target = object->dropTarget()) spots.push_back(target->dropFrame());
            if (const Tap* tap = object->tap()) {
                for (const CGRect& r : tap->tapRects()) spots.push_back(r);
            }
        }
        std::erase_if(spots, [](const CGRect& r) { return r.size.width <= 0 || r.size.height <= 0; });
        if (spots.empty()) return any;
        return centre(spots[std::uniform_int_distribution<size_t>(0, spots.size() - 1)(aim)]);
    }
    bool aimed = false;
    std::mt19937 aim;
    int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    // Fingers 2 to 4 do random things for the given number of events; the finishing moves use finger 1.
    void monkey(int events) {
        for (int e = 0; e < events; ++e) {
            const int64_t finger = 2 + roll(3);
            const bool isDown = fingers.contains(finger);
            switch (roll(isDown ? 10 : 4)) {
                case 0:
                    wait(roll(25) / 60.0);
                    break;
                default:
                    if (!isDown) {
                        down(finger, anywhere());
                        if (tracker->touch(finger)) fingers.insert(finger);
                    } else if (roll(10) < 7) {
                        move(finger, last.contains(finger) && roll(2) ? near(last[finger]) : anywhere());
                    } else if (roll(8) == 0) {
                        cancel(finger);  // the window lost every touch
                        fingers.clear();
                    } else {
                        up(finger, anywhere());
                        fingers.erase(finger);
                    }
            }
            if (const host::Touch* touch = tracker->touch(finger)) {
                const host::Point p = touch->locationInView(nullptr);
                last[finger] = {p.x, 320 - p.y};
            }
            lifeEvent();
        }
    }
    // Now and then the window loses its focus and gets it back (the director pauses and resumes, as
    // the game's delegate has it), or is hidden and shown again (every touch cancelled, frames stop).
    // A stream of its own, so that the fingers' stream stays as it was.
    void lifeEvent() {
        const int what = std::uniform_int_distribution<int>(0, 119)(life);
        if (what == 0) {
            cancel(2);
            fingers.clear();
            director->pause();
            director->stopAnimation();
            wait(0.5);
            director->startAnimation();
            director->resume();
        } else if (what < 3) {
            director->isPaused() ? director->resume() : director->pause();
        }
    }
    CGPoint near(CGPoint p) {
        std::uniform_real_distribution<float> d(-30, 30);
        return {p.x + d(rng), p.y + d(rng)};
    }
    void liftAll() {
        director->resume();  // the window has its focus again before the deliberate play
        for (const int64_t finger : fingers) up(finger, anywhere());
        fingers.clear();
        last.clear();
    }

    // Home was pressed on the end panel: the play scene is being left, or has been.
    bool goneHome() const { return !layer->gameObjects() || phaseKey() == kReturnHomePhase; }

    // With every finger up and the table given time to settle: nothing dragged or tapped any more.
    void expectSettled(const std::string& where) {
        wait(1.0);
        if (goneHome()) return;
        ASSERT_NE(layer->gameObjects(), nullptr) << where;
        // What slides in (the jugs, after the serving's pause) takes its place, and its drag frame,
        // when it arrives: give what may still be on its way a little longer.
        for (int more = 0; more < 4 && !outOfReach().empty(); ++more) wait(0.5);
        for (const std::string& key : outOfReach()) ADD_FAILURE() << key << " out of reach " << where;
        for (const std::string& key : layer->gameObjects()->keys()) {
            VDGameObject* object = layer->gameObjects()->objectForKey(key);
            const Dragging* drag = object->dragging();
            const Tap* tap = object->tap();
            EXPECT_FALSE(drag && drag->isDragging()) << key << " " << where;
            EXPECT_FALSE(tap && tap->isTapping()) << key << " " << where;
        }
        if (GetParam() == 1) screenshot("monkey-1-" + std::to_string(++_shots) + "-" + phaseKey() + ".png");
        EXPECT_NE(phaseKey(), "none") << where;
    }

    // What can be picked up and lies beyond a finger's reach.
    std::vector<std::string> outOfReach() const {
        std::vector<std::string> keys;
        for (const std::string& key : layer->gameObjects()->keys()) {
            const Dragging* drag = layer->gameObjects()->objectForKey(key)->dragging();
            const bool pickable = drag && !drag->disabled() && drag->dragStartFrame().size.width > 0 &&
                                  (!drag->dropTargets().empty() || !drag->hoverTargets().empty());
            if (pickable && !CGRectIntersectsRect(drag->dragStartFrame(), CGRectMake(0, 0, 480, 320))) keys.push_back(key);
        }
        return keys;
    }

    // One deliberate step that finishes the current phase (finger 1, other fingers may be down).
    void finishPhase() {
        director->resume();  // played with the window's focus
        const std::string key = phaseKey();
        AssetManager* assets = AssetManager::sharedInstance();
        if (key == kChooseCakePhase) {
            wait(1.8);
            const auto cakes = object<CakeTray>("cakeTray")->cakes();
            for (const auto& [theme, cake] : cakes) {
                if (phaseKey() == key && !cake->dragging()->isDragging()) drag(cake->position(), assets->cakePosition());
            }
        } else if (key == kChoosePlatesPhase) {
            wait(1.1);
            const auto places = object<Plates>("plates")->items();
            const auto stacks = object<PlatesTray>("platesTray")->stacks();
            for (size_t k = 0; k < places.size() && phaseKey() == key; ++k) {
                const CGPoint place = CGPointFromString(assets->platePositions()[k].stringValue());
                // A laid place takes no plate; one whose plate was carried away is free again.
                for (size_t s = 0; s < stacks.size() && !places[k]->dropTarget()->disabled(); ++s) {
                    if (!stacks[s]->dragging()->isDragging()) drag(stacks[s]->position(), place);
                }
            }
        } else if (key == kChoosePackagePhase) {
            wait(1.1);
            const auto gifts = object<GiftsTray>("giftsTray")->gifts();
            for (const auto& gift : gifts) {
                if (phaseKey() == key && !gift->dragging()->isDragging()) drag(gift->position(), assets->giftPosition());
            }
        } else if (key == kBlowCandlesPhase) {
            if (auto* shown = object<InstructionsPicture>("instrPicture"); shown && shown->picture()) tapAt({240, 160});
            auto* candles = object<Candles>("candles");
            wait(0.5 * static_cast<double>(candles->items().size()) + 0.3);
            const auto items = candles->items();
            for (const auto& candle : items) {
                if (candle->lit()) tapAt(centre(candle->tapRect()));
            }
        } else if (key == kServeCakePhase) {
            wait(2.8);
            const auto places = object<Pieces>("pieces")->items();  // copies: the last bite empties both
            auto eat = [&](PieceSpot* place) {
                for (int bite = 0; bite < 6 && !place->tap()->disabled(); ++bite) tapAt(centre(place->tapRect()));
            };
            // A jug rests where it is let go, perhaps over a plate: back to its place first.
            const auto jugs = object<TableItems>("tableItems")->jugs();
            for (const auto& jug : jugs) drag(withinReach(jug->dragging()->dragStartFrame()), jug->finalPosition());
            for (const auto& place : places) eat(place.get());
            const auto pieces = object<CakeInPieces>("cakeInPieces")->items();
            for (const auto& piece : pieces) {
                if (phaseKey() != key) break;
                if (piece->dragging()->disabled() || piece->dragging()->isDragging()) continue;
                for (const auto& place : places) {
                    if (place->dropTarget()->disabled()) continue;  // a piece is being eaten there
                    drag(piece->position(), centre(place->dropTarget()->dropFrame()));
                    eat(place.get());
                    break;
                }
            }
        } else if (key == kWashingPhase) {
            wait(0.6);
            auto* tub = object<WashingTray>("washingTray");
            const CGRect band = tub->dropTarget()->dropFrame();
            const auto dishes = tub->dirtyObjects();
            for (const auto& dish : dishes) {
                if (!dish->drowned() && !dish->dragging()->isDragging()) {
                    drag(withinReach(dish->dragging()->dragStartFrame()), {CGRectGetMidX(band), CGRectGetMinY(band) + 10});
                }
            }
            wait(1.6);
        } else if (key == kWaitingForRestartPhase) {
            wait(2.5);
            GXNode* panel = object<RestartWidget>("restartWidget")->node()->getChildByTag(RestartWidget::kPanelTag);
            if (panel) {
                tapAt(panel->convertToWorldSpace(assets->pointForKey("Replay Button Position", "Common")));
            }
        }
    }

    // What holds the phase up, on the console and in a screenshot.
    void describeStuckPhase() {
        if (phaseKey() == kServeCakePhase) {
            for (const auto& piece : object<CakeInPieces>("cakeInPieces")->items()) {
                std::cerr << "piece at " << piece->position().x << "," << piece->position().y << " disabled "
                          << piece->dragging()->disabled() << " dragging " << piece->dragging()->isDragging()
                          << " drops " << piece->dragging()->dropTargets().size() << "\n";
            }
            for (const auto& place : object<Pieces>("pieces")->items()) {
                std::cerr << "place item " << (place->draggingItem() != nullptr) << " state " << place->currentStateIdx()
                          << " dropdisabled " << place->dropTarget()->disabled() << " tapdisabled "
                          << place->tap()->disabled() << "\n";
            }
            std::cerr << "count " << object<CakeInPieces>("cakeInPieces")->piecesCount() << "\n";
        }
        if (phaseKey() == kWashingPhase) {
            for (const auto& dish : object<WashingTray>("washingTray")->dirtyObjects()) {
                std::cerr << "dish at " << dish->position().x << "," << dish->position().y << " drowned "
                          << dish->drowned() << " disabled " << dish->dragging()->disabled() << " dragging "
                          << dish->dragging()->isDragging() << " drops " << dish->dragging()->dropTargets().size() << "\n";
            }
            std::cerr << "left " << object<WashingTray>("washingTray")->drownedCount() << "\n";
        }
        if (phaseKey() == kChoosePlatesPhase) {
            for (const auto& place : object<Plates>("plates")->items()) {
                std::cerr << "place item " << (place->draggingItem() != nullptr) << " dropdisabled "
                          << place->dropTarget()->disabled() << " frame " << place->dropTarget()->dropFrame().origin.x << ","
                          << place->dropTarget()->dropFrame().origin.y << "\n";
            }
            for (const auto& stack : object<PlatesTray>("platesTray")->stacks()) {
                std::cerr << "stack at " << stack->position().x << "," << stack->position().y << " plates "
                          << stack->draggableItems().size() << " disabled " << stack->dragging()->disabled() << " drops "
                          << stack->dragging()->dropTargets().size() << "\n";
            }
        }
        screenshot("monkey-stuck-" + std::to_string(GetParam()) + ".png");
    }
    int _shots = 0;
    std::mt19937 rng;
    std::mt19937 life;
    std::set<int64_t> fingers;
    std::map<int64_t, CGPoint> last;
};

TEST_P(PartyMonkeyTest, EveryPhaseStillEndsAfterRandomFingers) {
    rng.seed(GetParam());
    life.seed(GetParam() + 1000);
    aim.seed(GetParam() + 2000);
    aimed = GetParam() > 1000;
    seedGameRandom(GetParam());
    const std::vector<std::string> order{kChooseCakePhase, kChoosePlatesPhase, kChoosePackagePhase, kBlowCandlesPhase,
                                         kServeCakePhase,  kWashingPhase,      kWaitingForRestartPhase, kChooseCakePhase};
    // The phase the round reached; the fingers may finish a phase themselves, never skip one.
    size_t reached = 0;
    auto follow = [&](const std::string& where) {
        if (goneHome()) return;
        const std::string now = phaseKey();
        if (now == order.at(reached)) return;
        ASSERT_EQ(now, order.at(reached + 1)) << where;
        ++reached;
    };
    while (reached + 1 < order.size()) {
        const std::string key = order.at(reached);
        SCOPED_TRACE("seed " + std::to_string(GetParam()) + " in " + key);
        // The fingers play at once, during the phase's own set-up and its animations.
        for (int burst = 0; burst < 4; ++burst) {
            monkey(15);
            wait(roll(40) / 60.0);
            follow("fingers in " + key);
        }
        if (roll(2)) {
            liftAll();
            expectSettled("after the fingers in " + key);
            follow("fingers in " + key);
        }
        if (goneHome()) break;  // home was pressed on the panel
        // Finished on purpose, maybe while other fingers still hold something.
        for (int attempt = 0; attempt < 2 && phaseKey() == key; ++attempt) {
            finishPhase();
            if (phaseKey() == key) {
                liftAll();
                expectSettled("before finishing " + key + " again");
            }
        }
        if (phaseKey() == key) describeStuckPhase();
        ASSERT_NE(phaseKey(), key) << "the phase could not be finished";
        follow("finishing " + key);
        if (HasFatalFailure()) return;
        monkey(10);  // fingers across the change
        liftAll();
        expectSettled("after entering " + phaseKey());
        follow("after entering " + phaseKey());
        if (HasFailure()) {
            screenshot("monkey-" + std::to_string(GetParam()) + "-" + phaseKey() + ".png");
            return;
        }
    }
    if (goneHome()) {
        // Home: the start screen fades in.
        wait(1.0);
        EXPECT_NE(director->runningScene(), scene.get());
    }
}

// Seeds that met a home press, a jug left over a plate and a dish let go beyond the edge; from 1000 on
// half the fingers aim at what can be picked up, dropped on or tapped (1011: a laid plate carried away).
INSTANTIATE_TEST_SUITE_P(Seeds, PartyMonkeyTest, ::testing::Values(1u, 2u, 5u, 14u, 30u, 47u, 1011u, 1048u, 1061u, 1074u));

}  // namespace
