// An ES2 context on the process-wide EGL display, bound with a pbuffer or with no surface at all.
// Current on one thread at a time. Owned by a HeadlessGLSurface, or by whoever asked for a shared context.
#pragma once

#include <EGL/egl.h>

#include "host/GLContext.h"

namespace host::detail {

class EglContext : public GLContext {
public:
    // Null when the context cannot be made; share may be null.
    static base::Ref<EglContext> create(EGLConfig config, EGLContext share);
    ~EglContext() override;

    bool makeCurrent() override;
    base::Ref<GLContext> createSharedContext() override;

    // The surface makeCurrent binds; EGL_NO_SURFACE binds none. Rebinds when current.
    void setDrawSurface(EGLSurface surface);
    [[nodiscard]] EGLContext native() const { return _context; }

private:
    void releaseCurrent() override;

    EGLConfig _config = nullptr;
    EGLContext _context = EGL_NO_CONTEXT;
    EGLSurface _surface = EGL_NO_SURFACE;
    // Without surfaceless support a context needs a pbuffer of its own to be current.
    EGLSurface _ownSurface = EGL_NO_SURFACE;
};

}  // namespace host::detail
