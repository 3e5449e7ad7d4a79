/*
 * Checks the target's position after one step of a follow, with and without a world rectangle, and
 * when the action counts as done. The fixture supplies a view of known size and a followed node
 * that is already running; the follow helper places both nodes, steps once and returns where the
 * target ended up.
 */
#include "engine/actions/GXFollow.h"

#include <gtest/gtest.h>

#include "engine/director/GXDirector.h"
#include "engine/scene/GXNode.h"

namespace {

class GXFollowTest : public ::testing::Test {
protected:
    // The screen size comes from the director's view: 480 × 320 points.
    void SetUp() override {
        director = GXDirector::sharedDirector();
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGB565);
        ASSERT_TRUE(view);
        director->setView(view);
        ASSERT_EQ(director->winSize(), (CGSize{480, 320}));
        // A follow is done while its node is not running, so the node must enter before a test
        // expects an unfinished action.
        followed->onEnter();
    }
    void TearDown() override {
        followed->onExit();
        director->setView(nullptr);
    }
    CGPoint follow(base::Ref<GXFollow> action, CGPoint followedAt) {
        // A starting point that no expected scroll position shares, so an untouched target can be
        // told from a moved one.
        target->setPosition({-1, -1});
        action->startWithTarget(target.get());
        followed->setPosition(followedAt);
        action->step(0.016f);
        return target->position();
    }

    GXDirector* director = nullptr;
    base::Ref<GXGLView> view;
    base::Ref<GXNode> followed = GXNode::node();
    base::Ref<GXNode> target = GXNode::node();
};

TEST_F(GXFollowTest, KeepsTheFollowedNodeAtTheScreenCentre) {
    // Half the screen less the followed position: 240 - 100 = 140 and 160 - 50 = 110.
    EXPECT_EQ(follow(GXFollow::actionWithTarget(followed.get()), {100, 50}), (CGPoint{140, 110}));
    EXPECT_EQ(follow(GXFollow::actionWithTarget(followed.get()), {-20, 400}), (CGPoint{260, -240}));
}

TEST_F(GXFollowTest, StaysInsideTheWorld) {
    const CGRect world = CGRectMake(0, 0, 960, 640);
    struct Case {
        CGPoint followedAt, expected;
    };
    // The limits are -480 to 0 for x and -320 to 0 for y. At (700, 500) the unclamped result is
    // (-460, -340), so only y is cut, to -320; at (400, 300) neither is.
    for (const Case c : {Case{{100, 100}, {0, 0}}, Case{{700, 500}, {-460, -320}}, Case{{2000, 2000}, {-480, -320}},
                         Case{{400, 300}, {-160, -140}}}) {
        auto action = GXFollow::actionWithTarget(followed.get(), world);
        EXPECT_TRUE(action->boundarySet());
        EXPECT_EQ(follow(action, c.followedAt), c.expected);
    }
}

TEST_F(GXFollowTest, WorldSmallerThanTheScreenNeverMovesTheTarget) {
    // Smaller on both axes, so each pair of limits collapses to one value and step skips the move.
    auto action = GXFollow::actionWithTarget(followed.get(), CGRectMake(0, 0, 200, 100));
    EXPECT_EQ(follow(action, {50, 50}), (CGPoint{-1, -1}));
    EXPECT_EQ(follow(action, {-500, 900}), (CGPoint{-1, -1}));
}

TEST_F(GXFollowTest, DoneWhenTheFollowedNodeLeavesTheStage) {
    auto action = GXFollow::actionWithTarget(followed.get());
    action->startWithTarget(target.get());
    EXPECT_FALSE(action->isDone());
    followed->onExit();
    EXPECT_TRUE(action->isDone());
    // Enters again so that the exit in TearDown has a matching enter.
    followed->onEnter();
    action->stop();
    EXPECT_EQ(action->target(), nullptr);
}

TEST_F(GXFollowTest, CopyFollowsTheSameNodeWithinTheSameWorld) {
    auto action = GXFollow::actionWithTarget(followed.get(), CGRectMake(0, 0, 960, 640));
    action->setTag(3);
    auto copy = base::dynamic_ref_cast<GXFollow>(action->copy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->tag(), 3);
    EXPECT_FALSE(copy->isDone());
    EXPECT_EQ(follow(copy, {2000, 2000}), (CGPoint{-480, -320}));
}

}  // namespace
