// Creates and owns the GL side of the view's surface: the OpenGL ES 2.0 context
// and the framebuffer that frames are drawn into. Main thread only. Owned by its GXGLView.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "host/GLSurface.h"

class GXES2Renderer : public base::Object {
public:
    // Makes the surface's context current and records the formats. With multisampling the
    // frames are drawn into a multisample framebuffer (samples clamped to the driver's maximum)
    // that resolve() copies into the drawable; without OpenGL ES 3.0 it draws single-sampled.
    // Null when the context cannot be made current.
    static base::Ref<GXES2Renderer> renderer(base::Ref<host::GLSurface> surface, uint32_t depthFormat,
                                             uint32_t pixelFormat, bool multiSampling, uint32_t requestedSamples);
    ~GXES2Renderer() override;

    // Reads the drawable's size in pixels and, with multisampling, (re)allocates the multisample
    // colour and depth buffers at that size and binds their framebuffer; false when incomplete.
    bool resizeFromLayer();
    // With multisampling: resolves the multisample framebuffer into the drawable, discards its
    // attachments and binds the drawable for presenting. Nothing without multisampling.
    void resolve();
    // With multisampling: binds the multisample framebuffer for the next frame.
    void bindForDrawing();
    [[nodiscard]] CGSize backingSize() const;
    [[nodiscard]] host::GLSurface* surface() const { return _surface.get(); }
    [[nodiscard]] host::GLContext* context() const { return _surface->context(); }
    // The drawable is framebuffer 0 of the context, with its own colour buffer.
    [[nodiscard]] uint32_t defaultFrameBuffer() const { return _defaultFramebuffer; }
    [[nodiscard]] uint32_t colorRenderBuffer() const { return _colorRenderbuffer; }
    [[nodiscard]] uint32_t msaaFrameBuffer() const { return _msaaFramebuffer; }
    [[nodiscard]] uint32_t msaaColorBuffer() const { return _msaaColorbuffer; }
    // Older names.
    [[nodiscard]] uint32_t defaultFramebuffer() const { return defaultFrameBuffer(); }
    [[nodiscard]] uint32_t colorRenderbuffer() const { return colorRenderBuffer(); }
    [[nodiscard]] uint32_t msaaFramebuffer() const { return msaaFrameBuffer(); }
    [[nodiscard]] uint32_t msaaColorbuffer() const { return msaaColorBuffer(); }
    [[nodiscard]] bool multiSampling() const { return _multiSampling; }
    [[nodiscard]] uint32_t samplesToUse() const { return _samplesToUse; }
    [[nodiscard]] uint32_t depthFormat() const { return _depthFormat; }
    [[nodiscard]] uint32_t pixelFormat() const { return _pixelFormat; }
    std::string description() const override;

private:
    int32_t _backingWidth = 0;
    int32_t _backingHeight = 0;
    uint32_t _samplesToUse = 0;
    bool _multiSampling = false;
    uint32_t _depthFormat = 0;
    uint32_t _pixelFormat = 0;
    uint32_t _defaultFramebuffer = 0;
    uint32_t _colorRenderbuffer = 0;
    uint32_t _depthBuffer = 0;  // multisampled; the drawable has its own depth when single-sampled
    uint32_t _msaaFramebuffer = 0;
    uint32_t _msaaColorbuffer = 0;
    base::Ref<host::GLSurface> _surface;
};
