/*
 * Draws a rectangle of the layer's content size as two triangles, with a position and a colour for
 * each corner. The initialisers end in the one that takes a size, which fills both corner arrays
 * through updateColor and setContentSize. draw hands these arrays to GL as they are, so a change
 * of size or colour shows only once they have been refreshed.
 */
#include "engine/scene/GXLayerColor.h"

#include <GLES2/gl2.h>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"

base::Ref<GXLayerColor> GXLayerColor::node() {
    auto layer = base::make<GXLayerColor>();
    if (!layer->init()) return nullptr;
    return layer;
}

base::Ref<GXLayerColor> GXLayerColor::layerWithColor(gxColor4B color, float width, float height) {
    auto layer = base::make<GXLayerColor>();
    if (!layer->initWithColor(color, width, height)) return nullptr;
    return layer;
}

base::Ref<GXLayerColor> GXLayerColor::layerWithColor(gxColor4B color) {
    auto layer = base::make<GXLayerColor>();
    if (!layer->initWithColor(color)) return nullptr;
    return layer;
}

bool GXLayerColor::init() { return initWithColor(gxColor4B{0, 0, 0, 0}); }

bool GXLayerColor::initWithColor(gxColor4B color) {
    const CGSize size = GXDirector::sharedDirector()->winSize();
    return initWithColor(color, size.width, size.height);
}

bool GXLayerColor::initWithColor(gxColor4B color, float width, float height) {
    if (!GXLayerRGBA::init()) return false;
    _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    _displayedColor = _realColor = gxColor3B{color.r, color.g, color.b};
    _displayedOpacity = _realOpacity = color.a;
    // setContentSize writes only the coordinates that depend on the size; the zeros set here stay
    // for good.
    for (gxVertex2F& v : _squareVertices) v = gxVertex2F{0, 0};
    // A virtual call: a subclass's override runs here, so the fields it reads must be set before
    // this initialiser is called.
    updateColor();
    setContentSize(CGSize{width, height});
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionColor));
    return true;
}

void GXLayerColor::setContentSize(CGSize size) {
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3].x = size.width;
    _squareVertices[3].y = size.height;
    GXLayerRGBA::setContentSize(size);
}

void GXLayerColor::changeWidth(float width, float height) { setContentSize(CGSize{width, height}); }

void GXLayerColor::changeWidth(float width) { setContentSize(CGSize{width, contentSize().height}); }

void GXLayerColor::changeHeight(float height) { setContentSize(CGSize{contentSize().width, height}); }

void GXLayerColor::updateColor() {
    // Bytes become floats from 0 to 1, so opacity 128 gives about 0.502. The colour is not
    // multiplied by alpha; the GL_SRC_ALPHA blend factor does that.
    const gxColor4F corner{_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                           _displayedOpacity / 255.0f};
    for (gxColor4F& c : _squareColors) c = corner;
}

void GXLayerColor::setColor(gxColor3B color) {
    GXLayerRGBA::setColor(color);
    // Must follow the base call, since it reads the displayed colour set there.
    updateColor();
}

void GXLayerColor::setOpacity(uint8_t opacity) {
    GXLayerRGBA::setOpacity(opacity);
    updateColor();
}

void GXLayerColor::draw() {
    GXGLProgram* program = shaderProgram();
    if (!program) return;  // no GL context when the layer was made
    glStateEnableServerState(static_cast<uint32_t>(glServerState()));
    program->use();
    program->setUniformsForBuiltins();
    glStateEnableVertexAttribs(kGXVertexAttribFlag_Position | kGXVertexAttribFlag_Color);
    // GL reads the members directly at the draw call. This needs no buffer bound to
    // GL_ARRAY_BUFFER, or the pointers would be taken as offsets into it.
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, _squareVertices);
    glVertexAttribPointer(kGXVertexAttrib_Color, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);
    glStateBlendFunc(_blendFunc.src, _blendFunc.dst);
    // The strip joins corners 0, 1, 2 and then 1, 2, 3, which is why they are stored row by row
    // and not around the edge.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gxAddDraws(1);
}
