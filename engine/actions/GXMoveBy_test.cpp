#include "engine/actions/GXMoveBy.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/actions/GXBezierBy.h"
#include "engine/actions/GXJumpBy.h"
#include "engine/math/PointMath.h"
#include "engine/scene/GXNode.h"

namespace {

// Starts the action on the node and records the node's position after the first
// tick and after each quarter of a 1 s action.
std::vector<CGPoint> quarters(GXAction* action, GXNode* node) {
    action->startWithTarget(node);
    std::vector<CGPoint> seen;
    for (float dt : {0.0f, 0.25f, 0.25f, 0.25f, 0.25f}) {
        action->step(dt);
        seen.push_back(node->position());
    }
    return seen;
}

void expectPath(const std::vector<CGPoint>& seen, const std::vector<CGPoint>& expected) {
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_NEAR(seen[i].x, expected[i].x, 1e-3f) << "step " << i;
        EXPECT_NEAR(seen[i].y, expected[i].y, 1e-3f) << "step " << i;
    }
}

TEST(GXMoveBy, PathsOverAScriptedSecond) {
    gxBezierConfig arc{{100, 0}, {0, 100}, {100, 100}};
    struct Case {
        const char* name;
        base::Ref<GXAction> action;
        std::vector<CGPoint> path;  // from (10, 20)
    } cases[] = {
        {"MoveBy", GXMoveBy::actionWithDuration(1, {100, -40}), {{10, 20}, {35, 10}, {60, 0}, {85, -10}, {110, -20}}},
        {"MoveTo", GXMoveTo::actionWithDuration(1, {50, 60}), {{10, 20}, {20, 30}, {30, 40}, {40, 50}, {50, 60}}},
        // Two jumps: at full height in the middle of each, on the line between them.
        {"JumpBy", GXJumpBy::actionWithDuration(1, {100, 0}, 50, 2), {{10, 20}, {35, 70}, {60, 20}, {85, 70}, {110, 20}}},
        {"JumpTo", GXJumpTo::actionWithDuration(1, {110, 20}, 50, 2), {{10, 20}, {35, 70}, {60, 20}, {85, 70}, {110, 20}}},
        {"BezierBy", GXBezierBy::actionWithDuration(1, arc),
         {{10, 20}, {25.625f, 76.25f}, {60, 95}, {94.375f, 76.25f}, {110, 20}}},
        {"BezierTo", GXBezierTo::actionWithDuration(1, {{110, 20}, {10, 120}, {110, 120}}),
         {{10, 20}, {25.625f, 76.25f}, {60, 95}, {94.375f, 76.25f}, {110, 20}}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto node = GXNode::node();
        node->setPosition({10, 20});
        expectPath(quarters(c.action.get(), node.get()), c.path);
        // A copy made after the run starts afresh and takes the same path from the same place.
        auto again = GXNode::node();
        again->setPosition({10, 20});
        expectPath(quarters(c.action->copy().get(), again.get()), c.path);
        // So does the original, restarted.
        node->setPosition({10, 20});
        expectPath(quarters(c.action.get(), node.get()), c.path);
    }
}

TEST(GXMoveBy, MovesMadeMeanwhileAreCarriedAlong) {
    auto node = GXNode::node();
    auto right = GXMoveBy::actionWithDuration(1, {100, 0});
    auto up = GXMoveBy::actionWithDuration(1, {0, 50});
    right->startWithTarget(node.get());
    up->startWithTarget(node.get());
    right->step(0);
    up->step(0);
    for (int i = 0; i < 4; ++i) {
        right->step(0.25f);
        up->step(0.25f);
    }
    EXPECT_EQ(node->position(), (CGPoint{100, 50}));

    // Game code moving the node mid-jump shifts the rest of the jump.
    auto jump = GXJumpBy::actionWithDuration(1, {40, 0}, 10, 1);
    node->setPosition({0, 0});
    jump->startWithTarget(node.get());
    jump->step(0);
    jump->step(0.5f);
    node->setPosition(pointAdd(node->position(), {0, 100}));
    jump->step(0.5f);
    EXPECT_EQ(node->position(), (CGPoint{40, 100}));
}

TEST(GXMoveBy, ReversesGoBackAndToActionsHaveNone) {
    gxBezierConfig arc{{100, 0}, {0, 100}, {100, 100}};
    base::Ref<GXAction> there[] = {GXMoveBy::actionWithDuration(1, {30, -70}),
                                   GXJumpBy::actionWithDuration(1, {30, -70}, 25, 3),
                                   GXBezierBy::actionWithDuration(1, arc)};
    for (auto& action : there) {
        auto node = GXNode::node();
        node->setPosition({5, 5});
        quarters(action.get(), node.get());
        auto back = action->reverse();
        ASSERT_TRUE(back);
        EXPECT_EQ(back->className(), action->className());
        EXPECT_EQ(static_cast<GXFiniteTimeAction*>(back.get())->duration(), 1);
        quarters(back.get(), node.get());
        EXPECT_NEAR(node->position().x, 5, 1e-4f);
        EXPECT_NEAR(node->position().y, 5, 1e-4f);
    }
    // A reversed Bézier travels the same curve: half-way is the same point.
    auto node = GXNode::node();
    auto back = GXBezierBy::actionWithDuration(1, arc)->reverse();
    node->setPosition({100, 0});
    back->startWithTarget(node.get());
    back->step(0);
    back->step(0.5f);
    EXPECT_EQ(node->position(), (CGPoint{50, 75}));

    // The way back of a -To action depends on where it started: there is none.
    EXPECT_FALSE(GXMoveTo::actionWithDuration(1, {1, 1})->reverse());
    EXPECT_FALSE(GXJumpTo::actionWithDuration(1, {1, 1}, 5, 1)->reverse());
    EXPECT_FALSE(GXBezierTo::actionWithDuration(1, arc)->reverse());
}

TEST(GXMoveBy, AnythingButANodeIsLeftAlone) {
    base::Object notANode;
    auto move = GXMoveTo::actionWithDuration(1, {3, 4});
    move->startWithTarget(&notANode);
    move->step(0);
    move->step(1);
    EXPECT_TRUE(move->isDone());
}

}  // namespace
