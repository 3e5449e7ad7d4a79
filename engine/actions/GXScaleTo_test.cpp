/*
 * Steps scale and blink actions by hand on a bare node and compares its scale or visibility after
 * each step. Every start is followed by a step of 0, which takes the place of the first tick, so
 * the later steps alone move time forward.
 */
#include "engine/actions/GXScaleTo.h"

#include <gtest/gtest.h>

#include "engine/actions/GXBlink.h"
#include "engine/scene/GXNode.h"

namespace {

void run(GXAction* action, GXNode* node, float seconds) {
    action->startWithTarget(node);
    action->step(0);
    action->step(seconds);
}

TEST(GXScaleTo, ScalesToAndByFactorsAndReversesBy) {
    auto node = GXNode::node();
    node->setScaleX(2);
    node->setScaleY(4);
    auto to = GXScaleTo::actionWithDuration(1, 3, 0.5f);
    to->startWithTarget(node.get());
    to->step(0);
    to->step(0.5f);
    EXPECT_FLOAT_EQ(node->scaleX(), 2.5f);
    EXPECT_FLOAT_EQ(node->scaleY(), 2.25f);
    to->step(0.5f);
    EXPECT_FLOAT_EQ(node->scaleX(), 3);
    EXPECT_FLOAT_EQ(node->scaleY(), 0.5f);
    // An absolute scale gives no reverse, since the action is told only where to end.
    EXPECT_FALSE(to->reverse());

    // One factor serves both axes and multiplies the scale found at the start: 3 becomes 6 and 0.5
    // becomes 1.
    auto by = GXScaleBy::actionWithDuration(1, 2);
    run(by.get(), node.get(), 1);
    EXPECT_FLOAT_EQ(node->scaleX(), 6);
    EXPECT_FLOAT_EQ(node->scaleY(), 1);
    auto back = base::dynamic_ref_cast<GXScaleBy>(by->reverse());
    ASSERT_TRUE(back);
    run(back.get(), node.get(), 1);  // by 0.5
    EXPECT_FLOAT_EQ(node->scaleX(), 3);
    EXPECT_FLOAT_EQ(node->scaleY(), 0.5f);
    // A copy is a ScaleBy with the same factors.
    auto copy = base::dynamic_ref_cast<GXScaleBy>(by->copy());
    ASSERT_TRUE(copy);
    run(copy.get(), node.get(), 1);
    EXPECT_FLOAT_EQ(node->scaleX(), 6);
}

TEST(GXBlink, HiddenInTheFirstHalfOfEachSliceAndRestoredOnStop) {
    auto node = GXNode::node();
    auto blink = GXBlink::actionWithDuration(1, 5);  // slices of 0.2 s
    blink->startWithTarget(node.get());
    blink->step(0);
    struct Frame {
        float dt;
        bool visible;
    } frames[] = {{0.05f, false}, {0.1f, true}, {0.1f, false}, {0.1f, true}, {0.2f, true}, {0.1f, false}};
    for (const auto& f : frames) {
        blink->step(f.dt);
        EXPECT_EQ(node->visible(), f.visible) << "at " << blink->elapsed();
    }
    blink->stop();
    EXPECT_TRUE(node->visible());

    // Started on a hidden node, it leaves the node hidden.
    node->setVisible(false);
    blink->startWithTarget(node.get());
    blink->step(0);
    blink->step(0.15f);
    EXPECT_TRUE(node->visible());
    blink->stop();
    EXPECT_FALSE(node->visible());

    auto back = base::dynamic_ref_cast<GXBlink>(blink->reverse());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration(), 1);
}

}  // namespace
