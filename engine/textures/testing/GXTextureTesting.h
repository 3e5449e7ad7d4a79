// Test helpers of the texture classes: a headless GL view installed on the director, and reading a
// texture's pixels back from GL. Main thread; the view lives until the fixture ends the director.
#pragma once

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXShaderCache.h"
#include "host/Image.h"
#include "host/testing/GoldenPicture.h"

namespace gxtest {

// Installs a headless RGBA8 view of the given size (points) on the shared director and makes its
// context current; ends the director and drops the shader cache afterwards.
class GLViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Programs left by an earlier test belong to a context that is gone.
        host::GLContext::clearCurrent();
        GXShaderCache::purgeSharedShaderCache();
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, width, height), kGXColorFormatRGBA8, depthFormat, false,
                                       nullptr, samples > 0, samples);
        ASSERT_TRUE(view);
        GXDirector::sharedDirector()->setView(view.get());
        view->layoutIfNeeded();
        ASSERT_TRUE(view->context()->makeCurrent());
    }
    void TearDown() override {
        GXDirector::sharedDirector()->end();
        // The programs belong to this test's context, which goes with the view.
        GXShaderCache::purgeSharedShaderCache();
    }

    float width = 64;
    float height = 64;
    uint32_t depthFormat = 0;
    uint32_t samples = 0;  // multisampling with this many samples when non-zero
    base::Ref<GXGLView> view;
};

// The RGBA8 pixels of a colour-renderable texture (w × h from its origin), bottom row of GL first:
// texture row 0 comes first. Empty when the texture cannot be attached to a framebuffer.
inline std::vector<uint8_t> readTexture(GLuint name, int w, int h) {
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    std::vector<uint8_t> pixels;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        pixels.resize(size_t(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

// Golden-picture comparison, shared with the host's tests.
using hosttest::goldenPixelsDiffering;
using hosttest::pixelsDiffering;

}  // namespace gxtest
