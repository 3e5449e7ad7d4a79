/*
 * Ties a view to its GL surface, from creation and resizing to presenting frames, taking snapshots
 * and mapping coordinates. Creation stores the settings, then builds the surface and the renderer
 * from them. Layout fits the surface to the view's bounds in pixels and records the result in
 * _size, which the coordinate conversions and the director's projection use. swapBuffers() and the
 * snapshot redraw both go through finishFrame(), then bind the renderer's drawing target again for
 * the next frame.
 */
#include "engine/director/GXGLView.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <EGL/egl.h>

#include <cmath>
#include <utility>

#include "base/text/Log.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/GXGLStateCache.h"

namespace {

// The discard entry point is an extension; looked up once.
PFNGLDISCARDFRAMEBUFFEREXTPROC discardFramebuffer() {
    // The result is null when the lookup fails, so callers test it. A non-null pointer alone does
    // not prove that the extension is supported, which is why finishFrame() also checks
    // _discardFramebufferSupported.
    static const auto fn =
        reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
    return fn;
}

}  // namespace

base::Ref<GXGLView> GXGLView::viewWithFrame(CGRect frame, const std::string& pixelFormat, uint32_t depthFormat,
                                            bool preserveBackbuffer, host::GLContext* sharegroup, bool multiSampling,
                                            uint32_t numberOfSamples) {
    auto view = base::make<GXGLView>();
    if (!view->initWithFrame(host::Rect{{frame.origin.x, frame.origin.y}, {frame.size.width, frame.size.height}})) {
        return nullptr;
    }
    // The settings must be stored before setupSurfaceWithSharegroup(), which reads them from these
    // fields.
    view->_pixelformat = pixelFormat;
    view->_depthFormat = depthFormat;
    view->_preserveBackbuffer = preserveBackbuffer;
    view->_multiSampling = multiSampling;
    view->_requestedSamples = numberOfSamples;
    if (!view->setupSurfaceWithSharegroup(sharegroup)) return nullptr;
    return view;
}

GXGLView::~GXGLView() = default;

uint32_t GXGLView::convertPixelFormat(const std::string& pixelFormat) {
    // Any string other than the RGB565 constant selects RGBA8.
    return pixelFormat == kGXColorFormatRGB565 ? GL_RGB565 : GL_RGBA8_OES;
}

bool GXGLView::setupSurfaceWithSharegroup(host::GLContext* sharegroup) {
    const uint32_t glFormat = convertPixelFormat(_pixelformat);
    host::GLSurfaceConfig config;
    config.color = glFormat == GL_RGB565 ? host::ColorFormat::RGB565 : host::ColorFormat::RGBA8;
    config.depthFormat = _depthFormat;
    config.preserveBackbuffer = _preserveBackbuffer;
    // Bounds are in points and the surface is in pixels: 375 points at a scale of 1.5 are 562.5,
    // rounded to 563. layoutSubviews() uses the same formula, so an unchanged view compares equal
    // there.
    config.width = static_cast<int>(std::lround(bounds().size.width * contentScaleFactor()));
    config.height = static_cast<int>(std::lround(bounds().size.height * contentScaleFactor()));
    config.sharegroup = sharegroup;
    base::Ref<host::GLSurface> surface = host::GLSurface::create(config);
    if (!surface) return false;
    _renderer = GXES2Renderer::renderer(std::move(surface), _depthFormat, glFormat, _multiSampling, _requestedSamples);
    if (!_renderer) return false;
    // The renderer may have turned multisampling off, so its answer replaces the requested
    // setting.
    _multiSampling = _renderer->multiSampling();
    _context = _renderer->context();
    _discardFramebufferSupported = GXConfiguration::sharedConfiguration()->supportsDiscardFramebuffer();
    return true;
}

void GXGLView::layoutSubviews() {
    const int width = static_cast<int>(std::lround(bounds().size.width * contentScaleFactor()));
    const int height = static_cast<int>(std::lround(bounds().size.height * contentScaleFactor()));
    host::GLSurface* drawable = surface();
    // The surface is resized only when its size differs. A refusal is logged and layout carries on
    // with the size the surface reports, so _size and the projection follow the real surface and
    // not the wanted one.
    if ((drawable->width() != width || drawable->height() != height) && !drawable->resize(width, height)) {
        base::checkedLog("engine: the GL surface cannot take %dx%d pixels", width, height);
    }
    _renderer->resizeFromLayer();
    _size = _renderer->backingSize();
    GXDirector::sharedDirector()->reshapeProjection(_size);
}

