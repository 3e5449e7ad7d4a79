#include "engine-extras/nodes/GXClippingNode.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/actions/GXDelayTime.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXDrawNode.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXScene.h"
#include "engine/scene/testing/GXActingNode.h"
#include "engine/scene/testing/GXNodeLogger.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/Screenshot.h"

namespace {

using Pixels = std::vector<uint8_t>;

// A 96 × 64 view with (or without) a stencil buffer on the director, 2D projection.
class GXClippingNodeTest : public ::testing::Test {
protected:
    void SetUp() override { makeView(kGXDepthFormat24Stencil8); }
    void makeView(uint32_t depthFormat) {
        host::GLContext::clearCurrent();
        GXShaderCache::purgeSharedShaderCache();
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 96, 64), kGXColorFormatRGBA8, depthFormat);
        ASSERT_TRUE(view);
        director = GXDirector::sharedDirector();
        director->setView(view.get());
        view->layoutIfNeeded();
        ASSERT_TRUE(view->context()->makeCurrent());
        director->setProjection(kGXDirectorProjection2D);
        scene = GXScene::node();
    }
    void TearDown() override {
        director->end();
        GXShaderCache::purgeSharedShaderCache();
    }
    // A solid rectangle in the parent's space.
    static base::Ref<GXNode> box(float x, float y, float w, float h, gxColor4B colour = {255, 255, 255, 255}) {
        auto layer = GXLayerColor::layerWithColor(colour, w, h);
        layer->setPosition(CGPoint{x, y});
        return layer;
    }
    // Draws the scene; answers the screen, top row first.
    Pixels frame() {
        if (!director->runningScene()) director->runWithScene(scene.get());
        director->drawScene();
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        return image ? image->pixels() : Pixels{};
    }
    // 32 × 32, white; its left half nearly transparent (alpha 60).
    static base::Ref<GXTexture2D> halfTransparentTexture() {
        Pixels pixels;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint8_t a = x < 16 ? 60 : 255;
                pixels.insert(pixels.end(), {a, a, a, a});
            }
        auto image = host::Image::imageWithPixels(32, 32, std::move(pixels), host::ImageAlphaInfo::PremultipliedLast);
        auto texture = base::make<GXTexture2D>();
        return texture->initWithCGImage(image.get(), kGXResolutionUnknown) ? texture : nullptr;
    }
    // Whether the pixel at (x, y), y up from the bottom, shows the green of the clipped content.
    static bool green(const Pixels& p, int x, int y) {
        const size_t i = (size_t(63 - y) * 96 + size_t(x)) * 4;
        return p.size() > i + 3 && p[i] < 40 && p[i + 1] > 200 && p[i + 2] < 40;
    }

    GXDirector* director = nullptr;
    base::Ref<GXGLView> view;
    base::Ref<GXScene> scene;
};

}  // namespace

TEST_F(GXClippingNodeTest, TheViewAsksForAStencilBuffer) {
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    EXPECT_GE(bits, 8);
}

