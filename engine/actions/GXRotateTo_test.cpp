/*
 * Steps rotation and skew actions over a real node and compares its angles half-way and at the
 * end. The half-way value shows which way round the node went, which the end alone could leave
 * open. Absolute actions are checked for how they reduce the start angle and for having no
 * reverse, relative ones for adding their angles and undoing them.
 */
#include "engine/actions/GXRotateTo.h"

#include <gtest/gtest.h>

#include "engine/actions/GXSkewTo.h"
#include "engine/scene/GXNode.h"

namespace {

// Runs a 1 s action on the node: first tick, half-way, end.
void runHalfAndEnd(GXAction* action, GXNode* node, float& half) {
    action->startWithTarget(node);
    // Uses up the first tick, which counts no time; without it the next step would leave the node
    // at its start instead of half-way.
    action->step(0);
    action->step(0.5f);
    half = node->rotationX();
    action->step(0.5f);
}

TEST(GXRotateTo, TurnsTheShorterWayFromTheReducedAngle) {
    struct Case {
        float from, to;
        float half, end;
    } cases[] = {
        {350, 10, 360, 370},   // +20, not -340
        {-90, 180, -135, -180},  // 270 becomes -90
        {720, 90, 45, 90},       // 720 starts at 0
        {-30, 0, -15, 0},        // -30 stays -30
        {10, 350, 0, -10},       // -20
        {0, 180, 90, 180},       // exactly half a turn keeps its sign
    };
    // From 350 to 10 the change is 20, so the node passes 360 and ends at 370: the end is the
    // start plus the change, not always the goal itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        auto node = GXNode::node();
        node->setRotation(c.from);
        float half = 0;
        runHalfAndEnd(GXRotateTo::actionWithDuration(1, c.to).get(), node.get(), half);
        EXPECT_FLOAT_EQ(half, c.half);
        EXPECT_FLOAT_EQ(node->rotationX(), c.end);
        EXPECT_FLOAT_EQ(node->rotationY(), c.end);
    }
    // An absolute turn does not know before it starts where it would have to go back to.
    EXPECT_FALSE(GXRotateTo::actionWithDuration(1, 90)->reverse());
}

TEST(GXRotateTo, AxesTurnOnTheirOwnAndCopiesKeepTheirAngles) {
    auto node = GXNode::node();
    node->setRotationY(100);
    auto to = GXRotateTo::actionWithDuration(2, 30, -60);
    auto copy = base::dynamic_ref_cast<GXRotateTo>(to->copy());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), to.get());
    EXPECT_EQ(copy->duration(), 2);
    // Only the copy is run, so the angles reached must come from it. X goes from 0 to 30; Y goes
    // from 100 to -60, a change of -160 that needs no correction.
    copy->startWithTarget(node.get());
    copy->step(0);
    copy->step(2);
    EXPECT_FLOAT_EQ(node->rotationX(), 30);
    EXPECT_FLOAT_EQ(node->rotationY(), -60);
}

TEST(GXRotateBy, AddsAnglesAndReversesBack) {
    auto node = GXNode::node();
    node->setRotation(400);  // no reduction for a relative turn
    auto by = GXRotateBy::actionWithDuration(1, 90, -45);
    float half = 0;
    runHalfAndEnd(by.get(), node.get(), half);
    // Half of 90 on top of 400. The helper samples X only, so Y is checked at the end: 400 - 45 =
    // 355.
    EXPECT_FLOAT_EQ(half, 445);
    EXPECT_FLOAT_EQ(node->rotationX(), 490);
    EXPECT_FLOAT_EQ(node->rotationY(), 355);
    // The temporary reverse lives until the call returns, long enough for the whole run.
    runHalfAndEnd(by->reverse().get(), node.get(), half);
    EXPECT_FLOAT_EQ(node->rotationX(), 400);
    EXPECT_FLOAT_EQ(node->rotationY(), 400);
}

TEST(GXSkewTo, ReducesXByHalfATurnAndYByATurnThenTakesTheShorterWay) {
    struct Case {
        float fromX, fromY, toX, toY;
        float halfX, halfY, endX, endY;
    } cases[] = {
        {190, 190, 20, 20, 15, 105, 20, 20},          // x starts at 10; y at 190, -170 to go
        {370, 370, 0, 0, 5, 5, 0, 0},                 // both start at 10
        {-200, -200, 0, 170, -10, -195, 0, -190},     // y: 370 to go becomes 10
        {100, 300, -100, -60, 180, 300, 260, 300},    // x: -200 becomes 160; y: -360 becomes 0
    };
    // In the third case x is reduced from -200 to -20 and climbs 20 to 0, passing -10, while y
    // stays at -200 and climbs 10 to -190.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fromX << "," << c.fromY);
        auto node = GXNode::node();
        node->setSkewX(c.fromX);
        node->setSkewY(c.fromY);
        auto skew = GXSkewTo::actionWithDuration(1, c.toX, c.toY);
        skew->startWithTarget(node.get());
        skew->step(0);
        skew->step(0.5f);
        EXPECT_FLOAT_EQ(node->skewX(), c.halfX);
        EXPECT_FLOAT_EQ(node->skewY(), c.halfY);
        skew->step(0.5f);
        EXPECT_FLOAT_EQ(node->skewX(), c.endX);
        EXPECT_FLOAT_EQ(node->skewY(), c.endY);
    }
    EXPECT_FALSE(GXSkewTo::actionWithDuration(1, 1, 1)->reverse());
}

TEST(GXSkewBy, AddsAnglesReversesAndCopies) {
    auto node = GXNode::node();
    node->setSkewX(10);
    node->setSkewY(-20);
    auto by = GXSkewBy::actionWithDuration(1, 30, 40);
    by->startWithTarget(node.get());
    by->step(0);
    by->step(0.5f);
    // Half of each angle is added: 10 + 15 and -20 + 20.
    EXPECT_FLOAT_EQ(node->skewX(), 25);
    EXPECT_FLOAT_EQ(node->skewY(), 0);
    by->step(0.5f);
    auto back = by->reverse();
    ASSERT_TRUE(base::dynamic_ref_cast<GXSkewBy>(back));
    back->startWithTarget(node.get());
    back->step(0);
    back->step(1);
    EXPECT_FLOAT_EQ(node->skewX(), 10);
    EXPECT_FLOAT_EQ(node->skewY(), -20);
    // A copy after a run still skews by the given angles.
    auto copy = by->copy();
    // The reverse has brought the node back to 10 and -20, so the full angles of 30 and 40 lead to
    // 40 and 20.
    copy->startWithTarget(node.get());
    copy->step(0);
    copy->step(1);
    EXPECT_FLOAT_EQ(node->skewX(), 40);
    EXPECT_FLOAT_EQ(node->skewY(), 20);
}

}  // namespace
