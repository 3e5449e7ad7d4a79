/*
 * Covers spawns and the actions often combined with them: delays, time reversal and forced
 * targets. Recording members show the order of starts, updates and stops, while nodes show the
 * resulting positions and angles. The spawn tests also look inside at the padding, since it
 * decides when a shorter member starts and stops.
 */
#include "engine/actions/GXSpawn.h"

#include <gtest/gtest.h>

#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXReverseTime.h"
#include "engine/actions/GXRotateTo.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/GXTargetedAction.h"
#include "engine/actions/testing/RecordingAction.h"
#include "engine/scene/GXNode.h"

namespace {

// Leaves the action running after the last step, so a test that cares about the stop calls it
// itself. The leading 0 in the lists of steps is the first tick.
void run(GXAction* action, base::Object* target, std::initializer_list<float> dts) {
    action->startWithTarget(target);
    for (float dt : dts) action->step(dt);
}

TEST(GXSpawn, RunsBothTogetherAndPadsTheShorterWithADelay) {
    Recorder r;
    base::Object target;
    auto spawn = GXSpawn::actionOne(r.interval("A", 1).get(), r.interval("B", 3).get());
    EXPECT_EQ(spawn->duration(), 3);
    auto padded = dynamic_cast<GXSequence*>(spawn->one());
    ASSERT_NE(padded, nullptr);
    ASSERT_NE(dynamic_cast<GXDelayTime*>(padded->actionAt(1)), nullptr);
    EXPECT_EQ(padded->actionAt(1)->duration(), 2);
    // B logs its start before A because A sits in a padding sequence, which starts its member only
    // when first updated. At 1.5 of 3 s the time is 0.5, past A's share of 1/3, so A is finished
    // and stopped while B gets 0.5. The final stop reaches B and the delay, and the delay logs
    // nothing.
    run(spawn.get(), &target, {0, 1.5f, 1.5f});
    spawn->stop();
    EXPECT_EQ(r.take(), (ActionLog{"B start", "A start", "A 0", "B 0", "A 1", "A stop", "B 0.5", "B 1", "B stop"}));

    // The longer first member pads the second; an instant member acts at the first update.
    auto withInstant = GXSpawn::actionOne(r.interval("A", 2).get(), r.instant("X").get());
    ASSERT_NE(dynamic_cast<GXSequence*>(withInstant->two()), nullptr);
    // The padded instant has a split of 0 in its sequence, so the first update starts, runs and
    // stops it at once.
    run(withInstant.get(), &target, {0});
    EXPECT_EQ(r.take(), (ActionLog{"A start", "A 0", "X start", "X 1", "X stop"}));

    // The first two form an inner spawn of 4 s, and C is padded to match it.
    auto three = GXSpawn::actions({r.interval("A", 1).get(), r.interval("B", 4).get(), r.interval("C", 2).get()});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->duration(), 4);
    EXPECT_FALSE(GXSpawn::actionWithArray({}));
}

