// The process-wide EGL display on Mesa's surfaceless platform, and choosing a config for a request.
// Any thread after the first call; initialised once and kept for the life of the process.
#pragma once

#include <EGL/egl.h>

#include <string>

#include "host/GLSurface.h"

namespace host::detail {

class EglDisplay {
public:
    // The initialised display, or EGL_NO_DISPLAY with the reason in *error.
    static EGLDisplay get(std::string* error);
    static bool hasExtension(const char* name);

    // The pbuffer-capable ES2 config nearest to what config asks for (see GLSurfaceBits).
    static bool chooseConfig(const GLSurfaceConfig& config, EGLConfig* out, GLSurfaceBits* bits);
};

// "EGL error 0x3003" style text for the last EGL error.
std::string eglErrorText(const char* what);

}  // namespace host::detail
