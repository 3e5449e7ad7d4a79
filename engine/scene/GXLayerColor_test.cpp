/*
 * Tests the plain and the gradient colour layer on a stage that supplies a director and a view.
 * Most tests read the corner arrays, which shows the arithmetic without drawing: size, colour,
 * opacity, a parent's cascade and the gradient's weights. The last one runs a scene with four
 * overlapping layers and reads back the pixels, so it also covers the shader, the blending and the
 * positions.
 */
#include "engine/scene/GXLayerColor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/director/GXGlobals.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/scene/GXLayerGradient.h"
#include "engine/scene/GXScene.h"
#include "engine/scene/testing/DirectorStage.h"

namespace {

// Both arguments need four entries, in the layer's corner order. The trace adds the corner's index
// to a failure, and the tolerance absorbs float rounding.
void expectCorners(const gxColor4F* corners, std::vector<gxColor4F> want) {
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(corners[i].r, want[i].r, 1e-5f);
        EXPECT_NEAR(corners[i].g, want[i].g, 1e-5f);
        EXPECT_NEAR(corners[i].b, want[i].b, 1e-5f);
        EXPECT_NEAR(corners[i].a, want[i].a, 1e-5f);
    }
}

using GXLayerColorTest = DirectorStage;

// RGBA of the pixel at a GL point (origin bottom left) of a frame read top row first.
struct Frame {
    std::vector<uint8_t> pixels;
    int width, height;
    std::vector<int> at(int x, int y) const {
        // Row 0 is the top of the frame while y counts from the bottom, hence the flip. In a 480
        // by 320 frame the point (5, 5) is in row 314, at byte (314 * 480 + 5) * 4 = 602900.
        const size_t i = (static_cast<size_t>(height - 1 - y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

}  // namespace

TEST_F(GXLayerColorTest, CornersFollowSizeColourAndOpacity) {
    auto layer = GXLayerColor::layerWithColor(gxColor4B{255, 0, 0, 128}, 100, 50);
    const gxVertex2F* v = layer->squareVertices();
    EXPECT_EQ(v[0], (gxVertex2F{0, 0}));
    EXPECT_EQ(v[1], (gxVertex2F{100, 0}));
    EXPECT_EQ(v[2], (gxVertex2F{0, 50}));
    EXPECT_EQ(v[3], (gxVertex2F{100, 50}));
    const gxColor4F red{1, 0, 0, 128 / 255.0f};  // 0.50196
    expectCorners(layer->squareColors(), {red, red, red, red});
    EXPECT_EQ(layer->opacity(), 128);
    // 770 and 771 are 0x0302 and 0x0303, GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
    EXPECT_EQ(layer->blendFunc(), (gxBlendFunc{770, 771}));
    EXPECT_EQ(layer->shaderProgram(), GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionColor));
    ASSERT_NE(layer->shaderProgram(), nullptr);

    // Each call keeps the other dimension: 100 by 50 becomes 30 by 50, then 30 by 40. v points
    // into the layer, so it shows the new corners without being fetched again.
    layer->changeWidth(30);
    layer->changeHeight(40);
    EXPECT_EQ(v[3], (gxVertex2F{30, 40}));
    EXPECT_EQ(layer->contentSize(), (CGSize{30, 40}));
    layer->setColor(gxColor3B{0, 255, 0});
    layer->setOpacity(255);
    const gxColor4F green{0, 1, 0, 1};
    expectCorners(layer->squareColors(), {green, green, green, green});

    // The whole window, transparent black, by default.
    auto plain = GXLayerColor::node();
    EXPECT_EQ(plain->squareVertices()[3], (gxVertex2F{480, 320}));
    expectCorners(plain->squareColors(), {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
}

TEST_F(GXLayerColorTest, ACascadeFromTheParentLeavesTheCornersUntilTheNextUpdate) {
    auto parent = GXLayerRGBA::node();
    auto layer = GXLayerColor::layerWithColor(gxColor4B{200, 200, 200, 255});
    parent->addChild(layer);
    parent->setCascadeColorEnabled(true);
    layer->setCascadeColorEnabled(true);
    parent->setColor(gxColor3B{255, 128, 0});
    // Own colour times the parent's, over 255: 200 * 255 / 255 = 200, 200 * 128 / 255 = 100.4,
    // stored as 100, and 200 * 0 = 0.
    EXPECT_EQ(layer->displayedColor(), (gxColor3B{200, 100, 0}));
    const gxColor4F before{200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1};
    // The displayed colour has already changed, but the corners still hold what the initialiser
    // computed.
    expectCorners(layer->squareColors(), {before, before, before, before});
    layer->updateColor();
    const gxColor4F after{200 / 255.0f, 100 / 255.0f, 0, 1};
    expectCorners(layer->squareColors(), {after, after, after, after});
}

TEST_F(GXLayerColorTest, GradientCorners) {
    const gxColor4F red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    // Uncompressed along x the corners are (√2 ± 1) / 2√2 of the way to the start colour.
    const float near = (1.4142135f + 1) / 2.828427f, far = 1 - near;
    struct Case {
        const char* name;
        gxColor4B start, end;
        CGPoint vector;
        bool compressed;
        std::vector<gxColor4F> corners;  // (0, 0), (w, 0), (0, h), (w, h)
    } cases[] = {
        {"along x", {255, 0, 0, 255}, {0, 0, 255, 255}, {1, 0}, true, {red, blue, red, blue}},
        {"downwards: start at the top", {255, 0, 0, 255}, {0, 0, 255, 255}, {0, -1}, true, {blue, blue, red, red}},
        {"diagonal: full colours at the far corners", {255, 0, 0, 255}, {0, 0, 255, 255}, {1, 1}, true,
         {red, {0.5f, 0, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, blue}},
        {"uncompressed", {255, 0, 0, 255}, {0, 0, 255, 255}, {2, 0}, false,
         {{near, 0, far, 1}, {far, 0, near, 1}, {near, 0, far, 1}, {far, 0, near, 1}}},
        {"opacities fade", {255, 0, 0, 255}, {0, 0, 255, 0}, {0, -1}, true,
         {{0, 0, 1, 0}, {0, 0, 1, 0}, red, red}},
        {"no vector: the start colour at the layer's opacity", {255, 0, 0, 10}, {0, 0, 255, 0}, {0, 0}, true,
         {red, red, red, red}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto layer = GXLayerGradient::layerWithColor(c.start, c.end, c.vector);
        // The layer starts compressed, so this also checks that the setter recomputes the corners.
        // That case's vector has length 2 yet expects the weights of a unit vector, as only the
        // direction counts.
        if (!c.compressed) layer->setCompressedInterpolation(false);
        // The start alpha goes to the start opacity, so the layer's own stays 255 even in the case
        // with alpha 10. With no vector that start opacity is not used, and the corners are
        // opaque.
        EXPECT_EQ(layer->opacity(), 255);
        expectCorners(layer->squareColors(), c.corners);
    }

    // The layer's own opacity scales both ends; the setters update the corners.
    auto layer = GXLayerGradient::layerWithColor(gxColor4B{255, 255, 255, 255}, gxColor4B{0, 0, 0, 255});
    // 51 / 255 = 0.2, and both end alphas are 255, so each corner gets alpha 0.2.
    layer->setOpacity(51);
    layer->setEndColor(gxColor3B{0, 0, 255});
    const gxColor4F top{1, 1, 1, 0.2f}, bottom{0, 0, 1, 0.2f};
    expectCorners(layer->squareColors(), {bottom, bottom, top, top});
    // Pointing left puts the start colour on the right, at corners 1 and 3.
    layer->setVector(CGPoint{-1, 0});
    expectCorners(layer->squareColors(), {bottom, top, bottom, top});
    EXPECT_EQ(GXLayerGradient::node()->vector(), (CGPoint{0, -1}));
}

TEST_F(GXLayerColorTest, DrawsTheFrame) {
    auto scene = GXScene::node();
    scene->addChild(GXLayerColor::layerWithColor(gxColor4B{255, 0, 0, 255}));
    auto green = GXLayerColor::layerWithColor(gxColor4B{0, 255, 0, 255}, 100, 50);
    green->setPosition(CGPoint{10, 20});
    scene->addChild(green);
    auto glass = GXLayerColor::layerWithColor(gxColor4B{0, 0, 255, 128}, 50, 50);
    glass->setPosition(CGPoint{200, 200});
    scene->addChild(glass);
    auto ramp = GXLayerGradient::layerWithColor(gxColor4B{0, 0, 0, 255}, gxColor4B{255, 255, 255, 255}, {1, 0});
    // The layer was made at window size. Shrinking it moves the corners only; their colours depend
    // on the vector, not on the size.
    ramp->changeWidth(100, 100);
    ramp->setPosition(CGPoint{300, 100});
    scene->addChild(ramp);

    // Counting starts here, so that the total below is that of the frame drawn by runWithScene:
    // one draw for each of the four colour layers.
    gxResetDrawCount();
    director->runWithScene(scene);
    EXPECT_EQ(gxDrawCount(), 4u);
    const Frame frame{view->surface()->readPixels(), 480, 320};
    ASSERT_EQ(frame.pixels.size(), 480u * 320 * 4);

    EXPECT_EQ(frame.at(5, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(frame.at(479, 319), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(frame.at(10, 20), (std::vector<int>{0, 255, 0, 255}));
    // The green layer covers x 10 to 109 and y 20 to 69. This is its last pixel on both axes; the
    // next two checks are one step outside, to the right and above.
    EXPECT_EQ(frame.at(109, 69), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(frame.at(110, 20), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(frame.at(10, 70), (std::vector<int>{255, 0, 0, 255}));
    // Half-transparent blue over red.
    const std::vector<int> mixed = frame.at(225, 225);
    // Alpha 128 / 255 is about 0.502, so red keeps 255 * 0.498 = 127 and blue adds 255 * 0.502 =
    // 128. The margin of 1 allows for rounding.
    EXPECT_NEAR(mixed[0], 127, 1);
    EXPECT_EQ(mixed[1], 0);
    EXPECT_NEAR(mixed[2], 128, 1);
    // Black on the left to white on the right.
    EXPECT_LE(frame.at(300, 150)[0], 3);
    // Colours are taken at pixel centres, half a pixel inside the edge: about 255 * 0.995 = 253.7
    // here and 1.3 at the left, so exact 255 and 0 are not expected.
    EXPECT_GE(frame.at(399, 150)[0], 252);
    EXPECT_NEAR(frame.at(350, 150)[0], 128, 3);
    EXPECT_LT(frame.at(320, 150)[0], frame.at(330, 150)[0]);
}
