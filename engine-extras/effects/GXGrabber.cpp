/*
 * Saves and restores the GL framebuffer binding around each redirect into a texture. grab and
 * beforeRender share one saved binding, so calling grab between beforeRender and afterRender would
 * lose the framebuffer to return to.
 */
#include "engine-extras/effects/GXGrabber.h"

#include <GLES2/gl2.h>

#include "base/value/Exception.h"
#include "engine/textures/GXTexture2D.h"

GXGrabber::GXGrabber() { glGenFramebuffers(1, &_FBO); }

GXGrabber::~GXGrabber() {
    if (_FBO != 0) glDeleteFramebuffers(1, &_FBO);
}

void GXGrabber::grab(GXTexture2D* texture) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture ? texture->name() : 0, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // The old binding goes back before the status is judged, so a raised exception still leaves
    // the caller's framebuffer in place.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    if (status != GL_FRAMEBUFFER_COMPLETE)
        base::Exception::raise("Frame Grabber", "Could not attach texture to framebuffer");
}

void GXGrabber::beforeRender(GXTexture2D*) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _oldClearColor);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void GXGrabber::afterRender(GXTexture2D*) {
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    glClearColor(_oldClearColor[0], _oldClearColor[1], _oldClearColor[2], _oldClearColor[3]);
}
