// Sources of the engine's built-in shaders; the program preamble (precision and built-in uniforms)
// is added when they are compiled. Any thread; constant data.
#pragma once

extern const char* const gxPositionTextureColor_vert;
extern const char* const gxPositionTextureColor_frag;
extern const char* const gxPositionTextureColorAlphaTest_frag;
extern const char* const gxPositionColor_vert;
extern const char* const gxPositionColor_frag;
extern const char* const gxPositionTexture_vert;
extern const char* const gxPositionTexture_frag;
extern const char* const gxPositionTexture_uColor_vert;
extern const char* const gxPositionTexture_uColor_frag;
extern const char* const gxPositionTextureA8Color_frag;
extern const char* const gxPosition_uColor_vert;
extern const char* const gxPosition_uColor_frag;
extern const char* const gxPositionColorLengthTexture_vert;
extern const char* const gxPositionColorLengthTexture_frag;
