#include "engine/director/GXGLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/GXDrawNode.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

TEST(GXGLView, ColourFormatStrings) {
    EXPECT_EQ(GXGLView::convertPixelFormat(kGXColorFormatRGB565), static_cast<uint32_t>(GL_RGB565));
    for (const char* other : {kGXColorFormatRGBA8, "", "RGB565", "EAGLColorFormat5650"}) {
        EXPECT_EQ(GXGLView::convertPixelFormat(other), static_cast<uint32_t>(GL_RGBA8_OES)) << other;
    }
}

TEST(GXGLView, SurfaceFollowsFormatsAndScale) {
    auto view = GXGLView::viewWithFrame(CGRectMake(0, 0, 120, 80), kGXColorFormatRGBA8, kGXDepthFormat24Stencil8,
                                        false, nullptr, true, 64);
    ASSERT_TRUE(view);
    const host::GLSurfaceBits bits = view->surface()->bits();
    EXPECT_EQ(bits.alpha, 8);
    EXPECT_GE(bits.depth, 24);
    EXPECT_GE(bits.stencil, 8);
    // A request above the driver's maximum is clamped to it.
    EXPECT_TRUE(view->multiSampling());
    const auto maxSamples = GXConfiguration::sharedConfiguration()->maxSamplesAllowed();
    ASSERT_GE(maxSamples, 4);
    EXPECT_EQ(view->renderer()->samplesToUse(), static_cast<uint32_t>(maxSamples));

    view->layoutIfNeeded();
    EXPECT_EQ(view->surfaceSize(), (CGSize{120, 80}));
    view->setContentScaleFactor(2);
    EXPECT_EQ(view->surfaceSize(), (CGSize{240, 160}));
    EXPECT_EQ(view->surface()->width(), 240);
    const CGPoint p = view->convertPointFromViewToSurface(CGPoint{30, 40});
    EXPECT_EQ(p, (CGPoint{60, 80}));
    EXPECT_EQ(view->convertRectFromViewToSurface(CGRectMake(1, 2, 3, 4)), CGRectMake(2, 4, 6, 8));
    EXPECT_NE(view->renderer()->description().find("| size = 240x160>"), std::string::npos);
    GXDirector::sharedDirector()->end();
}

TEST(GXGLView, DefaultsToRGB565WithoutDepth) {
    auto view = GXGLView::viewWithFrame(CGRectMake(0, 0, 32, 32));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->pixelFormat(), kGXColorFormatRGB565);
    EXPECT_EQ(view->depthFormat(), 0u);
    EXPECT_EQ(view->surface()->bits().red, 5);
    EXPECT_EQ(view->surface()->bits().green, 6);
    EXPECT_EQ(view->context(), view->renderer()->context());
    GXDirector::sharedDirector()->end();
}

namespace {

struct MultisampleCase {
    uint32_t samples;
    uint32_t depthFormat;
};

class GXGLViewMultisample : public gxtest::GLViewFixture, public ::testing::WithParamInterface<MultisampleCase> {
protected:
    void SetUp() override {
        samples = GetParam().samples;
        depthFormat = GetParam().depthFormat;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    }
};

}  // namespace

// A white triangle with a diagonal edge on black: multisampled edges get in-between values
// once resolved into the drawable, single-sampled ones only 0 or 255. Frames go on being
// drawn into the multisample buffer after a present and after a resize.
TEST_P(GXGLViewMultisample, DiagonalEdgeIsSmoothedOnlyWithSamples) {
    const bool multisampled = GetParam().samples > 0;
    EXPECT_EQ(view->multiSampling(), multisampled);
    EXPECT_EQ(view->renderer()->msaaFrameBuffer() != 0, multisampled);

    auto node = GXDrawNode::node();
    const CGPoint triangle[] = {{0, 0}, {64, 0}, {0, 40}};
    node->drawPoly(triangle, 3, gxColor4F{1, 1, 1, 1}, 0, gxColor4F{0, 0, 0, 0});
    auto scene = GXScene::node();
    scene->addChild(node.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());

    auto countEdgeShades = [&](const std::vector<uint8_t>& pixels, int* white) {
        int shades = 0;
        *white = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] == 255) ++*white;
            if (pixels[i] != 0 && pixels[i] != 255) ++shades;
        }
        return shades;
    };
    for (int size : {64, 96}) {
        if (size != 64) {
            view->setFrame(host::Rect{{0, 0}, {float(size), float(size)}});
            view->layoutIfNeeded();
            ASSERT_EQ(view->surface()->width(), size);
        }
        for (int frame = 0; frame < 2; ++frame) {
            GXDirector::sharedDirector()->drawScene();
            const std::vector<uint8_t> pixels = view->surface()->readPixels();
            ASSERT_EQ(pixels.size(), size_t(size) * size_t(size) * 4);
            int white = 0;
            const int shades = countEdgeShades(pixels, &white);
            EXPECT_GT(white, 1000) << size << " frame " << frame;  // the triangle's inside is drawn
            if (multisampled) {
                EXPECT_GT(shades, 30) << size << " frame " << frame;  // about one per column of the edge
            } else {
                EXPECT_EQ(shades, 0) << size << " frame " << frame;
            }
            // The screenshot sees the same resolved frame.
            auto snapshot = view->snapshotOfScreenContent();
            ASSERT_TRUE(snapshot);
            int snapshotWhite = 0;
            EXPECT_EQ(countEdgeShades(snapshot->pixels(), &snapshotWhite), shades);
            EXPECT_EQ(snapshotWhite, white);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(Samples, GXGLViewMultisample,
                         ::testing::Values(MultisampleCase{0, 0}, MultisampleCase{4, 0},
                                           MultisampleCase{4, kGXDepthFormat24Stencil8},
                                           MultisampleCase{4, host::kDepthComponent16}),
                         [](const auto& info) {
                             return "samples" + std::to_string(info.param.samples) + "_depth" +
                                    std::to_string(info.param.depthFormat);
                         });
