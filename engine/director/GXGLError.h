// Prints a pending GL error as "OpenGL error 0x%04X in %s %d" on standard output
// and carries on. Thread of the current GL context.
#pragma once

void gxCheckGLError(const char* operation, int line);
