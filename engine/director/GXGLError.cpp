#include "engine/director/GXGLError.h"

#include <GLES2/gl2.h>

#include <cstdio>

#include "host/GLContext.h"

void gxCheckGLError(const char* operation, int line) {
    // Without a current context there is nothing to ask.
    if (!host::GLContext::current()) return;
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) std::printf("OpenGL error 0x%04X in %s %d\n", error, operation, line);
}
