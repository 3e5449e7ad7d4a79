/*
 * Sets up drawing into a GL surface, either directly or through a multisample framebuffer that is
 * later blitted into framebuffer 0. The factory makes the context current and settles the sample
 * count, but the multisample buffers get no storage until resizeFromLayer() runs, so that call
 * must come before the first frame. From then on each frame is drawn, passed through resolve(),
 * and followed by bindForDrawing() to send the next one back to the multisample framebuffer. When
 * single-sampled, these two calls do nothing.
 */
#include "engine/director/GXES2Renderer.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>

#include "engine/director/GXConfiguration.h"
#include "engine/director/GXGLError.h"
#include "base/text/Log.h"

base::Ref<GXES2Renderer> GXES2Renderer::renderer(base::Ref<host::GLSurface> surface, uint32_t depthFormat,
                                                 uint32_t pixelFormat, bool multiSampling,
                                                 uint32_t requestedSamples) {
    // Every GL call below needs a current context, so this check comes first.
    if (!surface || !surface->makeCurrent()) return nullptr;
    auto r = base::make<GXES2Renderer>();
    r->_surface = std::move(surface);
    r->_depthFormat = depthFormat;
    r->_pixelFormat = pixelFormat;
    if (multiSampling) {
        // A negative limit is raised to 0 before the cast, which would otherwise turn it into a
        // huge unsigned count.
        const auto maxSamples = static_cast<uint32_t>(std::max(0, GXConfiguration::sharedConfiguration()->maxSamplesAllowed()));
        if (maxSamples == 0) base::checkedLog("engine: no multisampling without OpenGL ES 3.0; drawing single-sampled");
        // With a limit of 4, a request for 8 samples gives 4 and a request for 2 stays 2. A result
        // of 0 turns multisampling off.
        r->_samplesToUse = std::min(maxSamples, requestedSamples);
        r->_multiSampling = r->_samplesToUse > 0;
        if (r->_multiSampling) {
            glGenFramebuffers(1, &r->_msaaFramebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, r->_msaaFramebuffer);
        }
    }
    return r;
}

GXES2Renderer::~GXES2Renderer() {
    if (!_surface || !_surface->context()->isCurrent()) return;  // the context frees its objects with itself
    if (_msaaFramebuffer) glDeleteFramebuffers(1, &_msaaFramebuffer);
    // GL ignores the name 0 here, so buffers that were never created need no check.
    const GLuint buffers[] = {_msaaColorbuffer, _depthBuffer};
    glDeleteRenderbuffers(2, buffers);
    host::GLContext::clearCurrent();
}

bool GXES2Renderer::resizeFromLayer() {
    _backingWidth = _surface->width();
    _backingHeight = _surface->height();
    if (_multiSampling) {
        // The colour buffer is replaced by a new one on each resize, while the depth buffer keeps
        // its name and only has its storage reallocated.
        if (_msaaColorbuffer) glDeleteRenderbuffers(1, &_msaaColorbuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, _msaaFramebuffer);
        glGenRenderbuffers(1, &_msaaColorbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _msaaColorbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(_samplesToUse), _pixelFormat,
                                         _backingWidth, _backingHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, _msaaColorbuffer);
        if (_depthFormat != 0) {
            if (!_depthBuffer) glGenRenderbuffers(1, &_depthBuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, _depthBuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, static_cast<GLsizei>(_samplesToUse), _depthFormat,
                                             _backingWidth, _backingHeight);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
            // This format packs depth and stencil together, so the same renderbuffer serves both
            // attachment points.
            if (_depthFormat == GL_DEPTH24_STENCIL8) {
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthBuffer);
            }
        }
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
    gxCheckGLError("-[GXES2Renderer resizeFromLayer:]", __LINE__);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void GXES2Renderer::resolve() {
    if (!_multiSampling) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _msaaFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _defaultFramebuffer);
    // Source and target rectangles are the same because a multisample blit cannot scale.
    glBlitFramebuffer(0, 0, _backingWidth, _backingHeight, 0, 0, _backingWidth, _backingHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // The samples are not needed after the resolve; telling the driver spares it storing them.
    const GLenum attachments[] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT};
    // The multisample framebuffer is still the read target here, so this must come before the next
    // bind. The count of 1 leaves out the depth entry when there is no depth buffer.
    glInvalidateFramebuffer(GL_READ_FRAMEBUFFER, _depthFormat != 0 ? 2 : 1, attachments);
    glBindFramebuffer(GL_FRAMEBUFFER, _defaultFramebuffer);
}

void GXES2Renderer::bindForDrawing() {
    if (_multiSampling) glBindFramebuffer(GL_FRAMEBUFFER, _msaaFramebuffer);
}

CGSize GXES2Renderer::backingSize() const {
    return CGSize{static_cast<float>(_backingWidth), static_cast<float>(_backingHeight)};
}

std::string GXES2Renderer::description() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "<%s = %p | size = %ix%i>", className().c_str(), static_cast<const void*>(this),
                  _backingWidth, _backingHeight);
    return buf;
}
