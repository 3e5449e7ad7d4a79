#include "engine-extras/nodes/GXClippingNode.h"

#include <GLES2/gl2.h>

#include "engine/gl/GXShaderCache.h"
#include "engine/math/MatrixStack.h"

namespace {

// The bit of the innermost clipping node being drawn (one process-wide counter, as the stencil
// buffer is one per framebuffer).
int32_t gLayer = -1;

// Bits of the bound framebuffer's stencil buffer. Read at each visit rather than once: a render
// texture or a grid may have redirected drawing into a framebuffer without one.
int32_t stencilBits() {
    GLint bits = 0;
    glGetIntegerv(GL_STENCIL_BITS, &bits);
    return bits;
}

void setProgramRecursively(GXNode* node, GXGLProgram* program) {
    node->setShaderProgram(program);
    if (GXArray* children = node->children()) {
        for (base::Object* child : *children) setProgramRecursively(static_cast<GXNode*>(child), program);
    }
}

// The stencil and depth state a clipping level changes, put back when it is done.
struct SavedStencilState {
    SavedStencilState() {
        enabled = glIsEnabled(GL_STENCIL_TEST);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &writeMask);
        glGetIntegerv(GL_STENCIL_FUNC, &func);
        glGetIntegerv(GL_STENCIL_REF, &ref);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &valueMask);
        glGetIntegerv(GL_STENCIL_FAIL, &fail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &passDepthFail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &passDepthPass);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWriteMask);
    }
    void restoreDepth() const { glDepthMask(depthWriteMask); }
    void restoreStencil() const {
        glStencilFunc(GLenum(func), ref, GLuint(valueMask));
        glStencilOp(GLenum(fail), GLenum(passDepthFail), GLenum(passDepthPass));
        glStencilMask(GLuint(writeMask));
        if (!enabled) glDisable(GL_STENCIL_TEST);
    }

    GLboolean enabled = GL_FALSE;
    GLint writeMask = ~0;
    GLint func = GL_ALWAYS;
    GLint ref = 0;
    GLint valueMask = ~0;
    GLint fail = GL_KEEP;
    GLint passDepthFail = GL_KEEP;
    GLint passDepthPass = GL_KEEP;
    GLboolean depthWriteMask = GL_TRUE;
};

}  // namespace

base::Ref<GXClippingNode> GXClippingNode::clippingNode() {
    auto node = base::make<GXClippingNode>();
    return node->init() ? node : nullptr;
}

base::Ref<GXClippingNode> GXClippingNode::clippingNodeWithStencil(GXNode* stencil) {
    auto node = base::make<GXClippingNode>();
    return node->initWithStencil(stencil) ? node : nullptr;
}

bool GXClippingNode::init() { return initWithStencil(nullptr); }

bool GXClippingNode::initWithStencil(GXNode* stencil) {
    if (!GXNode::init()) return false;
    setStencil(stencil);
    setAlphaThreshold(1);
    setInverted(false);
    return true;
}

int32_t GXClippingNode::currentStencilLayer() { return gLayer; }

// The stencil is no child, so no removal ends it: the action manager, which holds every target that
// has actions, would keep a stencil left running (or with actions) and step it for good.
void GXClippingNode::setStencil(GXNode* stencil) {
    if (stencil == _stencil.get()) return;
    if (const base::Ref<GXNode> old = _stencil) {
        _stencil = nullptr;
        if (old->isRunning()) {
            old->onExitTransitionDidStart();
            old->onExit();
        }
        old->cleanup();
    }
    _stencil = stencil;
    if (_stencil && isRunning()) {
        _stencil->onEnter();
        _stencil->onEnterTransitionDidFinish();
    }
}

void GXClippingNode::cleanup() {
    GXNode::cleanup();
    if (_stencil) _stencil->cleanup();
}

void GXClippingNode::onEnter() {
    GXNode::onEnter();
    if (_stencil) _stencil->onEnter();
}

void GXClippingNode::onEnterTransitionDidFinish() {
    GXNode::onEnterTransitionDidFinish();
    // A child's call may have taken us off the stage, and the stencil with us.
    if (_stencil && isRunning()) _stencil->onEnterTransitionDidFinish();
}

void GXClippingNode::onExitTransitionDidStart() {
    if (_stencil) _stencil->onExitTransitionDidStart();
    GXNode::onExitTransitionDidStart();
}

void GXClippingNode::onExit() {
    if (_stencil) _stencil->onExit();
    GXNode::onExit();
}

void GXClippingNode::visit() {
    if (!visible()) return;
    const int32_t bits = stencilBits();
    if (bits < 1) {  // no stencil buffer: drawn unclipped
        GXNode::visit();
        return;
    }
    // No stencil covers nothing, whether or not a bit is left to clip with.
    if (!_stencil || !_stencil->visible()) {
        if (_inverted) GXNode::visit();
        return;
    }
    if (gLayer + 1 >= bits) {  // every bit taken by enclosing clipping nodes: drawn unclipped
        GXNode::visit();
        return;
    }

    ++gLayer;
    const GLuint mask = 1u << gLayer;
    const GLuint maskLE = mask | (mask - 1);  // this layer and all outer ones
    const SavedStencilState saved;

    glEnable(GL_STENCIL_TEST);
    glStencilMask(mask);
    glDepthMask(GL_FALSE);
    glClearStencil(_inverted ? ~0 : 0);
    glClear(GL_STENCIL_BUFFER_BIT);

    // Draw the stencil into this layer's bit only: every fragment fails and sets (or clears) it.
    glStencilFunc(GL_NEVER, GLint(mask), mask);
    glStencilOp(_inverted ? GL_ZERO : GL_REPLACE, GL_KEEP, GL_KEEP);
    if (_alphaThreshold < 1) {
        GXGLProgram* program =
            GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColorAlphaTest);
        if (program) {
            program->use();
            program->setUniformLocationWithF1(program->uniformLocationForName("GX_AlphaValue"), _alphaThreshold);
            setProgramRecursively(_stencil.get(), program);
        }
    }
    matrixPush();
    transform();
    _stencil->visit();
    matrixPop();

    // Draw the children where this bit and every outer one are set.
    saved.restoreDepth();
    glStencilFunc(GL_EQUAL, GLint(maskLE), maskLE);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    GXNode::visit();

    saved.restoreStencil();
    --gLayer;
}
