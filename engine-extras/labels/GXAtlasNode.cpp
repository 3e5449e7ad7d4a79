/*
 * Cuts one texture into equal cells and draws a run of quads from it in a single call, with one
 * blend function and one colour uniform for the whole run. Initialisation stores the cell size and
 * builds the texture atlas, then takes the blend function, the colour mode and the cell counts
 * from the texture. The colour as set is kept beside the one handed to the base class, which is
 * scaled by opacity in premultiplied mode, so an opacity change has to recompute it. Subclasses
 * fill the quads.
 */
#include "engine-extras/labels/GXAtlasNode.h"

#include <GLES2/gl2.h>

#include "base/value/Exception.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// A colour scaled by an opacity, with integer division.
gxColor3B premultiplied(gxColor3B c, uint32_t opacity) {
    // The product is worked out in 32 bits, so it cannot overflow a byte midway: 200 at opacity
    // 128 is 25600 / 255 = 100.
    return gxColor3B{uint8_t(c.r * opacity / 255), uint8_t(c.g * opacity / 255), uint8_t(c.b * opacity / 255)};
}

}  // namespace

base::Ref<GXAtlasNode> GXAtlasNode::atlasWithTileFile(const std::string& file, uint32_t tileWidth,
                                                      uint32_t tileHeight, uint32_t itemsToRender) {
    auto node = base::make<GXAtlasNode>();
    if (!node->initWithTileFile(file, tileWidth, tileHeight, itemsToRender)) return nullptr;
    return node;
}

bool GXAtlasNode::initWithTileFile(const std::string& file, uint32_t tileWidth, uint32_t tileHeight,
                                   uint32_t itemsToRender) {
    const base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(file);
    return initWithTexture(texture.get(), tileWidth, tileHeight, itemsToRender);
}

bool GXAtlasNode::initWithTexture(GXTexture2D* texture, uint32_t tileWidth, uint32_t tileHeight,
                                  uint32_t itemsToRender) {
    if (!GXNodeRGBA::init()) return false;
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = gxColor3B{255, 255, 255};
    _opacityModifyRGB = true;
    _blendFunc = gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    // Without a texture there is nothing to cut cells from.
    if (!texture) return false;
    _textureAtlas = GXTextureAtlas::textureAtlasWithTexture(texture, itemsToRender);
    if (!_textureAtlas) return false;
    // These three read the texture through the atlas, so they must come after it is created.
    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTexture_uColor);
    setShaderProgram(program);
    _uniformColor = program ? program->uniformLocationForName("u_color") : -1;
    return true;
}

void GXAtlasNode::updateAtlasValues() {
    base::Exception::raise("GXAtlasNode:Abstract", "updateAtlasValue not overriden");
}

// Counts whole cells and drops a partial one at the edge: a texture 100 points wide with 32-point
// cells gives 3 per row. Without a texture both counts are 0.
void GXAtlasNode::calculateMaxItems() {
    const CGSize size = texture() ? texture()->contentSize() : CGSizeZero;
    // A zero cell size would divide by zero: such a node has no whole cell.
    _itemsPerColumn = _itemHeight ? static_cast<uint32_t>(size.height / float(_itemHeight)) : 0;
    _itemsPerRow = _itemWidth ? static_cast<uint32_t>(size.width / float(_itemWidth)) : 0;
}

void GXAtlasNode::updateBlendFunc() {
    if (texture() && !texture()->hasPremultipliedAlpha()) _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

void GXAtlasNode::updateOpacityModifyRGB() { _opacityModifyRGB = texture() && texture()->hasPremultipliedAlpha(); }

void GXAtlasNode::setTexture(GXTexture2D* texture) {
    if (_textureAtlas) _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

// In premultiplied mode the base class was handed the scaled colour, so the kept one is returned;
// a caller gets back what it set.
gxColor3B GXAtlasNode::color() const { return _opacityModifyRGB ? _colorUnmodified : GXNodeRGBA::color(); }

void GXAtlasNode::setColor(gxColor3B color) {
    _colorUnmodified = color;
    GXNodeRGBA::setColor(_opacityModifyRGB ? premultiplied(color, _displayedOpacity) : color);
}

void GXAtlasNode::setOpacity(uint8_t opacity) {
    GXNodeRGBA::setOpacity(opacity);
    // Scales again from the kept colour, not from the scaled one, so repeated fades do not darken
    // it step by step.
    if (_opacityModifyRGB) setColor(_colorUnmodified);
}

void GXAtlasNode::updateDisplayedOpacity(uint8_t parentOpacity) {
    GXNodeRGBA::updateDisplayedOpacity(parentOpacity);
    if (!_opacityModifyRGB) return;
    // A premultiplied colour follows the opacity shown, as when set here: a parent's fade would
    // otherwise leave full colour under a lowered alpha, which blends as a glow instead of fading.
    _realColor = premultiplied(_colorUnmodified, _displayedOpacity);
    // The parent calling us pushes its colour to us too when it cascades colour.
    gxColor3B parentColor{255, 255, 255};
    if (const auto* rgba = dynamic_cast<const GXRGBAProtocol*>(parent()); rgba && rgba->isCascadeColorEnabled()) {
        parentColor = rgba->displayedColor();
    }
    updateDisplayedColor(parentColor);
}

void GXAtlasNode::setOpacityModifyRGB(bool modify) {
    // Read before the flag changes, because color() chooses its source by that flag; setColor then
    // stores the same colour in the new mode.
    const gxColor3B current = color();
    _opacityModifyRGB = modify;
    setColor(current);
}

void GXAtlasNode::draw() {
    GXGLProgram* program = shaderProgram();
    if (!program || !_textureAtlas) return;
    program->use();
    program->setUniformsForBuiltins();
    glStateBlendFunc(_blendFunc.src, _blendFunc.dst);
    const float color[4] = {_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                            _displayedOpacity / 255.0f};
    program->setUniformLocationWith4fv(_uniformColor, color, 1);
    _textureAtlas->drawNumberOfQuads(_quadsToDraw, 0);
}
