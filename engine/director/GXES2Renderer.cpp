#include "engine/director/GXES2Renderer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>

#include "engine/director/GXConfiguration.h"
#include "engine/director/GXGLError.h"

base::Ref<GXES2Renderer> GXES2Renderer::renderer(base::Ref<host::GLSurface> surface, uint32_t depthFormat,
                                                 uint32_t pixelFormat, bool multiSampling,
                                                 uint32_t requestedSamples) {
    if (!surface || !surface->makeCurrent()) return nullptr;
    auto r = base::make<GXES2Renderer>();
    r->_surface = std::move(surface);
    r->_depthFormat = depthFormat;
    r->_pixelFormat = pixelFormat;
    if (multiSampling) {
        const auto maxSamples = static_cast<uint32_t>(std::max(0, GXConfiguration::sharedConfiguration()->maxSamplesAllowed()));
        r->_samplesToUse = std::min(maxSamples, requestedSamples);
        r->_multiSampling = r->_samplesToUse > 0;
    }
    return r;
}

GXES2Renderer::~GXES2Renderer() {
    if (_surface && _surface->context()->isCurrent()) host::GLContext::clearCurrent();
}

bool GXES2Renderer::resizeFromLayer() {
    _backingWidth = _surface->width();
    _backingHeight = _surface->height();
    gxCheckGLError("-[GXES2Renderer resizeFromLayer:]", __LINE__);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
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
