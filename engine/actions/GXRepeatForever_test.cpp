/*
 * Checks that a repeat restarts its inner action at the end of a cycle without losing time, copies
 * and reverses by way of that action, and copes with having none. A probe of known length records
 * the updates it gets, and the tests step the repeat by hand, so the expected values follow from
 * the steps given.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/testing/ProbeAction.h"

namespace {


TEST(GXRepeatForever, CarriesTheOvershootIntoTheNextCycle) {
    auto inner = ProbeAction::probe(1);
    auto repeat = GXRepeatForever::actionWithAction(inner.get());
    base::Object target;
    repeat->startWithTarget(&target);
    EXPECT_EQ(inner->target(), &target);

    repeat->step(0.6f);  // the inner action's first tick
    // The first tick after a start counts as zero whatever its dt, so the 0.6 just passed is
    // dropped.
    EXPECT_EQ(inner->elapsed(), 0);
    repeat->step(0.6f);
    EXPECT_FLOAT_EQ(inner->elapsed(), 0.6f);
    repeat->step(0.6f);  // 1.2: the first cycle ends, the second starts 0.2 in
    EXPECT_FLOAT_EQ(inner->elapsed(), 0.2f);
    EXPECT_FALSE(repeat->isDone());
    // Cycle 1 saw 0, 0.6 and 1; the restart saw its first tick (0) and then 0.2.
    const std::vector<float> expected{0, 0.6f, 1, 0, 0.2f};
    ASSERT_EQ(inner->updates.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(inner->updates[i], expected[i], 1e-6f);
}

TEST(GXRepeatForever, CopyAndReverseWrapCopiesOfTheInnerAction) {
    auto inner = ProbeAction::probe(2);
    auto repeat = GXRepeatForever::actionWithAction(inner.get());
    auto copy = base::dynamic_ref_cast<GXRepeatForever>(repeat->copy());
    ASSERT_TRUE(copy);
    ASSERT_NE(copy->innerAction(), nullptr);
    // Two repeats sharing one inner action would both advance the same elapsed time.
    EXPECT_NE(copy->innerAction(), inner.get());
    EXPECT_EQ(copy->innerAction()->duration(), 2);

    auto reversed = base::dynamic_ref_cast<GXRepeatForever>(repeat->reverse());
    ASSERT_TRUE(reversed);
    EXPECT_TRUE(static_cast<ProbeAction*>(reversed->innerAction())->reversed);

    EXPECT_FALSE(GXRepeatForever::actionWithAction(GXMoveTo::actionWithDuration(1, {1, 1}).get())->reverse())
        << "no reverse inside, none outside";

    // With nothing inside it does nothing.
    auto empty = GXRepeatForever::actionWithAction(nullptr);
    empty->startWithTarget(nullptr);
    // The step returns before it reads any elapsed time or duration, so no cycle can end here.
    empty->step(1);
    EXPECT_FALSE(empty->isDone());
}

TEST(GXRepeatForever, WithItsInnerActionTakenAwayItIdles) {
    auto repeat = GXRepeatForever::actionWithAction(ProbeAction::probe(1).get());
    repeat->setInnerAction(nullptr);
    repeat->startWithTarget(nullptr);
    repeat->step(2);
    // Checks for an inner action itself, because startNextCycleOf expects to be given a real one.
    repeat->startNextCycle();
    EXPECT_FALSE(repeat->isDone());
    auto copy = base::dynamic_ref_cast<GXRepeatForever>(repeat->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->innerAction(), nullptr);
}

}  // namespace
