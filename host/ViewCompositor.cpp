/*
 * Draws the views above a GL view into a Cairo image, copies the changed rows to a texture and
 * blends that texture over the scene already in the framebuffer. compositeOver drives each frame:
 * it takes the window's damage, saves the GL state, lets ensureGL build what is missing, redraws
 * and uploads the damaged pixels, draws the quad and restores the state. The Cairo surface and the
 * texture are two copies of one layer and share its size. _stale means that the layer can't be
 * patched and needs a full redraw. A GL context must be current for compositeOver and
 * releaseLayer.
 */
#include "host/ViewCompositor.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text/Log.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"

namespace host {

namespace {

// Positions arrive in clip space (-1 to 1), so no matrix is needed; drawLayer's viewport does the
// scaling.
constexpr const char* kVertexShader = R"(
attribute vec2 a_position;
attribute vec2 a_texCoord;
varying vec2 v_texCoord;
void main() {
    gl_Position = vec4(a_position, 0.0, 1.0);
    v_texCoord = a_texCoord;
})";

// The sample passes through unchanged: Cairo's colours are already premultiplied, and the blend
// function in drawLayer relies on that.
constexpr const char* kFragmentShader = R"(
precision mediump float;
varying vec2 v_texCoord;
uniform sampler2D u_texture;
void main() {
    gl_FragColor = texture2D(u_texture, v_texCoord);
})";

// Returns 0 on failure, which is never the name of a shader, so ensureGL can test the result
// directly.
GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        base::checkedLog("host: the view compositor's shader does not compile");
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// glGetString gives null when no context is current; that counts as not having the extension.
bool hasExtension(const char* name) {
    const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    return all && std::strstr(all, name) != nullptr;
}

// The vertex-array binding, where the context has vertex-array objects: client-side arrays need 0.
struct VertexArrays {
    // Stays null without the extension, so test it before each call.
    PFNGLBINDVERTEXARRAYOESPROC bind = nullptr;
    VertexArrays() {
        if (hasExtension("GL_OES_vertex_array_object")) {
            bind = reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(eglGetProcAddress("glBindVertexArrayOES"));
        }
    }
};

// The GL state the compositor touches, put back afterwards so that caches of the scene's
// renderer never disagree with GL.
struct SavedState {
    GLint program, activeTexture, texture, arrayBuffer, elementBuffer, vertexArray = 0, unpackAlignment;
    GLint viewport[4];
    GLboolean blend, depthTest, scissorTest, cullFace, stencilTest;
    GLint blendSrcRGB, blendDstRGB, blendSrcAlpha, blendDstAlpha, blendEqRGB, blendEqAlpha;
    GLint attribEnabled[2];
    GLint positionSlot, texCoordSlot;

    // Needs the attribute slots before the program may exist; they are fixed numbers that ensureGL
    // binds into the program, not locations asked from it.
    SavedState(GLint position, GLint texCoord, bool vao) : positionSlot(position), texCoordSlot(texCoord) {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        // GL reports the texture binding of the active unit, so the active unit is saved first and
        // unit 0 selected. The compositor does its own binding on unit 0 too.
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        // The query is an invalid enum without the extension; vertexArray then keeps its 0.
        if (vao) glGetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &vertexArray);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        glGetIntegerv(GL_VIEWPORT, viewport);
        blend = glIsEnabled(GL_BLEND);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        cullFace = glIsEnabled(GL_CULL_FACE);
        stencilTest = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEqRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEqAlpha);
        // These flags belong to the vertex array bound right now, so they must be read before
        // compositeOver binds array 0.
        glGetVertexAttribiv(GLuint(position), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled[0]);
        glGetVertexAttribiv(GLuint(texCoord), GL_VERTEX_ATTRIB_ARRAY_ENABLED, &attribEnabled[1]);
        elementBuffer = 0;
    }

    void restore(const VertexArrays& arrays) const {
        auto enable = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
        enable(GL_BLEND, blend);
        enable(GL_DEPTH_TEST, depthTest);
        enable(GL_SCISSOR_TEST, scissorTest);
        enable(GL_CULL_FACE, cullFace);
        enable(GL_STENCIL_TEST, stencilTest);
        glBlendFuncSeparate(GLenum(blendSrcRGB), GLenum(blendDstRGB), GLenum(blendSrcAlpha), GLenum(blendDstAlpha));
        glBlendEquationSeparate(GLenum(blendEqRGB), GLenum(blendEqAlpha));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        // Goes before the attribute flags below: they are stored in the bound vertex array and
        // would otherwise land in array 0.
        if (arrays.bind) arrays.bind(GLuint(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        attribEnabled[0] ? glEnableVertexAttribArray(GLuint(positionSlot)) : glDisableVertexAttribArray(GLuint(positionSlot));
        attribEnabled[1] ? glEnableVertexAttribArray(GLuint(texCoordSlot)) : glDisableVertexAttribArray(GLuint(texCoordSlot));
        // Unit 0 is still active here, so its texture goes back first and the active unit after
        // it. The other order would bind the texture to the wrong unit.
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glActiveTexture(GLenum(activeTexture));
        glUseProgram(GLuint(program));
    }
};

// Built on the first call, which compositeOver makes during drawing, because the extension lookup
// needs a current context.
const VertexArrays& vertexArrays() {
    static const VertexArrays arrays;
    return arrays;
}

}  // namespace

