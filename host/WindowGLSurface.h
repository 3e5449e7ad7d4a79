// A GL surface in a desktop window: an SDL2 window with an OpenGL ES 2.0 context.
// Main thread only (its shared contexts may go to another thread). Owned by the GL view.
#pragma once

#include <string>

#include "host/GLSurface.h"

struct SDL_Window;

namespace host {

namespace detail {
class SdlContext;
}

class WindowGLSurface : public GLSurface {
public:
    // Starts SDL's video when needed. Null on failure with the reason in *error.
    [[nodiscard]] static base::Ref<WindowGLSurface> create(const GLSurfaceConfig& config,
                                                          std::string* error = nullptr);
    ~WindowGLSurface() override;

    GLContext* context() const override;
    bool present() override;
    bool resize(int width, int height) override;
    int width() const override;
    int height() const override;
    bool isHeadless() const override { return false; }
    bool keepsContentAfterPresent() const override { return false; }

    [[nodiscard]] SDL_Window* window() const { return _window; }
    // The surface whose window has this SDL id, or null.
    [[nodiscard]] static WindowGLSurface* withWindowID(unsigned id);

private:
    SDL_Window* _window = nullptr;
    base::Ref<detail::SdlContext> _context;
};

}  // namespace host
