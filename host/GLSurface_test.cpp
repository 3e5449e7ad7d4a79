#include "host/GLSurface.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/fs/testing/TemporaryDirectory.h"
#include "host/HeadlessGLSurface.h"
#include "host/Platform.h"
#include "host/Screenshot.h"
#include "host/detail/EglDisplay.h"

namespace host {
namespace {

base::Ref<GLSurface> headless(GLSurfaceConfig config) {
    std::string error;
    auto surface = HeadlessGLSurface::create(config, &error);
    EXPECT_TRUE(surface) << error;
    return surface;
}

TEST(GLSurface, TestsRunHeadless) { EXPECT_TRUE(Platform::isHeadless()); }

TEST(GLSurface, ClearedFrameReadsBackTopRowFirst) {
    auto surface = headless({.color = ColorFormat::RGBA8, .width = 8, .height = 4});
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width(), 8);
    EXPECT_EQ(surface->height(), 4);
    ASSERT_TRUE(surface->makeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The top row green: GL's row 3 is the top of the picture.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 3, 8, 1);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    ASSERT_TRUE(surface->present());

    const std::vector<uint8_t> pixels = surface->readPixels();
    ASSERT_EQ(pixels.size(), 8u * 4 * 4);
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[1], 255);
    const size_t lastRow = 3 * 8 * 4;
    EXPECT_EQ(pixels[lastRow + 0], 255);
    EXPECT_EQ(pixels[lastRow + 1], 0);
    EXPECT_EQ(pixels[lastRow + 3], 255);
}

TEST(GLSurface, ColourAndDepthFormatsAreHonoured) {
    struct Row {
        ColorFormat color;
        uint32_t depth;
        GLSurfaceBits want;
    };
    const Row rows[] = {
        {ColorFormat::RGB565, 0, {5, 6, 5, 0, 0, 0}},
        {ColorFormat::RGBA8, 0, {8, 8, 8, 8, 0, 0}},
        {ColorFormat::RGBA8, kDepthComponent16, {8, 8, 8, 8, 16, 0}},
        {ColorFormat::RGBA8, kDepth24Stencil8, {8, 8, 8, 8, 24, 8}},
    };
    for (const Row& row : rows) {
        auto surface = headless({.color = row.color, .depthFormat = row.depth, .width = 4, .height = 4});
        ASSERT_TRUE(surface);
        const GLSurfaceBits& b = surface->bits();
        // The nearest config: at least the depth and stencil asked for, colour as close as there is.
        EXPECT_GE(b.depth, row.want.depth);
        EXPECT_GE(b.stencil, row.want.stencil);
        EXPECT_EQ(b.red, row.want.red);
        EXPECT_EQ(b.green, row.want.green);
        EXPECT_EQ(b.alpha, row.want.alpha);
        ASSERT_TRUE(surface->makeCurrent());
        GLint depthBits = -1;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        EXPECT_EQ(depthBits, b.depth);
    }
}

TEST(GLSurface, NearestConfigWhenTheExactOneIsMissing) {
    using Candidates = std::vector<std::pair<GLSurfaceBits, int>>;  // buffers, samples
    auto nearest = [](const GLSurfaceBits& want, const Candidates& have) {
        size_t best = 0;
        for (size_t i = 1; i < have.size(); ++i)
            if (detail::configDistance(want, have[i].first, have[i].second) <
                detail::configDistance(want, have[best].first, have[best].second))
                best = i;
        return best;
    };
    const GLSurfaceBits rgb565{5, 6, 5, 0, 0, 0}, rgba8d24s8{8, 8, 8, 8, 24, 8};
    // Colour as close as there is, without buffers nobody asked for.
    EXPECT_EQ(nearest(rgb565, {{{8, 8, 8, 8, 24, 8}, 0}, {{8, 8, 8, 0, 0, 0}, 0}, {{8, 8, 8, 8, 0, 0}, 0}}), 1u);
    // Depth and stencil asked for come before colour.
    EXPECT_EQ(nearest(rgba8d24s8, {{{8, 8, 8, 8, 16, 0}, 0}, {{5, 6, 5, 0, 24, 8}, 0}}), 1u);
    // More depth than asked is better than less.
    EXPECT_EQ(nearest({8, 8, 8, 8, 16, 0}, {{{8, 8, 8, 8, 0, 0}, 0}, {{8, 8, 8, 8, 24, 0}, 0}}), 1u);
    // Multisampled configs only when nothing else fits.
    EXPECT_EQ(nearest(rgb565, {{{5, 6, 5, 0, 0, 0}, 4}, {{8, 8, 8, 8, 0, 0}, 0}}), 1u);
}

TEST(GLSurface, ResizeKeepsTheContextAndItsObjects) {
    auto surface = headless({.width = 4, .height = 4});
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->makeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    ASSERT_TRUE(surface->resize(16, 8));
    EXPECT_EQ(surface->width(), 16);
    EXPECT_EQ(surface->height(), 8);
    EXPECT_TRUE(surface->context()->isCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    EXPECT_EQ(surface->readPixels().size(), 16u * 8 * 4);
    EXPECT_FALSE(surface->resize(0, 8));
}

TEST(GLSurface, ANewOrResizedSurfaceReadsAsTransparentBlackUntilDrawnAndKeepsTheDrawingState) {
    // A new drawable holds whatever memory it was given, such as that of an earlier frame: what
    // is read before the first drawing (a snapshot of the screen) must not be stale bytes.
    auto surface = headless({.color = ColorFormat::RGBA8, .width = 32, .height = 32});
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->makeCurrent());
    auto blank = [&] {
        const std::vector<uint8_t> pixels = surface->readPixels();
        return !pixels.empty() && std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0; });
    };
    EXPECT_TRUE(blank()) << "new";
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(surface->present());
    ASSERT_TRUE(surface->resize(16, 16));
    ASSERT_TRUE(surface->resize(32, 32));
    EXPECT_TRUE(blank()) << "resized";

    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    ASSERT_TRUE(surface->resize(16, 16));
    GLfloat clearColor[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    EXPECT_EQ(clearColor[0], 1.0f);
    EXPECT_EQ(clearColor[3], 1.0f);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLboolean mask[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && !mask[1] && mask[2] && !mask[3]);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Resized while another surface's context is current (a second view drawing), a surface still reads as
// transparent black until drawn, and the other context stays current.
TEST(GLSurface, ASurfaceResizedWhileAnotherContextIsCurrentReadsAsTransparentBlack) {
    auto other = headless({.color = ColorFormat::RGBA8, .width = 8, .height = 8});
    auto surface = headless({.color = ColorFormat::RGBA8, .width = 32, .height = 32});
    ASSERT_TRUE(other && surface);
    ASSERT_TRUE(surface->makeCurrent());
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(surface->present());
    // Back and forth: a new pbuffer is often given the memory of one drawn red before.
    for (int size : {16, 32, 16, 32, 64, 32}) {
        ASSERT_TRUE(other->makeCurrent());
        ASSERT_TRUE(surface->resize(size, size));
        EXPECT_TRUE(other->context()->isCurrent());
        ASSERT_TRUE(surface->makeCurrent());
        const std::vector<uint8_t> pixels = surface->readPixels();
        ASSERT_EQ(pixels.size(), size_t(size) * size * 4);
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint8_t b) { return b == 0; })) << size;
        glClear(GL_COLOR_BUFFER_BIT);  // red again, for the next size to find
    }
}

