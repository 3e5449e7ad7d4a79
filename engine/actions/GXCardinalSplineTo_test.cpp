#include "engine/actions/GXCardinalSplineTo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

namespace {

using Points = std::vector<CGPoint>;

void expectNear(CGPoint seen, CGPoint expected, const char* what) {
    EXPECT_NEAR(seen.x, expected.x, 1e-3f) << what;
    EXPECT_NEAR(seen.y, expected.y, 1e-3f) << what;
}

// Where the node is after the action has run for time seconds.
CGPoint runTo(GXAction* action, GXNode* node, float time) {
    action->startWithTarget(node);
    action->step(0);
    action->step(time);
    return node->position();
}

}  // namespace

TEST(GXPointArray, ClampsIndexesAndCopiesDeeply) {
    auto points = GXPointArray::arrayWithPoints({{0, 0}, {1, 1}, {2, 2}});
    expectNear(points->getControlPointAtIndex(-1), {0, 0}, "before the start");
    expectNear(points->getControlPointAtIndex(3 + 3), {2, 2}, "past the end");
    EXPECT_EQ(GXPointArray::arrayWithCapacity(4)->getControlPointAtIndex(0).x, 0) << "empty";

    auto copy = points->copy();
    copy->replaceControlPoint(CGPoint{9, 9}, 0);
    EXPECT_EQ(points->getControlPointAtIndex(0).x, 0) << "a copy has its own points";
    auto reversed = points->reverse();
    EXPECT_EQ(reversed->getControlPointAtIndex(0).x, 2);
    points->reverseInline();
    EXPECT_EQ(points->getControlPointAtIndex(0).x, 2);
    points->insertControlPoint(CGPoint{7, 7}, 99);  // out of range: nothing
    points->removeControlPointAtIndex(99);
    EXPECT_EQ(points->count(), 3u);
    points->insertControlPoint(CGPoint{7, 7}, 3);
    EXPECT_EQ(points->getControlPointAtIndex(3).x, 7);

    // Actions and their copies share one list.
    auto action = GXCatmullRomTo::actionWithDuration(1, points.get());
    auto copied = base::dynamic_ref_cast<GXCardinalSplineTo>(action->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->points(), points.get());
    EXPECT_FLOAT_EQ(copied->tension(), 0.5f);
}

TEST(GXCardinalSplineTo, FollowsTheSplineThroughItsPoints) {
    const Points line{{0, 0}, {100, 0}, {200, 0}, {300, 0}, {400, 0}};
    auto points = GXPointArray::arrayWithPoints(line);
    auto node = GXNode::node();
    // Five points: a quarter of the time per segment; 0.6 is segment 2 at 0.4. With tension 0 a
    // spline over evenly spaced points on a line runs evenly.
    auto action = GXCardinalSplineTo::actionWithDuration(1, points.get(), 0);
    expectNear(runTo(action.get(), node.get(), 0), {0, 0}, "at the start");
    expectNear(runTo(action.get(), node.get(), 0.6f), {240, 0}, "at 0.6");
    expectNear(runTo(action.get(), node.get(), 1), {400, 0}, "at the end");

    // Tension 1 blends only the segment's own ends; 0 pulls towards the neighbours.
    const CGPoint a{0, 0}, b{100, 0}, c{100, 100}, d{0, 100};
    expectNear(gxCardinalSplineAt(a, b, c, d, 1, 0.5f), {100, 50}, "tension 1");
    expectNear(gxCardinalSplineAt(a, b, c, d, 0.5f, 0.5f), {106.25f, 50}, "Catmull-Rom");

    // Moves made by others meanwhile stay in effect.
    action->startWithTarget(node.get());
    action->step(0);
    node->setPosition(CGPoint{node->position().x, 30});
    action->step(0.5f);
    expectNear(node->position(), {200, 30}, "moved up by 30 on the way");

    // One point: the node goes there and stays; no points: no action.
    auto one = GXCatmullRomTo::actionWithDuration(1, GXPointArray::arrayWithPoints({{5, 6}}).get());
    expectNear(runTo(one.get(), node.get(), 0.5f), {5, 6}, "a single point");
    EXPECT_FALSE(GXCatmullRomTo::actionWithDuration(1, GXPointArray::arrayWithCapacity(2).get()));
    EXPECT_FALSE(GXCatmullRomTo::actionWithDuration(1, nullptr));
}

