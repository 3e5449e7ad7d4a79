// The process-wide EGL display of Mesa's software rasteriser (its device, else the surfaceless platform),
// and choosing a config for a request.
// Any thread after the first call; initialised once and kept for the life of the process.
#pragma once

#include <EGL/egl.h>

#include <string>
#include <vector>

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

// How far a config with these buffers (and multisample count) is from what was asked for; lower is
// nearer. Depth or stencil below the request weighs most, then multisampling, then colour, then waste.
long configDistance(const GLSurfaceBits& want, const GLSurfaceBits& have, int samples);

// "EGL error 0x3003" style text for the last EGL error.
std::string eglErrorText(const char* what);

}  // namespace host::detail
