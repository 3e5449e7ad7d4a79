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

void draw(gxV3F_C4B_T2F_Quad* drawn) {
    if (!glStateKeepClientArrays(drawn, kGXVertexAttribFlag_PosColorTex)) pointAt(drawn);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

#if defined(__GNUC__)
// Writes the vertex moved by m, then its colour and texture coordinates: the moved position is stored
// as four floats, and the fourth lands where the colour goes before the colour is written.
[[gnu::always_inline]] inline void moveVertex(const mxColumns& m, const gxV3F_C4B_T2F& from, gxV3F_C4B_T2F& to) {
    const gxVertex3F v = from.vertices;
    // Each lane sums in the order of the scalar product: x, y, z terms, then the translation.
    const mxColumn moved = m.c0 * v.x + m.c1 * v.y + m.c2 * v.z + m.c3;
    static_assert(offsetof(gxV3F_C4B_T2F, colors) == sizeof(gxVertex3F) && sizeof(gxV3F_C4B_T2F) >= sizeof(mxColumn));
    __builtin_memcpy(static_cast<void*>(&to), &moved, sizeof moved);
    to.colors = from.colors;
    to.texCoords = from.texCoords;
}
#else
[[gnu::always_inline]] inline gxVertex3F applyAffine(const mxMat4& m, gxVertex3F v) {
    const float* a = m.mat;
    return gxVertex3F{a[0] * v.x + a[4] * v.y + a[8] * v.z + a[12], a[1] * v.x + a[5] * v.y + a[9] * v.z + a[13],
                      a[2] * v.x + a[6] * v.y + a[10] * v.z + a[14]};
}
#endif

}  // namespace

void gxDrawQuad(const gxV3F_C4B_T2F_Quad& quad) {
    gxV3F_C4B_T2F_Quad* drawn = &tQuad;
    *drawn = quad;
    draw(drawn);
}

void gxDrawQuadMoved(const gxV3F_C4B_T2F_Quad& quad, const mxMat4& modelView) {
    gxV3F_C4B_T2F_Quad* drawn = &tQuad;
#if defined(__GNUC__)
    const mxColumns m = columnsOf(modelView);
    moveVertex(m, quad.tl, drawn->tl);
    moveVertex(m, quad.bl, drawn->bl);
    moveVertex(m, quad.tr, drawn->tr);
    moveVertex(m, quad.br, drawn->br);
#else
    *drawn = quad;
    drawn->tl.vertices = applyAffine(modelView, quad.tl.vertices);
    drawn->bl.vertices = applyAffine(modelView, quad.bl.vertices);
    drawn->tr.vertices = applyAffine(modelView, quad.tr.vertices);
    drawn->br.vertices = applyAffine(modelView, quad.br.vertices);
#endif
    draw(drawn);
}
