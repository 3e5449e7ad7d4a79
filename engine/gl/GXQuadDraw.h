// Draws single quads cheaply: one GL call per quad. Thread of the current GL context.
#pragma once

#include "engine/math/GXTypes.h"
#include "engine/math/MatrixMath.h"

// Draws quad (a triangle strip: tl, bl, tr, br) with the program, uniforms, texture and blending in
// use. Its vertices are copied into a client-side quad of the calling thread whose attribute pointers
// stay set from one draw to the next (the state cache knows when another draw path moved them).
void gxDrawQuad(const gxV3F_C4B_T2F_Quad& quad);
// The same with the corners moved by an affine model-view (last row 0, 0, 0, 1) on the way into
// the client-side quad, for a program given eye-space vertices.
void gxDrawQuadMoved(const gxV3F_C4B_T2F_Quad& quad, const mxMat4& modelView);
