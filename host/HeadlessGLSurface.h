// A GL surface without a display: an EGL pbuffer on Mesa's software rasteriser.
// Main thread only. Owned by the GL view, or by a test.
#pragma once

#include <EGL/egl.h>

#include <string>

#include "host/GLSurface.h"

namespace host {

namespace detail {
class EglContext;
}

class HeadlessGLSurface : public GLSurface {
public:
    // Null on failure with the reason in *error.
    [[nodiscard]] static base::Ref<HeadlessGLSurface> create(const GLSurfaceConfig& config,
                                                            std::string* error = nullptr);
    ~HeadlessGLSurface() override;

    GLContext* context() const override;
    // Flushes; a pbuffer keeps its pixels.
    bool present() override;
    bool resize(int width, int height) override;
    int width() const override { return _width; }
    int height() const override { return _height; }
    bool isHeadless() const override { return true; }
    bool keepsContentAfterPresent() const override { return true; }

private:
    EGLSurface makePbuffer(int width, int height) const;

    EGLConfig _eglConfig = nullptr;
    base::Ref<detail::EglContext> _context;
    EGLSurface _pbuffer = EGL_NO_SURFACE;
    int _width = 0;
    int _height = 0;
};

}  // namespace host
