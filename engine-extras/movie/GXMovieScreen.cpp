/*
 * Draws the movie's current frame as one textured quad over the view, on top of the node it was
 * given. A visit draws that node first, then asks the player for a frame; pixels go to the GL
 * texture only when the player's serial differs from the last one uploaded. The texture is made at
 * the first upload and stays until releaseTexture deletes it.
 */
#include "engine-extras/movie/GXMovieScreen.h"

#include <GLES2/gl2.h>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/MatrixStack.h"

base::Ref<GXMovieScreen> GXMovieScreen::screenWithPlayer(host::MoviePlayer* player, GXNode* below) {
    auto screen = base::make<GXMovieScreen>();
    if (!screen->init()) return nullptr;
    screen->_player = player;
    screen->_below = below;
    return screen;
}

GXMovieScreen::~GXMovieScreen() {
    // A texture left here belongs to a context that may be gone; the player releases it in time.
}

void GXMovieScreen::releaseTexture() {
    if (_texture) glStateDeleteTexture(_texture);
    // Zeroing the handle makes the next upload generate a new texture, and zeroing the serial
    // makes draw see any nonzero serial as a new frame.
    _texture = 0;
    _serial = 0;
}

void GXMovieScreen::visit() {
    if (_below) _below->visit();
    draw();
}

void GXMovieScreen::upload(const host::MovieFrame& frame) {
    if (!_texture) {
        glGenTextures(1, &_texture);
        // Draw passes only positive sizes, so zero here sends the first upload through
        // glTexImage2D, which allocates the storage that glTexSubImage2D later needs.
        _textureWidth = _textureHeight = 0;
    }
    glStateBindTexture(_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (frame.width != _textureWidth || frame.height != _textureHeight) {
        // Sizes need not be powers of two: clamp and no mipmaps.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, frame.width, frame.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     frame.rgba.data());
        _textureWidth = frame.width;
        _textureHeight = frame.height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE,
                        frame.rgba.data());
    }
}

void GXMovieScreen::draw() {
    const host::MovieFrame* frame = _player ? _player->currentFrame() : nullptr;
    GXGLView* view = GXDirector::sharedDirector()->view();
    if (!frame || !view || frame->width <= 0 || frame->height <= 0) return;
    if (_serial != _player->serial()) {
        upload(*frame);
        _serial = _player->serial();
    }
    // Aspect fill: the movie covers the view and its overflow is cut off, in clip coordinates.
    const CGSize size = view->surfaceSize();
    // Returns before the divisions below and before any matrix is pushed.
    if (size.width <= 0 || size.height <= 0) return;
    const float viewAspect = size.width / size.height;
    const float movieAspect = float(frame->width) / float(frame->height);
    // The axis that overflows is scaled past 1. A 960 x 640 view (1.5) with a 1920 x 640 movie (3)
    // gives x = 2, y = 1, so the middle half of the width shows.
    const float x = movieAspect > viewAspect ? movieAspect / viewAspect : 1;
    const float y = movieAspect > viewAspect ? 1 : viewAspect / movieAspect;
    // Texture row 0 is the movie's top row.
    const GLfloat vertices[] = {-x, -y, x, -y, -x, y, x, y};
    const GLfloat coords[] = {0, 1, 1, 1, 0, 0, 1, 0};

    // With both matrices at identity the vertices pass through as clip coordinates; this must
    // precede setUniformsForBuiltins, which hands the matrices to the program.
    matrixMode(MX_PROJECTION);
    matrixPush();
    matrixLoadIdentity();
    matrixMode(MX_MODELVIEW);
    matrixPush();
    matrixLoadIdentity();

    GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTexture);
    if (program) {
        program->use();
        program->setUniformsForBuiltins();
        glStateBlendFunc(GL_ONE, GL_ZERO);
        glStateBindTexture(_texture);
        glStateEnableVertexAttribs(kGXVertexAttribFlag_Position | kGXVertexAttribFlag_TexCoords);
        // With no buffer bound, GL reads the pointers below as client memory instead of buffer
        // offsets.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
        glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, coords);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        gxAddDraws(1);
    }

    // Outside the program check, so both stacks balance even when nothing was drawn.
    matrixMode(MX_PROJECTION);
    matrixPop();
    matrixMode(MX_MODELVIEW);
    matrixPop();
}
