#include "engine/director/GXGLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/GXDrawNode.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXScene.h"
#include "engine/scene/testing/DirectorStage.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Platform.h"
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

namespace {

// SDL unloads the GL driver at exit, and the driver keeps each compiled program's code until
// then: once its library is gone the leak checker would take that memory for lost.
void keepGLDriverLoaded() {
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            const std::string_view name = info->dlpi_name;
            if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// The director's view in a window (SDL's offscreen driver: real windows, no display), with or
// without multisampling. A window's back buffer is undefined after it is presented.
class GXGLViewInWindow : public ::testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override {
        wasHeadless = host::Platform::isHeadless();
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!host::Platform::startVideo()) GTEST_SKIP() << "no SDL offscreen video here";
        host::Platform::setHeadless(false);
        host::ManualClock::install();
        staged = true;
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 64, 48), kGXColorFormatRGBA8, 0, false, nullptr,
                                       GetParam() > 0, GetParam());
        ASSERT_TRUE(view);
        ASSERT_FALSE(view->surface()->isHeadless());
        keepGLDriverLoaded();
        GXDirector::sharedDirector()->setView(view);
        view->layoutIfNeeded();  // the multisample buffer takes the surface's size
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        GXShaderCache::purgeSharedShaderCache();
    }
    void TearDown() override {
        view = nullptr;
        if (staged) gxtest::unstageDirector();
        host::Platform::setHeadless(wasHeadless);
    }

    // Every pixel within 2 of the colour.
    static bool allPixels(const std::vector<uint8_t>& pixels, gxColor4B c) {
        if (pixels.empty()) return false;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const uint8_t want[] = {c.r, c.g, c.b};
            for (int k = 0; k < 3; ++k) {
                if (std::abs(pixels[i + k] - want[k]) > 2) return false;
            }
        }
        return true;
    }

    bool wasHeadless = true;
    bool staged = false;
    base::Ref<GXGLView> view;
};

}  // namespace

// The snapshot of a window is the current frame drawn again, not the spoiled buffer: nothing
// ticks, switches, counts or presents, and the next frame draws as before.
TEST_P(GXGLViewInWindow, SnapshotDrawsTheFrameAgainWithoutPresenting) {
    GXDirector* director = GXDirector::sharedDirector();
    const gxColor4B red{200, 40, 30, 255}, green{30, 180, 60, 255};
    auto layer = GXLayerColor::layerWithColor(red);
    auto scene = GXScene::node();
    scene->addChild(layer.get());
    director->runWithScene(scene.get());
    director->drawScene();
    EXPECT_TRUE(view->surface()->lastFrame().empty());  // no copy kept, and the buffer is gone

    ASSERT_TRUE(view->context()->makeCurrent());
    GLfloat clearColor[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    view->renderer()->bindForDrawing();

    const uint32_t frames = director->totalFrames();
    const uint64_t presented = host::Platform::framesPresented();
    auto snapshot = view->snapshotOfScreenContent();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->pixels().size(), 64u * 48 * 4);
    EXPECT_TRUE(allPixels(snapshot->pixels(), red));
    EXPECT_EQ(director->totalFrames(), frames);
    EXPECT_EQ(host::Platform::framesPresented(), presented);

    layer->setColor(gxColor3B{green.r, green.g, green.b});
    view->surface()->setKeepsLastFrame(true);
    director->drawScene();
    EXPECT_TRUE(allPixels(view->surface()->lastFrame(), green));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Resized since, the window's snapshot is still that frame, at the size it was shown at.
    ASSERT_TRUE(view->surface()->resize(128, 96));
    snapshot = view->snapshotOfScreenContent();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->width(), 64);
    EXPECT_TRUE(allPixels(snapshot->pixels(), green));
}

INSTANTIATE_TEST_SUITE_P(Samples, GXGLViewInWindow, ::testing::Values(0u, 4u),
                         [](const auto& info) { return "samples" + std::to_string(info.param); });
