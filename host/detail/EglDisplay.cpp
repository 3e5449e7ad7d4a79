/*
 * Opens one EGL display for the whole process and picks configs on it. The first call to get()
 * runs open(), which prefers Mesa's software device, falls back to the surfaceless platform and
 * leaves either a display or an error text in the globals. The other calls go through get() first,
 * so they need no setup of their own.
 */
#include "host/detail/EglDisplay.h"

#include <EGL/eglext.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

namespace host::detail {

namespace {

std::once_flag gOnce;
EGLDisplay gDisplay = EGL_NO_DISPLAY;
// Allocated once and never freed, so the text stays valid even for code that runs while the
// process exits. The same goes for gExtensions.
std::string& gError() {
    static auto& value = *new std::string;
    return value;
}
std::string& gExtensions() {
    static auto& value = *new std::string;
    return value;
}

// Whether a space-separated EGL extension list names this extension.
bool listHas(const char* list, const char* name) {
    // eglQueryString gives null on failure, which counts here as an empty list.
    if (!list) return false;
    const std::string_view all(list);
    const size_t n = std::strlen(name);
    // Accepts whole names only. Looking for "EGL_KHR_image" in "EGL_KHR_image_base EGL_KHR_image",
    // the hit at 0 is followed by "_" and refused; the search goes on from 13 and accepts the hit
    // at 19, which ends the list.
    for (size_t pos = 0; (pos = all.find(name, pos)) != std::string_view::npos; pos += n) {
        const bool startOk = pos == 0 || all[pos - 1] == ' ';
        const bool endOk = pos + n == all.size() || all[pos + n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// The display of Mesa's software device on the device platform, or EGL_NO_DISPLAY where EGL has none.
// Mesa hands out one surfaceless display per process, and the web engine terminates that one when it
// starts (it probes EGL with it and lets it go): every context and surface of ours on it would die with
// it. The software device's display is another handle that nobody else terminates, and the same
// software rasteriser.
EGLDisplay softwareDeviceDisplay(PFNEGLGETPLATFORMDISPLAYEXTPROC getPlatformDisplay) {
    // Asked without a display, EGL lists the client extensions, which are known before anything is
    // initialised.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!listHas(client, "EGL_EXT_platform_device") || !listHas(client, "EGL_EXT_device_enumeration"))
        return EGL_NO_DISPLAY;
    auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto queryDeviceString =
        reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !queryDeviceString) return EGL_NO_DISPLAY;
    EGLint count = 0;
    // The first call only counts the devices; the second fills the array and sets count to the
    // number written, which bounds the loop.
    if (!queryDevices(0, nullptr, &count) || count <= 0) return EGL_NO_DISPLAY;
    std::vector<EGLDeviceEXT> devices(static_cast<size_t>(count));
    if (!queryDevices(count, devices.data(), &count)) return EGL_NO_DISPLAY;
    for (EGLint i = 0; i < count; ++i) {
        if (listHas(queryDeviceString(devices[i], EGL_EXTENSIONS), "EGL_MESA_device_software"))
            return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
    }
    return EGL_NO_DISPLAY;
}

void open() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        gError() = "EGL has no eglGetPlatformDisplayEXT";
        return;
    }
    // The surfaceless display only where EGL has no software device: a web view will break it.
    EGLDisplay display = softwareDeviceDisplay(getPlatformDisplay);
    if (display == EGL_NO_DISPLAY)
        display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        gError() = eglErrorText("no software or surfaceless EGL display");
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        gError() = eglErrorText("eglInitialize failed");
        return;
    }
    // The bound API is state of the calling thread. Other threads rely on ES being EGL's initial
    // value.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        gError() = eglErrorText("eglBindAPI(ES) failed");
        return;
    }
    const char* ext = eglQueryString(display, EGL_EXTENSIONS);
    gExtensions() = ext ? ext : "";
    // Set last, so any earlier failure leaves EGL_NO_DISPLAY, which callers take as failure.
    gDisplay = display;
}

}  // namespace

std::string eglErrorText(const char* what) {
    char buf[160];
    // eglGetError also resets the error, so this has to run right after the failing call and
    // before any other EGL call.
    std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

// For a request of 8 bits per colour channel, 24 depth and 8 stencil, a config with 16 depth
// scores 100000 + 8, a multisampled exact match 50000, and a 5-6-5 config without alpha 100 * (3 +
// 2 + 3 + 8) = 1600. One with 32 depth scores 8, so spare bits cost little.
long configDistance(const GLSurfaceBits& want, const GLSurfaceBits& have, int samples) {
    long score = 0;
    if (have.depth < want.depth) score += 100000;
    if (have.stencil < want.stencil) score += 100000;
    if (samples > 0) score += 50000;
    score += 100L * (std::abs(have.red - want.red) + std::abs(have.green - want.green) +
                     std::abs(have.blue - want.blue) + std::abs(have.alpha - want.alpha));
    score += std::abs(have.depth - want.depth) + std::abs(have.stencil - want.stencil);
    return score;
}

EGLDisplay EglDisplay::get(std::string* error) {
    // Threads that arrive during the first call wait for it. A failed open() still counts as done,
    // so it is not tried again and later calls report the same error.
    std::call_once(gOnce, open);
    if (gDisplay == EGL_NO_DISPLAY && error) *error = gError();
    return gDisplay;
}

bool EglDisplay::hasExtension(const char* name) {
    if (get(nullptr) == EGL_NO_DISPLAY) return false;
    return listHas(gExtensions().c_str(), name);
}

// On false, out and bits are left as they were.
bool EglDisplay::chooseConfig(const GLSurfaceConfig& config, EGLConfig* out, GLSurfaceBits* bits) {
    EGLDisplay display = get(nullptr);
    if (display == EGL_NO_DISPLAY) return false;
    // A filter on capability alone. Buffer sizes are left to the scoring, so a request that can't
    // be met exactly still gets the nearest config.
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                            EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display, attrs, nullptr, 0, &count) || count <= 0) return false;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(display, attrs, configs.data(), count, &count)) return false;

    const GLSurfaceBits want = config.requestedBits();
    long bestScore = LONG_MAX;
    for (EGLint i = 0; i < count; ++i) {
        GLSurfaceBits have;
        eglGetConfigAttrib(display, configs[i], EGL_RED_SIZE, &have.red);
        eglGetConfigAttrib(display, configs[i], EGL_GREEN_SIZE, &have.green);
        eglGetConfigAttrib(display, configs[i], EGL_BLUE_SIZE, &have.blue);
        eglGetConfigAttrib(display, configs[i], EGL_ALPHA_SIZE, &have.alpha);
        eglGetConfigAttrib(display, configs[i], EGL_DEPTH_SIZE, &have.depth);
        eglGetConfigAttrib(display, configs[i], EGL_STENCIL_SIZE, &have.stencil);
        EGLint samples = 0;
        eglGetConfigAttrib(display, configs[i], EGL_SAMPLES, &samples);
        const long score = configDistance(want, have, samples);
        // Strictly lower, so among equal scores the config EGL listed first wins.
        if (score < bestScore) {
            bestScore = score;
            *out = configs[i];
            *bits = have;
        }
    }
    return bestScore != LONG_MAX;
}

}  // namespace host::detail
