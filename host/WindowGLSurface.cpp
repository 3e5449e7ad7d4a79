#include "host/WindowGLSurface.h"

#include <EGL/egl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <vector>

#include "base/thread/Thread.h"
#include "host/DeviceProfile.h"
#include "host/Platform.h"

namespace host {

namespace detail {

namespace {
// SDL keeps per-thread data for the current context that it frees only for threads it started;
// a loader thread of ours frees it when it ends.
struct SdlThreadData {
    bool used = false;
    ~SdlThreadData() {
        if (used && !base::Thread::isMainThread()) SDL_TLSCleanup();
    }
};
thread_local SdlThreadData tSdlThreadData;
}  // namespace

// An SDL GL context bound with a window: the surface's own, or a hidden one of its own for a
// shared context, so that two threads never bind the same window.
class SdlContext : public GLContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context, bool ownsWindow)
        : _window(window), _context(context), _ownsWindow(ownsWindow) {}
    ~SdlContext() override {
        forgetIfCurrent();
        SDL_GL_DeleteContext(_context);
        if (_ownsWindow) SDL_DestroyWindow(_window);
    }

    bool makeCurrent() override {
        tSdlThreadData.used = true;
        if (SDL_GL_MakeCurrent(_window, _context) != 0) return false;
        setCurrent(this);
        return true;
    }

    base::Ref<GLContext> createSharedContext() override {
        if (!makeCurrent()) return nullptr;
        SDL_Window* hidden = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!hidden) return nullptr;
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
        SDL_GLContext shared = SDL_GL_CreateContext(hidden);
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        // Creating a context makes it current; give the calling thread its own context back.
        SDL_GL_MakeCurrent(_window, _context);
        setCurrent(this);
        if (!shared) {
            SDL_DestroyWindow(hidden);
            return nullptr;
        }
        return base::make<SdlContext>(hidden, shared, true);
    }

private:
    void releaseCurrent() override { SDL_GL_MakeCurrent(_window, nullptr); }

    SDL_Window* _window;
    SDL_GLContext _context;
    bool _ownsWindow;
};

}  // namespace detail

namespace {
std::vector<WindowGLSurface*> gSurfaces;  // main thread only

// Moves a window of this size to (x, y), or as near as keeps it on its display: wholly inside where it fits;
// larger than the display, with its top left corner on it, so that the top and left of the game stay in reach.
void placeOnDisplay(SDL_Window* window, int x, int y, int width, int height) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window), &usable) == 0) {
        x = std::max(usable.x, std::min(x, usable.x + usable.w - width));
        y = std::max(usable.y, std::min(y, usable.y + usable.h - height));
    }
    SDL_SetWindowPosition(window, x, y);
}
}  // namespace

base::Ref<WindowGLSurface> WindowGLSurface::create(const GLSurfaceConfig& config, std::string* error) {
    auto fail = [&](std::string why) -> base::Ref<WindowGLSurface> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    std::string why;
    if (!Platform::startVideo(&why)) return fail("cannot start SDL video: " + why);

    const GLSurfaceBits want = config.requestedBits();
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    // ES 3.0 when the driver has it (multisample resolve), else ES 2.0 below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, want.red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, want.green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, want.blue);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, want.alpha);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, want.depth);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, want.stencil);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (config.sharegroup) {
        if (!config.sharegroup->makeCurrent()) return fail("cannot make the share group's context current");
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    }

    int width = config.width, height = config.height;
    if (width <= 0 || height <= 0) {
        const Size pixels = DeviceProfile::current().pixelSize();
        width = static_cast<int>(pixels.width);
        height = static_cast<int>(pixels.height);
    }
    SDL_Window* window = SDL_CreateWindow("Darir", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!window) {
        // The nearest the driver has: let it choose the colour and depth sizes.
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
        window = SDL_CreateWindow("Darir", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    }
    if (!window) return fail(std::string("cannot open a window: ") + SDL_GetError());
    // Centred, a window larger than the display would have its top left corner off it.
    int x = 0, y = 0;
    SDL_GetWindowPosition(window, &x, &y);
    placeOnDisplay(window, x, y, width, height);
    // SDL terminates its EGL display when its last GL window closes. On the offscreen driver that is the
    // software device's display, where the headless surfaces live too: SDL's GL library stays loaded.
    [[maybe_unused]] static const bool keepsGLLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        context = SDL_GL_CreateContext(window);
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!context) {
        std::string reason = std::string("cannot create an ES2 context: ") + SDL_GetError();
        SDL_DestroyWindow(window);
        return fail(reason);
    }

    auto surface = base::make<WindowGLSurface>();
    surface->_config = config;
    surface->_window = window;
    surface->_context = base::make<detail::SdlContext>(window, context, false);
    if (!surface->_context->makeCurrent()) return fail(std::string("cannot make the context current: ") + SDL_GetError());
    SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);
    // Retained backing: SDL makes its windows through EGL here (Platform), so ask EGL directly. A
    // config that cannot keep its buffer simply does not.
    if (config.preserveBackbuffer && eglGetCurrentContext() != EGL_NO_CONTEXT)
        eglSurfaceAttrib(eglGetCurrentDisplay(), eglGetCurrentSurface(EGL_DRAW), EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
    GLSurfaceBits& bits = surface->_bits;
    SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &bits.red);
    SDL_GL_GetAttribute(SDL_GL_GREEN_SIZE, &bits.green);
    SDL_GL_GetAttribute(SDL_GL_BLUE_SIZE, &bits.blue);
    SDL_GL_GetAttribute(SDL_GL_ALPHA_SIZE, &bits.alpha);
    SDL_GL_GetAttribute(SDL_GL_DEPTH_SIZE, &bits.depth);
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &bits.stencil);
    gSurfaces.push_back(surface.get());
    return surface;
}

WindowGLSurface::~WindowGLSurface() {
    std::erase(gSurfaces, this);
    _context.reset();  // the context goes before its window
    if (_window) SDL_DestroyWindow(_window);
}

WindowGLSurface* WindowGLSurface::withWindowID(unsigned id) {
    for (auto* s : gSurfaces)
        if (SDL_GetWindowID(s->_window) == id) return s;
    return nullptr;
}

GLContext* WindowGLSurface::context() const { return _context.get(); }

bool WindowGLSurface::present() {
    if (_keepsLastFrame) {
        _lastFrame = readPixels();
        _lastFrameWidth = width();
        _lastFrameHeight = height();
    }
    SDL_GL_SwapWindow(_window);
    countPresentedFrame();
    return true;
}

bool WindowGLSurface::resize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // The window opened centred at its first size, and the retina switch doubles it: grown from its top
    // left corner, it reached past the screen's right and bottom edges, out of the player's reach. It grows
    // about its centre instead and moves in where it would leave the display; a window larger than the
    // display keeps its top left corner on it.
    int x = 0, y = 0, oldWidth = 0, oldHeight = 0;
    SDL_GetWindowPosition(_window, &x, &y);
    SDL_GetWindowSize(_window, &oldWidth, &oldHeight);
    SDL_SetWindowSize(_window, width, height);
    placeOnDisplay(_window, x - (width - oldWidth) / 2, y - (height - oldHeight) / 2, width, height);
    return true;
}

int WindowGLSurface::width() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    return w;
}

int WindowGLSurface::height() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(_window, &w, &h);
    return h;
}

}  // namespace host
