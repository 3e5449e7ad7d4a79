#include "engine-extras/nodes/GXParallaxNode.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/director/GXDirector.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

namespace {

class GXParallaxNodeTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        width = 128;
        height = 64;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    }
};

// The point where a child shows on screen (the node's visit lays it out).
CGPoint onScreen(GXParallaxNode* node, GXNode* child) {
    node->visit();
    return child->convertToWorldSpace(CGPoint{0, 0});
}

}  // namespace

TEST_F(GXParallaxNodeTest, ChildrenMoveByTheirRatioOfTheNodesMovement) {
    auto world = GXNode::node();
    auto node = GXParallaxNode::node();
    world->addChild(node.get());
    const struct {
        const char* name;
        CGPoint ratio;
        CGPoint moved;  // on screen, after the node moved by (40, 20)
    } cases[] = {
        {"with the node", {1, 1}, {40, 20}},
        {"fixed", {0, 0}, {0, 0}},
        {"half speed across", {0.5f, 0}, {20, 0}},
    };
    std::vector<base::Ref<GXNode>> children;
    for (const auto& c : cases) {
        children.push_back(GXNode::node());
        node->addChild(children.back().get(), 0, c.ratio, CGPoint{5, 7});
    }
    std::vector<CGPoint> before;
    for (auto& child : children) before.push_back(onScreen(node.get(), child.get()));
    EXPECT_FLOAT_EQ(before[0].x, 5);
    EXPECT_FLOAT_EQ(before[0].y, 7);
    // Moving an ancestor counts as well as moving the node.
    node->setPosition(CGPoint{30, 20});
    world->setPosition(CGPoint{10, 0});
    for (size_t i = 0; i < children.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const CGPoint after = onScreen(node.get(), children[i].get());
        EXPECT_FLOAT_EQ(after.x - before[i].x, cases[i].moved.x);
        EXPECT_FLOAT_EQ(after.y - before[i].y, cases[i].moved.y);
    }
    // While the node stays put its children may be moved freely.
    children[0]->setPosition(CGPoint{1, 1});
    node->visit();
    EXPECT_FLOAT_EQ(children[0]->position().x, 1);
}

// A node laid out where it stands lays out no child again until it moves: one added then must
// already stand where its ratio puts it.
TEST_F(GXParallaxNodeTest, AChildAddedAfterTheLayoutStandsWhereItsRatioPutsIt) {
    auto world = GXNode::node();
    world->setPosition(CGPoint{10, 0});
    auto node = GXParallaxNode::node();
    world->addChild(node.get());
    node->setPosition(CGPoint{30, 20});
    node->visit();
    const struct {
        const char* name;
        CGPoint ratio;
        CGPoint expected;  // on screen: the offset plus the ratio of the node's absolute place (40, 20)
    } cases[] = {
        {"fixed", {0, 0}, {5, 7}},
        {"half speed", {0.5f, 0.5f}, {25, 17}},
        {"with the node", {1, 1}, {45, 27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = GXNode::node();
        node->addChild(child.get(), 0, c.ratio, CGPoint{5, 7});
        const CGPoint at = onScreen(node.get(), child.get());
        EXPECT_FLOAT_EQ(at.x, c.expected.x);
        EXPECT_FLOAT_EQ(at.y, c.expected.y);
    }
}

TEST_F(GXParallaxNodeTest, ChildrenComeOnlyWithARatioAndLeaveWithTheirRecord) {
    auto node = GXParallaxNode::node();
    auto plain = GXNode::node();
    node->addChild(plain.get());
    node->addChild(plain.get(), 3);
    EXPECT_EQ(node->childrenCount(), 0u);
    auto a = GXNode::node(), b = GXNode::node();
    node->addChild(a.get(), 0, CGPoint{1, 1}, CGPoint{0, 0});
    node->addChild(b.get(), 0, CGPoint{1, 1}, CGPoint{0, 0});
    node->addChild(a.get(), 0, CGPoint{1, 1}, CGPoint{0, 0});  // already a child: refused
    EXPECT_EQ(node->parallaxArray()->count(), 2u);
    node->removeChild(a.get(), true);
    EXPECT_EQ(node->parallaxArray()->count(), 1u);
    EXPECT_EQ(node->childrenCount(), 1u);
    node->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(node->parallaxArray()->count(), 0u);
}

// Three bands scrolled 64 points left: the far one (ratio 0.25) moved 16, the middle (0.5) 32, the
// near one (1) all 64.
TEST_F(GXParallaxNodeTest, ScrollGoldenFrame) {
    auto scene = GXScene::node();
    auto node = GXParallaxNode::node();
    const struct {
        float ratio;
        gxColor4B colour;
        float y;
    } bands[] = {{0.25f, {60, 90, 200, 255}, 40}, {0.5f, {60, 180, 90, 255}, 22}, {1, {220, 120, 40, 255}, 4}};
    for (const auto& b : bands) {
        auto band = GXNode::node();
        for (int i = 0; i < 6; ++i) {
            auto block = GXLayerColor::layerWithColor(b.colour, 16, 16);
            block->setPosition(CGPoint{float(i * 32), 0});
            band->addChild(block.get());
        }
        node->addChild(band.get(), 0, CGPoint{b.ratio, 1}, CGPoint{0, b.y});
    }
    scene->addChild(node.get());
    node->setPosition(CGPoint{-64, 0});
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_NODES_TESTDATA) + "/parallax_scroll.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height), path);
    ASSERT_GE(off, 0) << path;
    EXPECT_LE(off, 8) << off << " pixels differ";
}
