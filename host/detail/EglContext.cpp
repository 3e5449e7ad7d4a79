/*
 * Creates OpenGL ES contexts and binds them to a surface. Shared contexts take the same path
 * through create(), with this context's config and handle. makeCurrent() binds the surface last
 * chosen by setDrawSurface(), or the context's own 1x1 pbuffer where the driver can't bind without
 * a surface.
 */
#include "host/detail/EglContext.h"

#include "host/detail/EglDisplay.h"

namespace host::detail {

base::Ref<EglContext> EglContext::create(EGLConfig config, EGLContext share) {
    EGLDisplay display = EglDisplay::get(nullptr);
    if (display == EGL_NO_DISPLAY) return nullptr;
    // ES 3.0 when the driver has it (multisample resolve), else ES 2.0; the engine speaks ES 2.0 on both.
    EGLContext context = EGL_NO_CONTEXT;
    for (EGLint version : {3, 2}) {
        const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
        context = eglCreateContext(display, config, share ? share : EGL_NO_CONTEXT, attrs);
        if (context != EGL_NO_CONTEXT) break;
    }
    if (context == EGL_NO_CONTEXT) return nullptr;
    auto result = base::make<EglContext>();
    // Stored before the pbuffer is made: if that fails, dropping result runs the destructor, which
    // destroys the context.
    result->_config = config;
    result->_context = context;
    if (!EglDisplay::hasExtension("EGL_KHR_surfaceless_context")) {
        const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        result->_ownSurface = eglCreatePbufferSurface(display, config, pbuffer);
        if (result->_ownSurface == EGL_NO_SURFACE) return nullptr;
        result->_surface = result->_ownSurface;
    }
    return result;
}

EglContext::~EglContext() {
    forgetIfCurrent();
    EGLDisplay display = EglDisplay::get(nullptr);
    if (_context != EGL_NO_CONTEXT) eglDestroyContext(display, _context);
    if (_ownSurface != EGL_NO_SURFACE) eglDestroySurface(display, _ownSurface);
}

bool EglContext::makeCurrent() {
    if (!eglMakeCurrent(EglDisplay::get(nullptr), _surface, _surface, _context)) return false;
    // Recorded after the bind succeeds, so a failed bind leaves the record as it was.
    setCurrent(this);
    return true;
}

void EglContext::releaseCurrent() {
    eglMakeCurrent(EglDisplay::get(nullptr), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

base::Ref<GLContext> EglContext::createSharedContext() { return create(_config, _context); }

void EglContext::setDrawSurface(EGLSurface surface) {
    // Falls back to the context's own pbuffer, which is itself EGL_NO_SURFACE on drivers with
    // surfaceless support.
    _surface = surface == EGL_NO_SURFACE ? _ownSurface : surface;
    if (isCurrent()) eglMakeCurrent(EglDisplay::get(nullptr), _surface, _surface, _context);
}

}  // namespace host::detail
