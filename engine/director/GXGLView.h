// The on-screen drawing surface: a host GL surface with its renderer, presenting
// frames, converting view points to surface pixels and passing touches to its
// touch delegate. Main thread only. Owned by the director once it is set as its view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/director/GXES2Renderer.h"
#include "engine/math/CGGeometry.h"
#include "host/Touch.h"
#include "host/View.h"
#include "host/ViewCompositor.h"

// Colour formats of the drawable. Any string other than the RGB565 one gives RGBA8.
inline constexpr const char* kGXColorFormatRGB565 = "EAGLColorFormat565";
inline constexpr const char* kGXColorFormatRGBA8 = "GXColorFormatRGBA8";
// Receives the touches of the GL view (the touch dispatcher, or a test).
using GXTouchDelegate = host::TouchDelegate;

// GL internal formats of the depth buffer (0 means none).
inline constexpr uint32_t kGXDepthFormat16 = 0x81A5;          // GL_DEPTH_COMPONENT16
inline constexpr uint32_t kGXDepthFormat24 = 0x81A6;          // GL_DEPTH_COMPONENT24_OES
inline constexpr uint32_t kGXDepthFormat24Stencil8 = 0x88F0;  // GL_DEPTH24_STENCIL8_OES

class GXGLView : public host::View {
public:
    // frame in points. Null when no GL context can be made.
    static base::Ref<GXGLView> viewWithFrame(CGRect frame, const std::string& pixelFormat = kGXColorFormatRGB565,
                                             uint32_t depthFormat = 0, bool preserveBackbuffer = false,
                                             host::GLContext* sharegroup = nullptr, bool multiSampling = false,
                                             uint32_t numberOfSamples = 0);
    ~GXGLView() override;

    // Makes the surface and the renderer; false on failure.
    bool setupSurfaceWithSharegroup(host::GLContext* sharegroup);
    static uint32_t convertPixelFormat(const std::string& pixelFormat);

    // Sizes the drawable to the bounds times the scale and reshapes the
    // director's projection; runs after the view gets a new size or scale.
    void layoutSubviews() override;
    // Draws the window's views above this one over the frame, then presents it.
    void swapBuffers();

    // The bounds' size: the view's extent in points.
    [[nodiscard]] CGSize sizeInPoints() const { return CGSize{bounds().size.width, bounds().size.height}; }
    // Pixels per point of the drawable; changing it resizes the drawable at once.
    void setContentScaleFactor(float factor) override;

    [[nodiscard]] CGPoint convertPointFromViewToSurface(CGPoint point) const;
    [[nodiscard]] CGRect convertRectFromViewToSurface(CGRect rect) const;

    // The surface size in pixels, as the renderer last laid it out.
    [[nodiscard]] CGSize surfaceSize() const { return _size; }
    [[nodiscard]] const std::string& pixelFormat() const { return _pixelformat; }
    [[nodiscard]] uint32_t depthFormat() const { return _depthFormat; }
    [[nodiscard]] host::GLContext* context() const { return _context; }
    [[nodiscard]] host::GLSurface* surface() const { return _renderer ? _renderer->surface() : nullptr; }
    [[nodiscard]] GXES2Renderer* renderer() const { return _renderer.get(); }
    [[nodiscard]] bool multiSampling() const { return _multiSampling; }
    void setMultiSampling(bool on) { _multiSampling = on; }

    // Borrowed: the delegate must outlive its registration. Without one, touches are dropped.
    [[nodiscard]] GXTouchDelegate* touchDelegate() const { return _touchDelegate; }
    void setTouchDelegate(GXTouchDelegate* delegate) { _touchDelegate = delegate; }
    void touchesBegan(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesMoved(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesCancelled(const host::TouchSet& touches, host::TouchEvent* event) override;
    // The last frame shown, views over the scene included. When the surface no longer holds it
    // (a window after present() keeping no copy), the director draws the frame again for it.
    base::Ref<host::Image> snapshotOfScreenContent() override;

    // The platform lets callers bracket GL work with these; nothing needs it here.
    void lockOpenGLContext() {}
    void unlockOpenGLContext() {}

private:
    // Brings the drawn frame into framebuffer 0 (resolving the samples) with the views over it.
    void finishFrame();
    // The current frame drawn again by the director into framebuffer 0 and read back without
    // presenting; empty when this is not the director's view. Drawing goes on as before after it.
    std::vector<uint8_t> redrawnFrame();

    base::Ref<GXES2Renderer> _renderer;
    host::GLContext* _context = nullptr;  // the renderer's
    std::string _pixelformat;
    uint32_t _depthFormat = 0;
    bool _preserveBackbuffer = false;
    CGSize _size{0, 0};
    bool _discardFramebufferSupported = false;
    GXTouchDelegate* _touchDelegate = nullptr;
    uint32_t _requestedSamples = 0;
    bool _multiSampling = false;
    host::ViewCompositor _overlay;  // the views over the scene
};

// Older name of the view class.
using EAGLView = GXGLView;