void GXGLView::setContentScaleFactor(float factor) {
    // An unchanged factor returns early and causes no layout.
    if (factor == contentScaleFactor()) return;
    host::View::setContentScaleFactor(factor);
    // The drawable follows at once, so that the next frame has its pixels.
    layoutIfNeeded();
}

void GXGLView::swapBuffers() {
    // The frame has to be resolved and the overlay drawn before present() shows it. Binding for
    // drawing comes last because resolve() leaves the drawable bound.
    finishFrame();
    surface()->present();
    _renderer->bindForDrawing();
}

void GXGLView::finishFrame() {
    if (_renderer->multiSampling()) {
        _renderer->resolve();
    } else if (_discardFramebufferSupported && _depthFormat != 0) {
        if (auto discard = discardFramebuffer()) {
            // Framebuffer 0 takes GL_DEPTH_EXT, while framebuffer objects take the attachment
            // names.
            const GLenum attachments[] = {GL_DEPTH_EXT};
            discard(GL_FRAMEBUFFER, 1, attachments);
        }
    }
    host::GLSurface* drawable = surface();
    // The overlay is drawn after the resolve, straight into the drawable, so the blit cannot
    // overwrite it.
    _overlay.compositeOver(*this, drawable->width(), drawable->height());
    // The overlay points the attribute arrays at its own vertices.
    glStateForgetClientArrays();
}

base::Ref<host::Image> GXGLView::snapshotOfScreenContent() {
    host::GLSurface* drawable = surface();
    if (!drawable || drawable->width() <= 0 || drawable->height() <= 0) return nullptr;
    // A kept frame has the size it was shown at, which a resize since then does not change.
    std::vector<uint8_t> pixels = drawable->lastFrame();
    int width = drawable->lastFrameWidth(), height = drawable->lastFrameHeight();
    // With no kept frame, the scene is drawn again and the size is taken from the drawable as it
    // is now.
    if (pixels.empty()) {
        pixels = redrawnFrame();
        width = drawable->width();
        height = drawable->height();
    }
    if (pixels.empty()) return nullptr;
    // The fourth byte of each pixel is skipped, so leftover alpha in the frame does not make the
    // image translucent.
    return host::Image::imageWithPixels(width, height, std::move(pixels), host::ImageAlphaInfo::NoneSkipLast);
}

std::vector<uint8_t> GXGLView::redrawnFrame() {
    GXDirector* director = GXDirector::sharedDirector();
    // The director redraws into its own view, so any other view gets an empty result, which the
    // snapshot turns into null.
    if (director->view() != this || !director->redrawFrame()) return {};
    finishFrame();
    // Pixels are read after finishFrame(), when the drawable holds the resolved frame and the
    // overlay. Nothing is presented.
    std::vector<uint8_t> pixels = surface()->readPixels();
    _renderer->bindForDrawing();
    return pixels;
}

CGPoint GXGLView::convertPointFromViewToSurface(CGPoint point) const {
    const host::Rect b = bounds();
    // Scales the offset from the bounds' origin by surface pixels per point: in a view 320 wide on
    // a 640 pixel surface, x = 100 gives 200. The bounds must not be empty, and _size is set by
    // layout.
    return CGPoint{(point.x - b.origin.x) / b.size.width * _size.width,
                   (point.y - b.origin.y) / b.size.height * _size.height};
}

CGRect GXGLView::convertRectFromViewToSurface(CGRect rect) const {
    const host::Rect b = bounds();
    const CGPoint origin = convertPointFromViewToSurface(rect.origin);
    // Width and height are only scaled, since the bounds' origin matters for positions alone.
    return CGRect{origin, {rect.size.width * _size.width / b.size.width, rect.size.height * _size.height / b.size.height}};
}

void GXGLView::touchesBegan(const host::TouchSet& touches, host::TouchEvent* event) {
    // Touches are dropped while no delegate is set, as in the three handlers below.
    if (_touchDelegate) _touchDelegate->touchesBegan(touches, event);
}

void GXGLView::touchesMoved(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_touchDelegate) _touchDelegate->touchesMoved(touches, event);
}

void GXGLView::touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_touchDelegate) _touchDelegate->touchesEnded(touches, event);
}

void GXGLView::touchesCancelled(const host::TouchSet& touches, host::TouchEvent* event) {
    if (_touchDelegate) _touchDelegate->touchesCancelled(touches, event);
}
