/*
 * Checks the cached target cast first by itself and then inside a rotation whose target is swapped
 * while it runs.
 */
#include "engine/actions/detail/TargetCast.h"

#include <gtest/gtest.h>

#include "engine/actions/GXRotateTo.h"
#include "engine/scene/GXNode.h"

namespace {

TEST(TargetCast, IsWorkedOutAgainWhenTheTargetChanges) {
    gx::detail::TargetCast<GXNode> cast;
    auto node = GXNode::node();
    base::Object plain;
    // A new cast already remembers null as its target, so this answer comes from the cache; the
    // second call with the node below does too.
    EXPECT_EQ(cast(nullptr), nullptr);
    EXPECT_EQ(cast(node.get()), node.get());
    EXPECT_EQ(cast(node.get()), node.get());
    EXPECT_EQ(cast(&plain), nullptr);
    EXPECT_EQ(cast.reset(node.get()), node.get());
}

TEST(TargetCast, AnActionFollowsANewTarget) {
    auto first = GXNode::node();
    auto second = GXNode::node();
    // Set apart from the first node's 0, so that the end angle tells whose start was used: 90 from
    // the first, 100 from this one.
    second->setRotation(10);
    auto rotate = GXRotateBy::actionWithDuration(1, 90);
    rotate->startWithTarget(first.get());
    rotate->update(0.5f);
    EXPECT_FLOAT_EQ(first->rotationX(), 45);
    rotate->setTarget(second.get());
    rotate->update(1);
    // The angles read at the start stay; the node written is the new one.
    EXPECT_FLOAT_EQ(second->rotationX(), 90);
    EXPECT_FLOAT_EQ(first->rotationX(), 45);
    base::Object plain;
    rotate->setTarget(&plain);
    // Nothing is expected of the plain object; the update only has to return without writing
    // through a null node.
    rotate->update(0.25f);
}

}  // namespace