// Makes no GL call, so it needs no current context.
ViewCompositor::~ViewCompositor() {
    if (_surface) cairo_surface_destroy(_surface);
}

// Clearing both handles makes ensureGL rebuild the layer even if the size stays the same. The
// program is kept, as it doesn't depend on the size.
void ViewCompositor::releaseLayer() {
    if (_surface) cairo_surface_destroy(_surface);
    _surface = nullptr;
    if (_texture) glDeleteTextures(1, &_texture);
    _texture = 0;
}

// Leaves a linked program and a surface and texture of the given size, or returns false. After a
// failure the missing handle stays 0 or null, so the next call tries again. It changes the texture
// binding, so the caller must save the GL state first.
bool ViewCompositor::ensureGL(int width, int height) {
    if (!_program) {
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (!vs || !fs) return false;
        _program = glCreateProgram();
        glAttachShader(_program, vs);
        glAttachShader(_program, fs);
        // Attribute locations take effect at linking, so they must be bound before glLinkProgram.
        glBindAttribLocation(_program, GLuint(_positionSlot), "a_position");
        glBindAttribLocation(_program, GLuint(_texCoordSlot), "a_texCoord");
        glLinkProgram(_program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(_program, GL_LINK_STATUS, &ok);
        if (!ok) {
            base::checkedLog("host: the view compositor's program does not link");
            glDeleteProgram(_program);
            _program = 0;
            return false;
        }
        _samplerSlot = glGetUniformLocation(_program, "u_texture");
        _bgra = hasExtension("GL_EXT_texture_format_BGRA8888");
    }
    // The handles are tested as well as the size, since compositeOver records a size without
    // building a layer while nothing shows.
    if (width == _width && height == _height && _texture && _surface) return true;
    if (_surface) cairo_surface_destroy(_surface);
    _surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // Cairo reports failure through the status of an error surface, not through null.
    if (cairo_surface_status(_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(_surface);
        _surface = nullptr;
        return false;
    }
    _width = width;
    _height = height;
    if (!_texture) glGenTextures(1, &_texture);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // The layer is drawn at one texel per pixel, so nearest sampling keeps it sharp. GLES2 also
    // needs a filter without mipmaps here, as only level 0 exists, and edge clamping for sizes
    // that aren't powers of two.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLenum format = _bgra ? GL_BGRA_EXT : GL_RGBA;
    // The BGRA extension requires the internal format to equal the format, hence the same value
    // twice.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, GL_UNSIGNED_BYTE, nullptr);
    // The new surface is blank and the new texture's contents are undefined, so patching the
    // damage alone would not do.
    _stale = true;
    return true;
}

// Copies rows y0 up to but not including y1, at full width: GLES2 has no row-length setting for
// skipping the sides. At a width of 100 the stride is 400, so y0 = 30 starts at byte 12000.
void ViewCompositor::upload(int y0, int y1) {
    cairo_surface_flush(_surface);
    const int stride = cairo_image_surface_get_stride(_surface);
    const unsigned char* data = cairo_image_surface_get_data(_surface) + size_t(y0) * stride;
    glBindTexture(GL_TEXTURE_2D, _texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (_bgra) {
        // Cairo's ARGB32 is B, G, R, A in memory on a little-endian machine; stride is width × 4.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, _width, y1 - y0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, data);
        return;
    }
    // Without BGRA support the channels are reordered. A pixel 0x80402010 (A, R, G, B from the top
    // byte) becomes the bytes 40, 20, 10, 80, which GL reads as R, G, B, A.
    _swizzled.resize(size_t(_width) * (y1 - y0) * 4);
    for (int y = 0; y < y1 - y0; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        uint8_t* dst = _swizzled.data() + size_t(y) * _width * 4;
        for (int x = 0; x < _width; ++x, dst += 4) {
            const uint32_t p = src[x];
            dst[0] = uint8_t(p >> 16), dst[1] = uint8_t(p >> 8), dst[2] = uint8_t(p), dst[3] = uint8_t(p >> 24);
        }
    }
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, _width, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, _swizzled.data());
}

void ViewCompositor::drawLayer(int width, int height) {
    // Texture row 0 is the top of the layer; GL's y points up.
    static const GLfloat positions[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // Pairs with positions by index: the third vertex (-1, 1), the top left of the screen, gets
    // (0, 0), the start of texture row 0.
    static const GLfloat texCoords[] = {0, 1, 1, 1, 0, 0, 1, 0};
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Premultiplied colour over the scene.
    glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(_program);
    glUniform1i(_samplerSlot, 0);
    glBindTexture(GL_TEXTURE_2D, _texture);
    // With a buffer bound, GL would take the pointers below as offsets into it. The caller has
    // bound vertex array 0 for the same reason.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(GLuint(_positionSlot));
    glEnableVertexAttribArray(GLuint(_texCoordSlot));
    glVertexAttribPointer(GLuint(_positionSlot), 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(GLuint(_texCoordSlot), 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void ViewCompositor::compositeOver(View& glView, int width, int height) {
    _lastRedrawn = {};
    _drewLayer = false;
    Window* window = glView.window();
    if (!window || !window->isVisible() || width <= 0 || height <= 0) return;
    // Layout and drawing run view code, so the window is held until this call ends.
    base::Ref<Window> keep(window);
    // Comes before the damage is taken, so that what layout changes can still count for this
    // frame.
    window->layoutIfNeeded();
    const bool resized = width != _width || height != _height;
    Rect damage = window->takeDamage();
    if (damage.isEmpty() && !resized && !_hasContent) return;  // nothing on screen: no cost
    if (!_hasContent && !ViewRenderer::hasContentAfter(*window, &glView)) {
        // Still nothing above the GL view: the layer is built once something shows, at the size of that moment, and
        // one of an older size goes (the game's screenshots resize the drawable twice each).
        if (resized) releaseLayer();
        // Records the size so that the next call doesn't see a resize again. The damage taken
        // above is dropped here, and _stale makes up for it with a full redraw once something
        // shows.
        _width = width;
        _height = height;
        _stale = true;
        return;
    }

    const VertexArrays& arrays = vertexArrays();
    SavedState saved(_positionSlot, _texCoordSlot, arrays.bind != nullptr);
    // After the save, which must see the caller's binding, and before drawLayer, whose arrays lie
    // in client memory.
    if (arrays.bind) arrays.bind(0);
    if (!ensureGL(width, height)) {
        saved.restore(arrays);
        return;
    }
    // The GL view's coordinates, in pixels, are the layer's.
    const Rect glBounds = glView.bounds();
    // The lower bound of 1 avoids dividing by zero for a view without a size.
    const double sx = width / std::max(glBounds.size.width, 1.f), sy = height / std::max(glBounds.size.height, 1.f);
    if (!damage.isEmpty() || _stale) {
        _hasContent = ViewRenderer::hasContentAfter(*window, &glView);
    }
    if (_hasContent && (!damage.isEmpty() || _stale)) {
        Rect pixels{{0, 0}, {float(width), float(height)}};
        if (!_stale) {
            // The damage in the GL view's coordinates (a full-window GL view: a translation at most), then
            // in whole pixels.
            const Rect inView{glView.convertPointFromWindow(damage.origin), damage.size};
            // Rounds outwards so that partly covered pixels are redrawn too. At a scale of 1.5,
            // damage from x = 3 to 8 is 4.5 to 12 in pixels and becomes 4 to 12. The intersection
            // then cuts off what lies outside the layer.
            const float x0 = std::floor(float((inView.minX() - glBounds.origin.x) * sx));
            const float y0 = std::floor(float((inView.minY() - glBounds.origin.y) * sy));
            const float x1 = std::ceil(float((inView.maxX() - glBounds.origin.x) * sx));
            const float y1 = std::ceil(float((inView.maxY() - glBounds.origin.y) * sy));
            pixels = pixels.intersection({{x0, y0}, {x1 - x0, y1 - y0}});
        }
        if (!pixels.isEmpty()) {
            cairo_t* cr = cairo_create(_surface);
            cairo_rectangle(cr, pixels.origin.x, pixels.origin.y, pixels.size.width, pixels.size.height);
            cairo_clip(cr);
            // Erases the old picture within the clip; otherwise translucent views would build up
            // over their own earlier drawing.
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
            cairo_scale(cr, sx, sy);
            cairo_translate(cr, -glBounds.origin.x, -glBounds.origin.y);
            // Window coordinates into the GL view's.
            const Point origin = glView.convertPointFromWindow({0, 0});
            // Cairo applies the last transform first: a window point is moved into the GL view's
            // coordinates, then relative to its bounds' origin, then scaled. For a GL view 20
            // below the window's top at scale 2, window point (10, 20) becomes (10, 0), then pixel
            // (20, 0).
            cairo_translate(cr, origin.x, origin.y);
            ViewRenderer::render(cr, *window, &glView);
            cairo_destroy(cr);
            upload(int(pixels.minY()), int(pixels.maxY()));
            _lastRedrawn = pixels;
        }
        _stale = false;
    } else if (!_hasContent) {
        // Later damage may go undrawn while nothing shows, so the layer is redrawn in full when
        // content returns.
        _stale = true;
    }
    // Runs without damage too: the texture still holds the last picture and is blended over the
    // scene again.
    if (_hasContent) {
        drawLayer(width, height);
        _drewLayer = true;
    }
    saved.restore(arrays);
}

}  // namespace host