TEST(GLSurface, SharedContextOnAnotherThreadSeesTexture) {
    auto surface = headless({.color = ColorFormat::RGBA8, .width = 4, .height = 4});
    ASSERT_TRUE(surface);
    auto loader = surface->context()->createSharedContext();
    ASSERT_TRUE(loader);
    EXPECT_TRUE(surface->context()->isCurrent());

    // The loader makes and fills a texture on its own thread, as the texture cache does.
    std::atomic<GLuint> texture{0};
    std::thread worker([&] {
        ASSERT_TRUE(loader->makeCurrent());
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        const uint8_t blue[4] = {0, 0, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, blue);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glFlush();
        GLContext::clearCurrent();
        texture = name;
    });
    worker.join();
    ASSERT_NE(texture.load(), 0u);

    // The main context draws from it through a framebuffer and reads blue back.
    ASSERT_TRUE(surface->makeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    uint8_t pixel[4] = {};
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[0], 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
}

TEST(GLSurface, SecondSurfaceInAShareGroup) {
    auto first = headless({.width = 2, .height = 2});
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->makeCurrent());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    auto second = headless({.width = 2, .height = 2, .sharegroup = first->context()});
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->makeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
}

TEST(GLSurface, DefaultSizeIsTheScreenInPixels) {
    auto surface = headless({});
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->width(), 480);
    EXPECT_EQ(surface->height(), 320);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(Screenshot, WritesThePresentedFrameAsAPNG) {
    auto surface = HeadlessGLSurface::create({.color = ColorFormat::RGB565, .width = 6, .height = 3});
    ASSERT_TRUE(surface);
    ASSERT_TRUE(surface->makeCurrent());
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    surface->present();
    const base::testing::TemporaryDirectory directory;
    const std::string path = directory / "host-screenshot.png";
    std::string error;
    ASSERT_TRUE(Screenshot::writePNG(*surface, path, &error)) << error;
    auto image = Image::imageWithContentsOfFile(path, &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width(), 6);
    EXPECT_EQ(image->height(), 3);
    EXPECT_EQ(image->pixels()[0], 255);
    EXPECT_EQ(image->pixels()[2], 0);
    EXPECT_EQ(image->pixels()[3], 255);
}

}  // namespace
}  // namespace host