TEST(GXCardinalSplineBy, RunsFromTheStartAndItsReverseRunsBack) {
    auto points = GXPointArray::arrayWithPoints({{0, 0}, {100, 0}, {100, 100}});
    auto by = GXCatmullRomBy::actionWithDuration(1, points.get());
    auto node = GXNode::node();
    node->setPosition(CGPoint{10, 20});
    expectNear(runTo(by.get(), node.get(), 1), {110, 120}, "by the last offset");

    auto back = base::dynamic_ref_cast<GXCatmullRomBy>(by->reverse());
    ASSERT_TRUE(back);
    const Points expected{{0, 0}, {0, -100}, {-100, -100}};
    ASSERT_EQ(back->points()->count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) expectNear(back->points()->getControlPointAtIndex(i), expected[i], "reversed");
    // Started where the first ended, it passes the same positions in reverse order.
    node->setPosition(CGPoint{10, 20});
    const CGPoint forwardAtQuarter = runTo(by->copy().get(), node.get(), 0.25f);
    node->setPosition(CGPoint{110, 120});
    expectNear(runTo(back.get(), node.get(), 0.75f), forwardAtQuarter, "the same path backwards");
    node->setPosition(CGPoint{110, 120});
    expectNear(runTo(back.get(), node.get(), 1), {10, 20}, "back at the start");

    auto to = GXCatmullRomTo::actionWithDuration(1, points.get());
    auto toBack = base::dynamic_ref_cast<GXCardinalSplineTo>(to->reverse());
    ASSERT_TRUE(toBack);
    expectNear(toBack->points()->getControlPointAtIndex(0), {100, 100}, "To reverses the points");

    // The point list is shared: emptied after the actions were made, it leaves them without a
    // reverse, and running them moves nothing.
    auto cardinalBy = GXCardinalSplineBy::actionWithDuration(1, points.get(), 0);
    while (points->count() > 0) points->removeControlPointAtIndex(0);
    EXPECT_FALSE(by->reverse());
    EXPECT_FALSE(cardinalBy->reverse());
    EXPECT_FALSE(to->reverse());
    node->setPosition(CGPoint{7, 8});
    expectNear(runTo(by.get(), node.get(), 1), {7, 8}, "no offsets");
}

// Three squares on one Catmull-Rom path through the corners of a zig-zag, at a quarter, half and
// three quarters of the way, over a faint copy of the path drawn at every 1/32.
class GXCardinalSplineFrame : public gxtest::GLViewFixture {};

TEST_F(GXCardinalSplineFrame, GoldenFrame) {
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    auto points = GXPointArray::arrayWithPoints({{8, 8}, {24, 56}, {40, 8}, {56, 56}});
    auto scene = GXScene::node();
    for (int i = 0; i <= 32; ++i) {
        auto dot = GXLayerColor::layerWithColor(gxColor4B{60, 60, 60, 255}, 2, 2);
        runTo(GXCatmullRomTo::actionWithDuration(1, points.get()).get(), dot.get(), float(i) / 32);
        dot->setPosition(CGPoint{dot->position().x - 1, dot->position().y - 1});
        scene->addChild(dot.get());
    }
    const gxColor4B colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (int i = 0; i < 3; ++i) {
        auto square = GXLayerColor::layerWithColor(colours[i], 6, 6);
        runTo(GXCatmullRomTo::actionWithDuration(1, points.get()).get(), square.get(), 0.25f * float(i + 1));
        square->setPosition(CGPoint{square->position().x - 3, square->position().y - 3});
        scene->addChild(square.get());
    }
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_ACTIONS_TESTDATA) + "/catmull_rom_path.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), 64, 64, path);
    EXPECT_GE(off, 0) << path << " cannot be read or has another size";
    EXPECT_LE(off, 8) << off << " pixels differ";
}
