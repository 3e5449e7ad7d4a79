#include "engine/director/GXGLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include "engine/director/GXDirector.h"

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
    // Without a multisample resolve the request is clamped to nothing.
    EXPECT_FALSE(view->multiSampling());
    EXPECT_EQ(view->renderer()->samplesToUse(), 0u);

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
