// A drawable GL surface with its context: a desktop window, or an off-screen surface when headless.
// Main thread only (the context it owns may be handed to another thread). Owned by the GL view.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/GLContext.h"

namespace host {

enum class ColorFormat { RGB565, RGBA8 };

// GL internal formats accepted as depth formats (0 means no depth buffer).
inline constexpr uint32_t kDepthComponent16 = 0x81A5;
inline constexpr uint32_t kDepthComponent24 = 0x81A6;  // GL_DEPTH_COMPONENT24_OES
inline constexpr uint32_t kDepth24Stencil8 = 0x88F0;   // GL_DEPTH24_STENCIL8_OES

struct GLSurfaceBits;

struct GLSurfaceConfig {
    ColorFormat color = ColorFormat::RGB565;
    uint32_t depthFormat = 0;
    bool preserveBackbuffer = false;
    int width = 0;   // pixels; 0 takes the current device profile's screen size in pixels
    int height = 0;
    GLContext* sharegroup = nullptr;  // borrowed: make the context in this context's share group
    bool vsync = true;                // window surfaces only

    // The buffer sizes this request asks for.
    [[nodiscard]] GLSurfaceBits requestedBits() const;
};

// The buffer sizes the surface really has; the nearest available when the exact request is missing.
struct GLSurfaceBits {
    int red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
};

class GLSurface : public base::Object {
public:
    // A window surface when the host shows a window, else a headless one (see Platform).
    // Null on failure with the reason in *error.
    [[nodiscard]] static base::Ref<GLSurface> create(const GLSurfaceConfig& config, std::string* error = nullptr);

    // The surface's own context; the surface stays its owner.
    [[nodiscard]] virtual GLContext* context() const = 0;
    [[nodiscard]] bool makeCurrent() { return context()->makeCurrent(); }

    // Shows the back buffer. The surface is framebuffer 0 of its context. Counts a frame (Application).
    virtual bool present() = 0;
    // Gives the drawable a new size in pixels; the context and its objects survive.
    [[nodiscard]] virtual bool resize(int width, int height) = 0;
    [[nodiscard]] virtual int width() const = 0;
    [[nodiscard]] virtual int height() const = 0;
    [[nodiscard]] virtual bool isHeadless() const = 0;

    [[nodiscard]] const GLSurfaceConfig& config() const { return _config; }
    [[nodiscard]] const GLSurfaceBits& bits() const { return _bits; }

    // The pixels of framebuffer 0 as RGBA8, top row first (width × height × 4 bytes). Makes the
    // context current. A headless surface keeps its pixels after present(); a window's back buffer
    // is undefined after present(), so read it before.
    [[nodiscard]] std::vector<uint8_t> readPixels();
    // Whether framebuffer 0 still holds the presented frame after present(): true for a headless
    // surface (nothing is swapped), false for a window.
    [[nodiscard]] virtual bool keepsContentAfterPresent() const = 0;

    // While on, a window surface copies each frame just before presenting it, so that the last
    // presented frame can still be read (a screenshot at exit). Headless surfaces need no copy.
    void setKeepsLastFrame(bool keep) { _keepsLastFrame = keep; }
    // The last presented frame (RGBA8, top row first): the copy when one is kept, else readPixels()
    // when the content survives present(). Empty when the frame is not known (a window keeping no
    // copy): its back buffer would give undefined pixels.
    [[nodiscard]] std::vector<uint8_t> lastFrame();
    // The size in pixels of lastFrame(): a kept copy has the size the window had when it showed it,
    // which a resize since then does not change.
    [[nodiscard]] int lastFrameWidth() const { return usesKeptFrame() ? _lastFrameWidth : width(); }
    [[nodiscard]] int lastFrameHeight() const { return usesKeptFrame() ? _lastFrameHeight : height(); }

protected:
    GLSurfaceConfig _config;
    GLSurfaceBits _bits;
    bool _keepsLastFrame = false;
    std::vector<uint8_t> _lastFrame;
    int _lastFrameWidth = 0, _lastFrameHeight = 0;
    void countPresentedFrame();

private:
    [[nodiscard]] bool usesKeptFrame() const { return _keepsLastFrame && !_lastFrame.empty(); }
};

}  // namespace host
