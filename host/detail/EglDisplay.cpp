#include "host/detail/EglDisplay.h"

#include <EGL/eglext.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace host::detail {

namespace {

std::once_flag gOnce;
EGLDisplay gDisplay = EGL_NO_DISPLAY;
std::string& gError() {
    static auto& value = *new std::string;
    return value;
}
std::string& gExtensions() {
    static auto& value = *new std::string;
    return value;
}

void open() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        gError() = "EGL has no eglGetPlatformDisplayEXT";
        return;
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        gError() = eglErrorText("no surfaceless EGL display");
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        gError() = eglErrorText("eglInitialize failed");
        return;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        gError() = eglErrorText("eglBindAPI(ES) failed");
        return;
    }
    const char* ext = eglQueryString(display, EGL_EXTENSIONS);
    gExtensions() = ext ? ext : "";
    gDisplay = display;
}

}  // namespace

std::string eglErrorText(const char* what) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s (EGL error 0x%04X)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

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
    std::call_once(gOnce, open);
    if (gDisplay == EGL_NO_DISPLAY && error) *error = gError();
    return gDisplay;
}

bool EglDisplay::hasExtension(const char* name) {
    if (get(nullptr) == EGL_NO_DISPLAY) return false;
    const size_t n = std::strlen(name);
    for (size_t pos = 0; (pos = gExtensions().find(name, pos)) != std::string::npos; pos += n) {
        const bool startOk = pos == 0 || gExtensions()[pos - 1] == ' ';
        const bool endOk = pos + n == gExtensions().size() || gExtensions()[pos + n] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

bool EglDisplay::chooseConfig(const GLSurfaceConfig& config, EGLConfig* out, GLSurfaceBits* bits) {
    EGLDisplay display = get(nullptr);
    if (display == EGL_NO_DISPLAY) return false;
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
        if (score < bestScore) {
            bestScore = score;
            *out = configs[i];
            *bits = have;
        }
    }
    return bestScore != LONG_MAX;
}

}  // namespace host::detail
