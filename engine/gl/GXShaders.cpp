/*
 * Holds the GLSL text of the engine's built-in programs as raw string literals, one per shader
 * stage. The vertex stages multiply a_position by GX_MVPMatrix without declaring it, so their text
 * does not compile on its own. A vertex and a fragment source work together through varyings of
 * the same name and type, so a varying has to be renamed on both sides. Two of the names are
 * aliases of other sources, so an edit to the shared text changes both programs.
 */
#include "engine/gl/GXShaders.h"

const char* const gxPositionTextureColor_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
varying mediump vec2 v_texCoord;
#else
varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = GX_MVPMatrix * a_position;
    v_fragmentColor = a_color;
    v_texCoord = a_texCoord;
}
)";

const char* const gxPositionTextureColor_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform sampler2D GX_Texture0;

void main()
{
    gl_FragColor = v_fragmentColor * texture2D(GX_Texture0, v_texCoord);
}
)";

// Goes with gxPositionTextureColor_vert, whose varyings it reads. The test looks at the texel's
// own alpha before the vertex colour is applied, so fading a sprite through its colour does not
// change which pixels are dropped. With GX_AlphaValue at 0, fully transparent texels are still
// discarded, because the comparison includes equality.
const char* const gxPositionTextureColorAlphaTest_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform sampler2D GX_Texture0;
uniform float GX_AlphaValue;

void main()
{
    vec4 texColor = texture2D(GX_Texture0, v_texCoord);
    // Pixels at or below the threshold leave no trace (also in the stencil buffer).
    if (texColor.a <= GX_AlphaValue)
        discard;
    gl_FragColor = texColor * v_fragmentColor;
}
)";

const char* const gxPositionColor_vert = R"(
attribute vec4 a_position;
attribute vec4 a_color;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif

void main()
{
    gl_Position = GX_MVPMatrix * a_position;
    v_fragmentColor = a_color;
}
)";

const char* const gxPositionColor_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;

void main()
{
    gl_FragColor = v_fragmentColor;
}
)";

const char* const gxPositionTexture_vert = R"(
attribute vec4 a_position;
attribute vec2 a_texCoord;

#ifdef GL_ES
varying mediump vec2 v_texCoord;
#else
varying vec2 v_texCoord;
#endif

void main()
{
    gl_Position = GX_MVPMatrix * a_position;
    v_texCoord = a_texCoord;
}
)";

const char* const gxPositionTexture_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec2 v_texCoord;
uniform sampler2D GX_Texture0;

void main()
{
    gl_FragColor = texture2D(GX_Texture0, v_texCoord);
}
)";

// The tint is applied per fragment from a uniform, so the vertex stage needs no colour attribute
// and can be the plain textured one.
const char* const gxPositionTexture_uColor_vert = gxPositionTexture_vert;

const char* const gxPositionTexture_uColor_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

uniform vec4 u_color;
varying vec2 v_texCoord;
uniform sampler2D GX_Texture0;

void main()
{
    gl_FragColor = texture2D(GX_Texture0, v_texCoord) * u_color;
}
)";

// Takes nothing but alpha from the texture: a vertex alpha of 0.5 over a texel alpha of 0.5 gives
// 0.25, while rgb leaves unscaled by the texel.
const char* const gxPositionTextureA8Color_frag = R"(
#ifdef GL_ES
precision lowp float;
#endif

varying vec4 v_fragmentColor;
varying vec2 v_texCoord;
uniform sampler2D GX_Texture0;

void main()
{
    gl_FragColor = vec4(v_fragmentColor.rgb, v_fragmentColor.a * texture2D(GX_Texture0, v_texCoord).a);
}
)";

// Sends the uniform colour through v_fragmentColor, which is what lets gxPositionColor_frag serve
// as the fragment stage.
const char* const gxPosition_uColor_vert = R"(
attribute vec4 a_position;
uniform vec4 u_color;
uniform float u_pointSize;

#ifdef GL_ES
varying lowp vec4 v_fragmentColor;
#else
varying vec4 v_fragmentColor;
#endif

void main()
{
    gl_Position = GX_MVPMatrix * a_position;
    gl_PointSize = u_pointSize;
    v_fragmentColor = u_color;
}
)";

const char* const gxPosition_uColor_frag = gxPositionColor_frag;

// Premultiplies the colour: (1, 0.5, 0, 0.5) goes out as (0.5, 0.25, 0, 0.5). The attribute is
// spelled a_texcoord here, unlike a_texCoord in the other sources, and attribute names are
// case-sensitive.
const char* const gxPositionColorLengthTexture_vert = R"(
#ifdef GL_ES
attribute mediump vec4 a_position;
attribute mediump vec2 a_texcoord;
attribute mediump vec4 a_color;

varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
attribute vec4 a_position;
attribute vec2 a_texcoord;
attribute vec4 a_color;

varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
    v_color = vec4(a_color.rgb * a_color.a, a_color.a);
    v_texcoord = a_texcoord;
    gl_Position = GX_MVPMatrix * a_position;
}
)";

// Draws a disc of radius 1 in texture-coordinate space. With derivatives the rim fades over about
// one pixel: if the fwidth length is 0.1, a distance of 0.95 gives half the colour and 0.9 gives
// all of it. Without them step() cuts hard at 1.
const char* const gxPositionColorLengthTexture_frag = R"(#extension GL_OES_standard_derivatives : enable

#ifdef GL_ES
varying mediump vec4 v_color;
varying mediump vec2 v_texcoord;
#else
varying vec4 v_color;
varying vec2 v_texcoord;
#endif

void main()
{
#if defined GL_OES_standard_derivatives
    gl_FragColor = v_color * smoothstep(0.0, length(fwidth(v_texcoord)), 1.0 - length(v_texcoord));
#else
    gl_FragColor = v_color * step(0.0, 1.0 - length(v_texcoord));
#endif
}
)";
