/*
 * Chooses the surface type for the host, translates a requested format into buffer sizes, and
 * reads frames back. readPixels() restores the framebuffer binding and pack alignment it changes,
 * but leaves the surface's context current. lastFrame() prefers a kept copy and reads the
 * framebuffer only if presenting leaves it intact.
 */
#include "host/GLSurface.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "host/HeadlessGLSurface.h"
#include "host/Platform.h"
#include "host/WindowGLSurface.h"

namespace host {

GLSurfaceBits GLSurfaceConfig::requestedBits() const {
    GLSurfaceBits b;
    if (color == ColorFormat::RGB565) {
        b.red = 5, b.green = 6, b.blue = 5;
    } else {
        b.red = b.green = b.blue = b.alpha = 8;
    }
    switch (depthFormat) {
        case 0: break;
        case kDepthComponent16: b.depth = 16; break;
        case kDepth24Stencil8: b.depth = 24, b.stencil = 8; break;
        // Other non-zero formats, kDepthComponent24 among them, ask for 24 bits of depth and no
        // stencil.
        default: b.depth = 24; break;
    }
    return b;
}

base::Ref<GLSurface> GLSurface::create(const GLSurfaceConfig& config, std::string* error) {
    if (Platform::isHeadless()) return HeadlessGLSurface::create(config, error);
    return WindowGLSurface::create(config, error);
}

std::vector<uint8_t> GLSurface::readPixels() {
    const int w = width(), h = height();
    if (w <= 0 || h <= 0 || !makeCurrent()) return {};
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    // Rows must be tightly packed to fit the vector: an inherited alignment of 8 would pad the
    // rows of an odd width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);

    const size_t row = static_cast<size_t>(w) * 4;
    std::vector<uint8_t> pixels(row * static_cast<size_t>(h));
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));

    // GL's first row is the bottom one: the rows are turned over in place, without a second frame-sized buffer.
    for (size_t top = 0, bottom = static_cast<size_t>(h - 1) * row; top < bottom; top += row, bottom -= row) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(top),
                         pixels.begin() + static_cast<std::ptrdiff_t>(top + row),
                         pixels.begin() + static_cast<std::ptrdiff_t>(bottom));
    }
    return pixels;
}

std::vector<uint8_t> GLSurface::lastFrame() {
    if (usesKeptFrame()) return _lastFrame;
    if (!keepsContentAfterPresent()) return {};
    return readPixels();
}

void GLSurface::countPresentedFrame() { Platform::notePresentedFrame(); }

}  // namespace host
