// How the host meets the machine: headless (no display; EGL pbuffers, no input) or with a desktop
// window (SDL2). Decided once per process, before the first surface. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

class Platform {
public:
    // Headless when forced with setHeadless(true); else when DARIR_TEST is set (tests), when
    // SDL_VIDEODRIVER asks for "offscreen" or "dummy", when there is neither DISPLAY nor
    // WAYLAND_DISPLAY, or when SDL's video cannot start.
    [[nodiscard]] static bool isHeadless();
    // Call before the first surface; a later call changes nothing already made.
    static void setHeadless(bool headless);

    // Starts SDL's video and events once (stopped at exit). False with the reason when it cannot.
    [[nodiscard]] static bool startVideo(std::string* error = nullptr);
    [[nodiscard]] static bool videoStarted();

    // Frames presented by any surface since the start of the process.
    [[nodiscard]] static uint64_t framesPresented();
    // Called by surfaces after each present; runs the frame observer (the application's frame limit).
    static void notePresentedFrame();
    static void setFrameObserver(std::function<void(uint64_t frames)> observer);
};

}  // namespace host
