/*
 * Draws line outlines at once from the caller's own array, with no vertex buffer. The colour,
 * program and uniform locations sit in one process-wide state: setDrawColor only stores the
 * colour, and each outline sends it after ensureDrawShader has found the program.
 * releaseDrawShader drops the program but keeps the colour.
 */
#include "engine/gl/GXDrawingPrimitives.h"

#include <GLES2/gl2.h>

#include "base/core/Ref.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"

namespace {

struct DrawState {
    base::Ref<GXGLProgram> program;
    bool initialized = false;
    int32_t colorLocation = -1;
    int32_t pointSizeLocation = -1;
    float color[4] = {1, 1, 1, 1};
};

DrawState& state() {
    // Never deleted, so no destructor releases the program at process exit, when the GL context
    // may already be gone.
    static DrawState& s = *new DrawState;
    return s;
}

}  // namespace

void setDrawColor(float r, float g, float b, float a) {
    float* c = state().color;
    c[0] = r;
    c[1] = g;
    c[2] = b;
    c[3] = a;
}

void ensureDrawShader() {
    DrawState& s = state();
    if (s.initialized) return;
    s.program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_Position_uColor);
    if (!s.program) return;  // no GL context yet: try again at the next outline
    s.colorLocation = glGetUniformLocation(s.program->program(), "u_color");
    s.pointSizeLocation = glGetUniformLocation(s.program->program(), "u_pointSize");
    s.initialized = true;
}

void releaseDrawShader() {
    DrawState& s = state();
    s.program = nullptr;
    s.initialized = false;
    s.colorLocation = s.pointSizeLocation = -1;
}

void drawPolygonOutline(const gxVertex2F* points, int32_t count, bool closed) {
    if (points == nullptr || count < 1) return;
    ensureDrawShader();
    DrawState& s = state();
    if (!s.initialized) return;
    s.program->use();
    s.program->setUniformsForBuiltins();
    s.program->setUniformLocationWith4fv(s.colorLocation, s.color, 1);
    glStateEnableVertexAttribs(kGXVertexAttribFlag_Position);
    // With no buffer bound to GL_ARRAY_BUFFER, GL takes points as client memory and reads it
    // during glDrawArrays, so the array must stay valid until then.
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, points);
    glDrawArrays(closed ? GL_LINE_LOOP : GL_LINE_STRIP, 0, count);
    gxAddDraws(1);
}
