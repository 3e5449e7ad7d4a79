// A small off-screen GL surface made current on the calling thread, for tests that need GL.
// Test thread only; owned by the test. The GL state cache forgets it when it goes.
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "host/GLSurface.h"

namespace gxtesting {

class GLTestSurface {
public:
    explicit GLTestSurface(int size = 16) {
        host::GLSurfaceConfig config;
        config.color = host::ColorFormat::RGBA8;
        config.width = size;
        config.height = size;
        _surface = host::GLSurface::create(config, &_error);
        _current = _surface && _surface->makeCurrent();
    }
    ~GLTestSurface() { host::GLContext::clearCurrent(); }
    GLTestSurface(const GLTestSurface&) = delete;
    GLTestSurface& operator=(const GLTestSurface&) = delete;

    // False (with error()) when no GL surface could be made current.
    [[nodiscard]] bool ready() const { return _current; }
    [[nodiscard]] const std::string& error() const { return _error; }
    [[nodiscard]] host::GLSurface* surface() const { return _surface.get(); }

private:
    base::Ref<host::GLSurface> _surface;
    std::string _error;
    bool _current = false;
};

}  // namespace gxtesting
