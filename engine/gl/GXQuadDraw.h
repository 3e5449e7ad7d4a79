// Draws single quads cheaply: one GL call per quad. Thread of the current GL context.
#pragma once

#include "engine/math/GXTypes.h"

// Draws quad (a triangle strip: tl, bl, tr, br) with the program, uniforms, texture and blending in
// use. Its vertices are copied into a client-side quad of the calling thread whose attribute pointers
// stay set from one draw to the next (the state cache knows when another draw path moved them).
void gxDrawQuad(const gxV3F_C4B_T2F_Quad& quad);
