/*
 * Gives GL an offscreen ES2 drawing target. The create call picks a config, makes the context,
 * then has resize make the pbuffer, in that order because resize works through the context. Later
 * size changes take the same path: a new pbuffer replaces the old one and starts out cleared.
 * Presenting swaps nothing; it flushes and counts the frame.
 */
#include "host/HeadlessGLSurface.h"

#include <GLES2/gl2.h>

#include "host/DeviceProfile.h"
#include "host/detail/EglContext.h"
#include "host/detail/EglDisplay.h"

namespace host {

namespace {

// A new pbuffer holds whatever memory it was given (an earlier frame's, often): cleared to
// transparent black, what is read before the first drawing is not stale bytes. The current
// context's state is put back as it was.
void clearNewDrawable() {
    // Needs a current context already drawing to the new pbuffer. What is read here is exactly
    // what the clear below has to change.
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    GLfloat clearColor[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    // Framebuffer 0 is the pbuffer itself; with another framebuffer left bound, the clear would
    // wipe that one instead. A scissor box or a colour mask would likewise limit what glClear
    // reaches.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
}

}  // namespace

base::Ref<HeadlessGLSurface> HeadlessGLSurface::create(const GLSurfaceConfig& config, std::string* error) {
    auto fail = [&](std::string why) -> base::Ref<HeadlessGLSurface> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    std::string why;
    if (detail::EglDisplay::get(&why) == EGL_NO_DISPLAY) return fail(why);

    auto surface = base::make<HeadlessGLSurface>();
    surface->_config = config;
    if (!detail::EglDisplay::chooseConfig(config, &surface->_eglConfig, &surface->_bits))
        return fail("no EGL config for an ES2 pbuffer");

    EGLContext share = EGL_NO_CONTEXT;
    if (config.sharegroup) {
        // The native handle can be had only from an EglContext, so a share group of another kind
        // is refused rather than silently left unshared.
        auto* egl = dynamic_cast<detail::EglContext*>(config.sharegroup);
        if (!egl) return fail("the share group belongs to another kind of surface");
        share = egl->native();
    }
    surface->_context = detail::EglContext::create(surface->_eglConfig, share);
    if (!surface->_context) return fail(detail::eglErrorText("cannot create an ES2 context"));

    int width = config.width, height = config.height;
    // One missing side replaces both: 640 x 0 gives the device's full pixel size, not a width of
    // 640.
    if (width <= 0 || height <= 0) {
        const Size pixels = DeviceProfile::current().pixelSize();
        width = static_cast<int>(pixels.width);
        height = static_cast<int>(pixels.height);
    }
    // The pbuffer is cleared as it is made.
    if (!surface->resize(width, height)) return fail(detail::eglErrorText("cannot create the pbuffer"));
    // Needed even after resize, which puts back whichever context was current before, or none.
    if (!surface->_context->makeCurrent()) return fail(detail::eglErrorText("cannot make the context current"));
    return surface;
}

HeadlessGLSurface::~HeadlessGLSurface() {
    // The context is reference counted and may outlive this object, so it lets go of the pbuffer
    // before that is destroyed. It is null when create failed early.
    if (_context) _context->setDrawSurface(EGL_NO_SURFACE);
    if (_pbuffer != EGL_NO_SURFACE) eglDestroySurface(detail::EglDisplay::get(nullptr), _pbuffer);
}

GLContext* HeadlessGLSurface::context() const { return _context.get(); }

EGLSurface HeadlessGLSurface::makePbuffer(int width, int height) const {
    const EGLint attrs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    return eglCreatePbufferSurface(detail::EglDisplay::get(nullptr), _eglConfig, attrs);
}

bool HeadlessGLSurface::resize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // An unchanged size keeps the pbuffer and its pixels; nothing is cleared.
    if (width == _width && height == _height && _pbuffer != EGL_NO_SURFACE) return true;
    EGLSurface fresh = makePbuffer(width, height);
    // The members are still untouched here, so a failed resize leaves the old pbuffer and size in
    // use.
    if (fresh == EGL_NO_SURFACE) return false;
    // The swap behaviour belongs to the surface, not the context, so it is set again on each new
    // pbuffer.
    if (_config.preserveBackbuffer)
        eglSurfaceAttrib(detail::EglDisplay::get(nullptr), fresh, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
    _context->setDrawSurface(fresh);
    if (_context->isCurrent()) {
        clearNewDrawable();
    } else if (GLContext* previous = GLContext::current(); _context->makeCurrent()) {
        // Another context's turn (another surface drawing, or none): this one is cleared all the same,
        // and the other put back, so what the new pbuffer shows before its own drawing is never stale.
        clearNewDrawable();
        if (previous) {
            static_cast<void>(previous->makeCurrent());
        } else {
            GLContext::clearCurrent();
        }
    }
    // Destroyed only now that the context draws to the new one.
    if (_pbuffer != EGL_NO_SURFACE) eglDestroySurface(detail::EglDisplay::get(nullptr), _pbuffer);
    _pbuffer = fresh;
    _width = width;
    _height = height;
    return true;
}

bool HeadlessGLSurface::present() {
    if (!_context->isCurrent() && !_context->makeCurrent()) return false;
    glFlush();
    countPresentedFrame();
    return true;
}

}  // namespace host