TEST_F(GXClippingNodeTest, ChildrenShowInsideTheStencilOrOutsideWhenInverted) {
    const struct {
        const char* name;
        bool hasStencil, hidden, inverted;
        bool inside, outside;  // whether the green child shows at (20, 20) and at (70, 40)
    } cases[] = {
        {"clipped", true, false, false, true, false},
        {"inverted", true, false, true, false, true},
        {"no stencil", false, false, false, false, false},
        {"no stencil, inverted", false, false, true, true, true},
        {"hidden stencil", true, true, false, false, false},
        {"hidden stencil, inverted", true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene->removeAllChildren();
        auto clip = GXClippingNode::clippingNode();
        if (c.hasStencil) {
            auto stencil = box(10, 10, 30, 30);
            stencil->setVisible(!c.hidden);
            clip->setStencil(stencil.get());
        }
        clip->setInverted(c.inverted);
        clip->addChild(box(0, 0, 96, 64, {0, 255, 0, 255}).get());
        scene->addChild(clip.get());
        const Pixels p = frame();
        EXPECT_EQ(green(p, 20, 20), c.inside);
        EXPECT_EQ(green(p, 70, 40), c.outside);
        EXPECT_EQ(GXClippingNode::currentStencilLayer(), -1);
    }
}

TEST_F(GXClippingNodeTest, NestedNodesClipToTheIntersectionUpToTheStencilBits) {
    // Two levels: [10, 50) and [30, 70) across; only [30, 50) shows.
    auto outer = GXClippingNode::clippingNodeWithStencil(box(10, 0, 40, 64).get());
    auto inner = GXClippingNode::clippingNodeWithStencil(box(30, 0, 40, 64).get());
    inner->addChild(box(0, 0, 96, 64, {0, 255, 0, 255}).get());
    outer->addChild(inner.get());
    scene->addChild(outer.get());
    Pixels p = frame();
    EXPECT_FALSE(green(p, 20, 30));
    EXPECT_TRUE(green(p, 40, 30));
    EXPECT_FALSE(green(p, 60, 30));

    // Eight full-screen levels use every bit; a ninth, narrow one cannot clip and draws all.
    scene->removeAllChildren();
    GXNode* parent = scene.get();
    for (int level = 0; level < 9; ++level) {
        auto clip = GXClippingNode::clippingNodeWithStencil(level < 8 ? box(0, 0, 96, 64).get()
                                                                       : box(40, 0, 8, 64).get());
        parent->addChild(clip.get());
        parent = clip.get();
    }
    parent->addChild(box(0, 0, 96, 64, {0, 255, 0, 255}).get());
    p = frame();
    EXPECT_TRUE(green(p, 10, 30));
    EXPECT_TRUE(green(p, 44, 30));

    // Past the stencil bits a missing stencil still hides the children, or shows them inverted.
    auto* ninth = static_cast<GXClippingNode*>(parent);
    ninth->setStencil(nullptr);
    p = frame();
    EXPECT_FALSE(green(p, 10, 30));
    ninth->setInverted(true);
    p = frame();
    EXPECT_TRUE(green(p, 10, 30));
}

TEST_F(GXClippingNodeTest, WithoutAStencilBufferChildrenAreDrawnUnclipped) {
    director->end();
    makeView(0);
    auto clip = GXClippingNode::clippingNodeWithStencil(box(10, 10, 10, 10).get());
    clip->addChild(box(0, 0, 96, 64, {0, 255, 0, 255}).get());
    scene->addChild(clip.get());
    const Pixels p = frame();
    EXPECT_TRUE(green(p, 70, 40));
}

// A sprite stencil whose left half is nearly transparent: threshold 0.5 clips to its right half
// only, threshold 1 to the whole picture. The golden frame shows both, left and right.
TEST_F(GXClippingNodeTest, AlphaThresholdGoldenFrame) {
    auto texture = halfTransparentTexture();
    ASSERT_TRUE(texture);
    const float thresholds[] = {0.5f, 1};
    for (int i = 0; i < 2; ++i) {
        auto stencil = GXSprite::spriteWithTexture(texture.get());
        stencil->setPosition(CGPoint{24.0f + 48 * i, 32});
        auto clip = GXClippingNode::clippingNodeWithStencil(stencil.get());
        clip->setAlphaThreshold(thresholds[i]);
        auto content = GXDrawNode::node();
        const CGPoint disc[] = {{24.0f + 48 * i, 52}, {44.0f + 48 * i, 32}, {24.0f + 48 * i, 12}, {4.0f + 48 * i, 32}};
        content->drawPoly(disc, 4, gxColor4F{0, 1, 0, 1}, 0, gxColor4F{0, 0, 0, 0});
        clip->addChild(content.get());
        scene->addChild(clip.get());
    }
    const Pixels p = frame();
    EXPECT_FALSE(green(p, 18, 32));
    EXPECT_TRUE(green(p, 30, 32));
    EXPECT_TRUE(green(p, 48 + 18, 32));
    const std::string path = std::string(GX_NODES_TESTDATA) + "/clipping_alpha_threshold.png";
    const long off = gxtest::goldenPixelsDiffering(p, 96, 64, path);
    ASSERT_GE(off, 0) << path;
    EXPECT_LE(off, 8) << off << " pixels differ";
}

// The alpha test reaches the whole stencil: a node whose child is the half-transparent sprite clips
// to the sprite's opaque half.
TEST_F(GXClippingNodeTest, AlphaThresholdAppliesToTheStencilsChildren) {
    auto texture = halfTransparentTexture();
    ASSERT_TRUE(texture);
    auto stencil = GXNode::node();
    auto sprite = GXSprite::spriteWithTexture(texture.get());
    sprite->setPosition(CGPoint{48, 32});
    stencil->addChild(sprite.get());
    auto clip = GXClippingNode::clippingNodeWithStencil(stencil.get());
    clip->setAlphaThreshold(0.5f);
    clip->addChild(box(0, 0, 96, 64, {0, 255, 0, 255}).get());
    scene->addChild(clip.get());
    const Pixels p = frame();
    EXPECT_FALSE(green(p, 38, 32)) << "the transparent half";
    EXPECT_TRUE(green(p, 58, 32));
    EXPECT_FALSE(green(p, 70, 32)) << "beyond the sprite";
}

// The stencil is no child, yet it runs while the node is on stage: its actions and timers must end
// with it. The action manager holds every target that has actions, so a stencil left with some
// would be kept and stepped for good.
TEST_F(GXClippingNodeTest, TheStencilComesAndGoesWithTheNode) {
    auto first = box(10, 10, 30, 30);
    auto clip = GXClippingNode::clippingNodeWithStencil(first.get());
    scene->addChild(clip.get());
    frame();
    ASSERT_TRUE(first->isRunning());
    first->runAction(GXDelayTime::actionWithDuration(10).get());
    ASSERT_EQ(first->numberOfRunningActions(), 1u);

    // Replaced on stage: the old stencil leaves and lets go of its actions; the new one enters.
    auto second = box(20, 20, 30, 30);
    clip->setStencil(second.get());
    EXPECT_FALSE(first->isRunning());
    EXPECT_EQ(first->numberOfRunningActions(), 0u);
    EXPECT_TRUE(second->isRunning());
    second->runAction(GXDelayTime::actionWithDuration(10).get());

    // Removed with cleanup: the stencil's actions go with the node's own.
    clip->removeFromParentAndCleanup(true);
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(second->numberOfRunningActions(), 0u);
}

// The stencil's life cycle ends where the node's does when a child's entry, or its finished entry, takes
// the node off the stage or moves it: the stencil does not run on off the stage, and is told its entry
// finished only after it entered and before it left.
TEST(GXClippingNodeLifeCycle, TheStencilFollowsTheNodeThatAChildMoves) {
    using Log = std::vector<std::string>;
    const struct {
        const char* name;
        const char* after;  // the child's call that moves the node
        bool toRunning;     // else takes it off the tree
        Log expected;
    } cases[] = {
        {"taken off in its entry", ".enter", false,
         {"m.enter", "s.enter", "s.exitStart", "m.exitStart", "s.exit", "m.exit"}},
        {"moved to a running node in its entry", ".enter", true, {"m.enter", "s.enter", "m.enterDone", "s.enterDone"}},
        {"taken off in its finished entry", ".enterDone", false,
         {"m.enter", "s.enter", "m.enterDone", "s.exitStart", "m.exitStart", "s.exit", "m.exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        auto root = GXNode::node(), other = GXNode::node();
        root->onEnter();
        other->onEnter();
        auto stencil = GXNodeLogger<GXNode>::make("s", &log);
        auto clip = GXClippingNode::clippingNodeWithStencil(stencil.get());
        auto mover = GXActingNode::make("m", &log);
        mover->after = c.after;
        mover->act = [&] {
            root->removeChild(clip.get(), false);
            if (c.toRunning) other->addChild(clip.get());
        };
        clip->addChild(mover.get());
        root->addChild(clip.get());
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(stencil->isRunning(), c.toRunning);
        EXPECT_EQ(clip->isRunning(), c.toRunning);
        root->onExit();
        other->onExit();
    }
}
