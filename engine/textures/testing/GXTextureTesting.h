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

namespace gxtest {

// Installs a headless RGBA8 view of the given size (points) on the shared director and makes its
// context current; ends the director and drops the shader cache afterwards.
class GLViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Programs left by an earlier test belong to a context that is gone.
        host::GLContext::clearCurrent();
        GXShaderCache::purgeSharedShaderCache();
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, width, height), kGXColorFormatRGBA8);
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

// How many RGBA8 pixels differ from the expected ones by more than tolerance in a colour channel
// (alpha is not compared); every pixel when the sizes differ.
inline size_t pixelsDiffering(const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& expected,
                              int tolerance = 4) {
    if (pixels.size() != expected.size()) return std::max(pixels.size(), expected.size()) / 4;
    size_t off = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(pixels[i + c]) - int(expected[i + c])) > tolerance) {
                ++off;
                break;
            }
        }
    }
    return off;
}

// How many pixels of an RGBA frame (w × h, top row first) differ from the golden picture at path
// by more than 4 in a colour channel. DARIR_UPDATE_GOLDENS=1 writes the frame there instead (0).
// -1 when the picture cannot be read or written or has another size.
inline long goldenPixelsDiffering(const std::vector<uint8_t>& pixels, int w, int h, const std::string& path) {
    if (const char* update = std::getenv("DARIR_UPDATE_GOLDENS"); update && *update == '1') {
        return host::Image::imageWithPixels(w, h, pixels, host::ImageAlphaInfo::None)->writePNG(path) ? 0 : -1;
    }
    const base::Ref<host::Image> golden = host::Image::imageWithContentsOfFile(path);
    if (!golden || golden->pixels().size() != pixels.size()) return -1;
    return long(pixelsDiffering(pixels, golden->pixels()));
}

}  // namespace gxtest
