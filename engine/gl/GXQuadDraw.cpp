#include "engine/gl/GXQuadDraw.h"

#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>

#include "engine/gl/GXGLStateCache.h"

namespace {

thread_local gxV3F_C4B_T2F_Quad tQuad;

void pointAt(const gxV3F_C4B_T2F_Quad* quad) {
    constexpr GLsizei stride = sizeof(gxV3F_C4B_T2F);
    const auto* base = reinterpret_cast<const uint8_t*>(quad);
    glVertexAttribPointer(kGXVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, stride, base + offsetof(gxV3F_C4B_T2F, vertices));
    glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride, base + offsetof(gxV3F_C4B_T2F, texCoords));
    glVertexAttribPointer(kGXVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, base + offsetof(gxV3F_C4B_T2F, colors));
}

}  // namespace

void gxDrawQuad(const gxV3F_C4B_T2F_Quad& quad) {
    gxV3F_C4B_T2F_Quad* drawn = &tQuad;
    *drawn = quad;
    if (!glStateKeepClientArrays(drawn, kGXVertexAttribFlag_PosColorTex)) pointAt(drawn);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}