TEST(GXSpawn, AnInstantMemberOfACompositeWithNoLengthActsOncePerStart) {
    // A spawn, targeted or time-reversed action of no length is updated at 0 and again at 1: an
    // instant member (a call back, a toggle) must act at the first only, also inside a sequence.
    Recorder r;
    const auto forced = base::make<base::Object>();
    // In the sequence, the spawn is updated at 0 on the first frame. When time reaches 0.5 the
    // sequence finishes it with an update at 1, which the instants must not see: the log goes
    // straight to their stops. The time-reversed case acts at 1, because reversed time begins
    // there.
    struct Case {
        const char* name;
        base::Ref<GXFiniteTimeAction> action;
        ActionLog expected;
    } cases[] = {
        {"spawn", GXSpawn::actionOne(r.instant("X").get(), r.instant("Y").get()),
         {"X start", "Y start", "X 0", "Y 0"}},
        {"spawn in a sequence",
         GXSequence::actions({GXSpawn::actionOne(r.instant("X").get(), r.instant("Y").get()).get(),
                              r.interval("A", 1).get()}),
         {"X start", "Y start", "X 0", "Y 0", "X stop", "Y stop", "A start", "A 0.5", "A 1"}},
        {"targeted", GXTargetedAction::actionWithTarget(forced.get(), r.instant("X").get()), {"X start", "X 0"}},
        {"reversed in time", GXReverseTime::actionWithAction(r.instant("X").get()), {"X start", "X 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.action);
        // A new start acts again, once.
        for (int run = 0; run < 2; ++run) {
            // The second run proves that a start clears the memory of having acted; without that
            // its log would lack the updates.
            drive(c.action.get(), {0, 0.5f, 0.5f});
            EXPECT_EQ(r.take(), c.expected) << "run " << run;
        }
    }
}

TEST(GXSpawn, OnANodeReversesAndCopies) {
    auto node = GXNode::node();
    auto spawn = GXSpawn::actions({GXMoveBy::actionWithDuration(1, {10, 0}).get(),
                                   GXMoveBy::actionWithDuration(3, {0, 30}).get(),
                                   GXRotateBy::actionWithDuration(2, 90).get()});
    run(spawn.get(), node.get(), {0, 1.5f});
    // After 1.5 s the 1 s move is complete at 10 and the 3 s move is halfway at 15. Both change
    // the same position, so neither may overwrite the other's part. The 2 s turn has done 0.75 of
    // 90 degrees, or 67.5.
    EXPECT_EQ(node->position(), (CGPoint{10, 15}));
    EXPECT_FLOAT_EQ(node->rotation(), 67.5f);
    spawn->step(1.5f);
    EXPECT_EQ(node->position(), (CGPoint{10, 30}));
    EXPECT_FLOAT_EQ(node->rotation(), 90);

    auto back = spawn->reverse();
    ASSERT_TRUE(back);
    // Continues from where the forward run ended, so undoing all three members brings the node
    // back to the origin and to 0 degrees.
    run(back.get(), node.get(), {0, 3});
    EXPECT_EQ(node->position(), (CGPoint{0, 0}));
    EXPECT_FLOAT_EQ(node->rotation(), 0);

    auto copy = base::dynamic_ref_cast<GXSpawn>(spawn->copy());
    ASSERT_TRUE(copy);
    // The cast relies on a list of several actions coming back as a spawn. Different pointers show
    // that the members were copied, not shared.
    EXPECT_NE(copy->two(), static_cast<GXSpawn*>(spawn.get())->two());
    run(copy.get(), node.get(), {0, 3});
    EXPECT_EQ(node->position(), (CGPoint{10, 30}));

    EXPECT_FALSE(GXSpawn::actionOne(GXMoveTo::actionWithDuration(1, {0, 0}).get(),
                                    GXMoveBy::actionWithDuration(1, {1, 1}).get())
                     ->reverse());
}

TEST(GXReverseTime, RunsTheActionBackwards) {
    Recorder r;
    base::Object target;
    auto reversed = GXReverseTime::actionWithAction(r.interval("A", 2).get());
    EXPECT_EQ(reversed->duration(), 2);
    // After 0.5 of 2 s the time is 0.25, which the inner action receives as 1 - 0.25 = 0.75.
    run(reversed.get(), &target, {0, 0.5f, 1.5f});
    reversed->stop();
    EXPECT_EQ(r.take(), (ActionLog{"A start", "A 1", "A 0.75", "A 0", "A stop"}));

    // Its reverse runs forwards again; its copy wraps a copy.
    run(reversed->reverse().get(), &target, {0});
    run(reversed->copy().get(), &target, {0});
    // Both runs log copies, marked by the prime. The reverse passes time on unchanged and so
    // begins at 0, while the copy still runs backwards and begins at 1.
    EXPECT_EQ(r.take(), (ActionLog{"A' start", "A' 0", "A' start", "A' 1"}));
    EXPECT_FALSE(GXReverseTime::actionWithAction(nullptr));
}

TEST(GXTargetedAction, DrivesItsForcedTargetAndKeepsIt) {
    auto own = GXNode::node();
    auto forced = GXNode::node();
    auto targeted = GXTargetedAction::actionWithTarget(forced.get(), GXMoveBy::actionWithDuration(1, {4, 0}).get());
    // One count is the local reference and the other belongs to the action.
    EXPECT_EQ(forced->retainCount(), 2u);
    run(targeted.get(), own.get(), {0, 1});
    EXPECT_EQ(forced->position(), (CGPoint{4, 0}));
    EXPECT_EQ(own->position(), (CGPoint{0, 0}));
    targeted->stop();
    // The forced target does not show up here: the action still reports the node it was started
    // on.
    EXPECT_EQ(targeted->target(), own.get());
    EXPECT_FALSE(targeted->reverse());

    auto copy = base::dynamic_ref_cast<GXTargetedAction>(targeted->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->forcedTarget(), forced.get());
    run(copy.get(), own.get(), {0, 1});
    // The copy shares the forced target instead of duplicating it, so its 4 adds to the 4 already
    // there.
    EXPECT_EQ(forced->position(), (CGPoint{8, 0}));
    targeted.reset();
    copy.reset();
    // Both actions held the node, so both have to go before the count drops back to the local
    // reference.
    EXPECT_EQ(forced->retainCount(), 1u);
}

TEST(GXTargetedAction, ANewForcedTargetWaitsForTheNextStart) {
    // The running action keeps the object it was started on, also when the forced target changes
    // and nothing else holds the old one any more.
    auto own = GXNode::node();
    auto first = GXNode::node();
    auto targeted = GXTargetedAction::actionWithTarget(first.get(), GXMoveBy::actionWithDuration(1, {4, 0}).get());
    run(targeted.get(), own.get(), {0, 0.5f});
    // A weak reference lets the test watch the first node without keeping it alive itself.
    const base::Weak<GXNode> firstWeak(first);
    first.reset();
    auto second = GXNode::node();
    targeted->setForcedTarget(second.get());
    EXPECT_FALSE(firstWeak.expired()) << "still driven";
    // The second half of the move still goes to the first node, taking it from 2 to 4.
    targeted->step(0.5f);
    EXPECT_EQ(firstWeak.lock()->position(), (CGPoint{4, 0}));
    EXPECT_EQ(second->position(), (CGPoint{0, 0}));
    targeted->stop();
    EXPECT_TRUE(firstWeak.expired()) << "let go when it stops";
    // Only this new start takes up the second node, which then gets the whole move.
    run(targeted.get(), own.get(), {0, 1});
    EXPECT_EQ(second->position(), (CGPoint{4, 0}));
}

TEST(GXDelayTime, WaitsAndReversesToTheSameWait) {
    auto node = GXNode::node();
    auto later = GXSequence::actions({GXDelayTime::actionWithDuration(1).get(),
                                      GXMoveBy::actionWithDuration(1, {2, 0}).get()});
    // At 0.9 of 2 s the time is 0.45, still short of the split at 0.5, so the move has not begun.
    run(later.get(), node.get(), {0, 0.9f});
    EXPECT_EQ(node->position(), (CGPoint{0, 0}));
    later->step(1.1f);
    EXPECT_EQ(node->position(), (CGPoint{2, 0}));
    auto back = base::dynamic_ref_cast<GXDelayTime>(GXDelayTime::actionWithDuration(1.5f)->reverse());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration(), 1.5f);
}

}  // namespace
