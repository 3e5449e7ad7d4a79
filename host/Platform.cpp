#include "host/Platform.h"

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <optional>

namespace host {

namespace {

std::optional<bool> gHeadless;
bool gVideoTried = false;
bool gVideoStarted = false;
std::string& gVideoError() {
    static auto& value = *new std::string;
    return value;
}
uint64_t gFrames = 0;
std::function<void(uint64_t)>& gFrameObserver() {
    static auto& value = *new std::function<void(uint64_t)>;
    return value;
}

bool envSet(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

bool envIs(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

}  // namespace

bool Platform::isHeadless() {
    if (!gHeadless) {
        bool headless = envSet("DARIR_TEST") || envIs("SDL_VIDEODRIVER", "offscreen") ||
                        envIs("SDL_VIDEODRIVER", "dummy") || (!envSet("DISPLAY") && !envSet("WAYLAND_DISPLAY"));
        if (!headless && !startVideo()) headless = true;
        gHeadless = headless;
    }
    return *gHeadless;
}

void Platform::setHeadless(bool headless) { gHeadless = headless; }

bool Platform::startVideo(std::string* error) {
    if (!gVideoTried) {
        gVideoTried = true;
        // ES contexts through EGL on X11 too, so that the GL entry points we link resolve alike.
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
        SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
        // Touches stay touches and the mouse stays the mouse; the host merges them itself.
        SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        // SIGTERM and SIGINT are the application's to catch (TerminationSignals, while it runs). SDL would take
        // any still at their default for a quit event until exit, which only a turning loop reads: video started
        // after a first signal kept the second from ending a way out that hangs.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
            gVideoStarted = true;
            std::atexit(SDL_Quit);
        } else {
            gVideoError() = SDL_GetError();
        }
    }
    if (!gVideoStarted && error) *error = gVideoError();
    return gVideoStarted;
}

bool Platform::videoStarted() { return gVideoStarted; }

uint64_t Platform::framesPresented() { return gFrames; }

void Platform::notePresentedFrame() {
    ++gFrames;
    if (gFrameObserver()) gFrameObserver()(gFrames);
}

void Platform::setFrameObserver(std::function<void(uint64_t)> observer) { gFrameObserver() = std::move(observer); }

}  // namespace host
