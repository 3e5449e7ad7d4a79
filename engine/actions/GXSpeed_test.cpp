/*
 * Checks that a speed action scales the time of its inner action, passes the stop on to it, and
 * carries its factor over to copies and reverses. A probe action records the updates and stops it
 * receives.
 */
#include <gtest/gtest.h>

#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXSpeed.h"
#include "engine/actions/testing/ProbeAction.h"

namespace {

TEST(GXSpeed, ScalesTimeAndForwardsStop) {
    auto inner = ProbeAction::probe(1);
    auto speed = GXSpeed::actionWithAction(inner.get(), 2);
    base::Object target;
    speed->startWithTarget(&target);
    speed->step(0.1f);  // first tick
    int frames = 0;
    // The limit of 100 frames ends the loop even if the action never reports being done.
    while (!speed->isDone() && frames < 100) {
        speed->step(0.1f);
        ++frames;
    }
    // Each frame advances the inner action by 0.1 * 2 = 0.2, so its 1 s takes five frames after
    // the first tick.
    EXPECT_EQ(frames, 5);  // 0.5 s of frames
    EXPECT_EQ(inner->updates.back(), 1);
    speed->stop();
    EXPECT_EQ(inner->stops, 1);
    EXPECT_EQ(inner->target(), nullptr);
    EXPECT_EQ(speed->target(), nullptr);

    auto copy = base::dynamic_ref_cast<GXSpeed>(speed->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->speed(), 2);
    EXPECT_NE(copy->innerAction(), inner.get());
    auto reversed = base::dynamic_ref_cast<GXSpeed>(speed->reverse());
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->speed(), 2);
    EXPECT_TRUE(static_cast<ProbeAction*>(reversed->innerAction())->reversed);
}

TEST(GXSpeed, HasNoReverseWhenItsInnerActionHasNone) {
    // Else the reverse would wrap nothing and, never done, run for good.
    EXPECT_FALSE(GXSpeed::actionWithAction(GXMoveTo::actionWithDuration(1, {1, 1}).get(), 2)->reverse());
    EXPECT_FALSE(GXSpeed::actionWithAction(nullptr, 2)->reverse());
}

}  // namespace
