/*
 * Draws a rectangle of a texture as one quad, either by itself or as an entry in a batch node's
 * atlas. Unbatched, the quad is placed in the sprite's own space and draw() applies the model-view
 * matrix. In a batch, setters mark the sprite dirty and updateTransform() later writes batch-space
 * corners into the atlas slot, parents before children. A sprite that merely moves can be watched:
 * watchPosition() stores its corners without the position, and setPosition() then writes the slot
 * directly. Changes to anything else the corners depend on must end the watch, or old corners
 * would be used.
 */
#include "engine/textures/GXSprite.h"

#include <GLES2/gl2.h>

#include <typeinfo>
#include <utility>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXQuadDraw.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/actions/GXAnimationCache.h"
#include "engine/math/MatrixStack.h"
#include "engine/textures/GXSpriteBatchNode.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureAtlas.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// Whether m keeps w: its last row is (0, 0, 0, 1), as for every model-view the engine builds.
bool isAffine(const mxMat4& m) { return m.mat[3] == 0 && m.mat[7] == 0 && m.mat[11] == 0 && m.mat[15] == 1; }

// Makes a sprite and runs the given initialiser on it. When that returns false, the local
// reference is let go and the caller gets null instead of a half-built sprite.
template <class Init>
base::Ref<GXSprite> made(Init&& init) {
    auto sprite = base::make<GXSprite>();
    return std::forward<Init>(init)(*sprite) ? sprite : nullptr;
}

}  // namespace

base::Ref<GXSprite> GXSprite::spriteWithTexture(GXTexture2D* texture) {
    return made([&](GXSprite& s) { return s.initWithTexture(texture); });
}

base::Ref<GXSprite> GXSprite::spriteWithTexture(GXTexture2D* texture, CGRect rect) {
    return made([&](GXSprite& s) { return s.initWithTexture(texture, rect); });
}

base::Ref<GXSprite> GXSprite::spriteWithBatchNode(GXSpriteBatchNode* batchNode, CGRect rect) {
    return made([&](GXSprite& s) { return s.initWithBatchNode(batchNode, rect); });
}

bool GXSprite::initWithBatchNode(GXSpriteBatchNode* batchNode, CGRect rect) {
    if (!batchNode || !initWithTexture(batchNode->texture(), rect)) return false;
    setBatchNode(batchNode);
    return true;
}

base::Ref<GXSpriteFrame> GXSprite::displayedFrame() const { return displayFrame(); }

base::Ref<GXSprite> GXSprite::spriteWithFile(const std::string& filename) {
    return made([&](GXSprite& s) { return s.initWithFile(filename); });
}

base::Ref<GXSprite> GXSprite::spriteWithFile(const std::string& filename, CGRect rect) {
    return made([&](GXSprite& s) { return s.initWithFile(filename, rect); });
}

base::Ref<GXSprite> GXSprite::spriteWithSpriteFrame(GXSpriteFrame* frame) {
    return made([&](GXSprite& s) { return s.initWithSpriteFrame(frame); });
}

base::Ref<GXSprite> GXSprite::spriteWithSpriteFrameName(const std::string& name) {
    return made([&](GXSprite& s) { return s.initWithSpriteFrameName(name); });
}

base::Ref<GXSprite> GXSprite::spriteWithCGImage(const host::Image* image, const std::string& key) {
    return made([&](GXSprite& s) { return s.initWithCGImage(image, key); });
}

GXSprite::~GXSprite() = default;

bool GXSprite::init() { return initWithTexture(nullptr, CGRectZero, false); }

bool GXSprite::initWithTexture(GXTexture2D* texture, CGRect rect, bool rotated) {
    // A sprite initialised again inside a batch stays there, in its quad: only the batch's texture draws.
    GXSpriteBatchNode* const batch = _batchNode;
    // Names are compared, not pointers, and a missing texture counts as 0, so a null texture fits
    // a batch that has none.
    if (batch && (texture ? texture->name() : 0) != (batch->texture() ? batch->texture()->name() : 0)) {
        base::checkedLog("engine: batch node refused %s (only sprites of the batch's texture)", description().c_str());
        return false;
    }
    if (!GXNodeRGBA::init()) return false;
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    _dirty = _recursiveDirty = false;
    _opacityModifyRGB = true;
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _flipX = _flipY = false;
    setAnchorPoint(CGPoint{0.5f, 0.5f});
    _offsetPosition = CGPointZero;
    _hasChildren = childrenCount() > 0;
    // Detached for the steps below: setTexture would do nothing in a batch, and the coordinates
    // and corners must be worked out for the sprite alone. setBatchNode restores the link at the
    // end.
    _batchNode = nullptr;
    _drawsInBatch = false;

    _quad = {};
    const gxColor4B white{255, 255, 255, 255};
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = white;

    // Taken afresh, so that the blend and opacityModifyRGB reset above come from the texture again
    // when it is the one the sprite already had (held meanwhile: it may be that texture's last holder).
    const base::Ref<GXTexture2D> previous = std::move(_texture);
    // The texture goes in before the rectangle, since the coordinates are divided by its pixel
    // size; with none they stay at the zeros set above.
    setTexture(texture);
    setTextureRect(rect, rotated, rect.size);
    setBatchNode(batch);
    // Its quad, at the index it keeps, is rewritten whole at the batch's next draw.
    markBatchedDirty();
    return true;
}

bool GXSprite::initWithTexture(GXTexture2D* texture) {
    CGRect rect = CGRectZero;
    if (texture) rect.size = texture->contentSize();
    return initWithTexture(texture, rect);
}

bool GXSprite::initWithFile(const std::string& filename) {
    // The local reference keeps the texture alive until the sprite holds its own. A failed load
    // fails the initialisation, so no sprite is made.
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(filename);
    if (!texture) return false;
    return initWithTexture(texture.get(), CGRect{CGPointZero, texture->contentSize()});
}

bool GXSprite::initWithFile(const std::string& filename, CGRect rect) {
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(filename);
    return texture && initWithTexture(texture.get(), rect);
}

// Unlike a missing file, a null frame is no failure in itself: outside a batch the sprite is left
// without a texture and with a zero rectangle, and true is returned. A name lookup that yields
// null ends the same way.
bool GXSprite::initWithSpriteFrame(GXSpriteFrame* frame) {
    base::Ref<GXTexture2D> texture = frame ? base::Ref<GXTexture2D>(frame->texture()) : nullptr;
    if (!initWithTexture(texture.get(), frame ? frame->rect() : CGRectZero)) return false;
    if (frame) setDisplayFrame(frame);
    return true;
}

bool GXSprite::initWithSpriteFrameName(const std::string& name) {
    base::Ref<GXSpriteFrame> frame(GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(name));
    return initWithSpriteFrame(frame.get());
}

bool GXSprite::initWithCGImage(const host::Image* image, const std::string& key) {
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addCGImage(image, key);
    return texture && initWithTexture(texture.get());
}

void GXSprite::setTextureRect(CGRect rect) { setTextureRect(rect, false, rect.size); }

// rect is the part of the texture that is drawn; untrimmedSize becomes the content size. For 60 by
// 40 within 100 by 80 and a frame offset of (5, -10), the drawn corner lies at 5 + 20 = 25 and -10
// + 20 = 10; flipped in x it moves to -5 + 20 = 15.
void GXSprite::setTextureRect(CGRect rect, bool rotated, CGSize untrimmedSize) {
    _rectRotated = rotated;
    setContentSize(untrimmedSize);
    setVertexRect(rect);
    setTextureCoords(rect);

    CGPoint relativeOffset = _unflippedOffsetPositionFromCenter;
    if (_flipX) relativeOffset.x = -relativeOffset.x;
    if (_flipY) relativeOffset.y = -relativeOffset.y;
    const CGSize size = contentSize();
    _offsetPosition.x = relativeOffset.x + (size.width - rect.size.width) / 2;
    _offsetPosition.y = relativeOffset.y + (size.height - rect.size.height) / 2;

    // In a batch the corners depend on the transform too, so they wait for updateTransform; alone
    // they are settled now.
    if (_batchNode) {
        unwatchPosition();
        _dirty = true;
    } else {
        placeQuadInOwnSpace();
    }
}

void GXSprite::placeQuadInOwnSpace() {
    const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
    _quad.bl.vertices = {x1, y1, 0};
    _quad.br.vertices = {x2, y1, 0};
    _quad.tl.vertices = {x1, y2, 0};
    _quad.tr.vertices = {x2, y2, 0};
}

void GXSprite::setTextureCoords(CGRect rect) {
    GXTexture2D* texture = _batchNode ? (_textureAtlas ? _textureAtlas->texture() : nullptr) : _texture.get();
    if (!texture) return;
    // Points become pixels, then fractions of the texture. At scale 2 a rectangle (10, 20, 30, 40)
    // becomes (20, 40, 60, 80); on a 256 by 128 texture, unrotated, that gives left 20/256, right
    // 80/256, top 40/128 and bottom 120/128.
    const float scale = gxContentScaleFactor();
    rect = CGRectMake(rect.origin.x * scale, rect.origin.y * scale, rect.size.width * scale, rect.size.height * scale);
    if (_batchNode) {
        unwatchPosition();
        _atlasQuadStale = true;
    }
    const float W = float(texture->pixelsWide());
    const float H = float(texture->pixelsHigh());

    // The rectangle keeps the upright width and height, so in a turned image they change places:
    // with the numbers above, right is (20 + 80)/256 and bottom (40 + 60)/128.
    if (_rectRotated) {
        float left = rect.origin.x / W;
        float right = (rect.origin.x + rect.size.height) / W;
        float top = rect.origin.y / H;
        float bottom = (rect.origin.y + rect.size.width) / H;
        // Stored turned by 90 degrees: a horizontal flip runs along the texture's vertical axis.
        if (_flipX) std::swap(top, bottom);
        if (_flipY) std::swap(left, right);
        _quad.bl.texCoords = {left, top};
        _quad.br.texCoords = {left, bottom};
        _quad.tl.texCoords = {right, top};
        _quad.tr.texCoords = {right, bottom};
    } else {
        float left = rect.origin.x / W;
        float right = (rect.origin.x + rect.size.width) / W;
        float top = rect.origin.y / H;
        float bottom = (rect.origin.y + rect.size.height) / H;
        if (_flipX) std::swap(left, right);
        if (_flipY) std::swap(top, bottom);
        _quad.bl.texCoords = {left, bottom};
        _quad.br.texCoords = {right, bottom};
        _quad.tl.texCoords = {left, top};
        _quad.tr.texCoords = {right, top};
    }
}

void GXSprite::setDisplayFrame(GXSpriteFrame* frame) {
    if (!frame) return;
    // Stored before setTextureRect, which reads it for the offset; the texture likewise comes
    // first because the coordinates need its size.
    _unflippedOffsetPositionFromCenter = frame->offset();
    base::Ref<GXTexture2D> texture(frame->texture());
    const uint32_t newName = texture ? texture->name() : 0;
    const uint32_t oldName = _texture ? _texture->name() : 0;
    if (newName != oldName || !_texture) setTexture(texture.get());
    _rectRotated = frame->rotated();
    setTextureRect(frame->rect(), _rectRotated, frame->originalSize());
}

void GXSprite::setDisplayFrameWithAnimationName(const std::string& animationName, uint32_t frameIndex) {
    GXAnimation* animation = GXAnimationCache::sharedAnimationCache()->animationByName(animationName);
    // An unknown name or an index past the frames leaves the sprite as it is.
    if (!animation || frameIndex >= animation->frames().size()) return;
    setDisplayFrame(animation->frames()[frameIndex]->spriteFrame());
}

// Compares rectangle, texture name and offset exactly; rotation and untrimmed size take no part.
bool GXSprite::isFrameDisplayed(GXSpriteFrame* frame) const {
    if (!frame) return false;
    base::Ref<GXTexture2D> texture(frame->texture());
    const uint32_t frameName = texture ? texture->name() : 0;
    const uint32_t ownName = _texture ? _texture->name() : 0;
    return frame->rect() == _rect && frameName == ownName && frame->offset() == _unflippedOffsetPositionFromCenter;
}

// Builds a frame from the current state, turning points back into pixels with the same factor as
// setTextureCoords. The offset is the unflipped one, so showing the frame again on a flipped
// sprite does not mirror it twice.
base::Ref<GXSpriteFrame> GXSprite::displayFrame() const {
    const float scale = gxContentScaleFactor();
    const CGSize size = contentSize();
    return GXSpriteFrame::frameWithTexture(
        _texture.get(),
        CGRectMake(_rect.origin.x * scale, _rect.origin.y * scale, _rect.size.width * scale, _rect.size.height * scale),
        _rectRotated,
        CGPoint{_unflippedOffsetPositionFromCenter.x * scale, _unflippedOffsetPositionFromCenter.y * scale},
        CGSize{size.width * scale, size.height * scale});
}

void GXSprite::setTexture(GXTexture2D* texture) {
    // Setting the same texture again changes nothing, so a blend function chosen by the caller
    // survives it; a different texture replaces that choice.
    if (_batchNode || texture == _texture.get()) return;
    _texture = texture;
    updateBlendFunc();
}

// Premultiplied pixels already carry their alpha, so the source factor is 1 and the sprite's
// colour must be multiplied by its opacity as well. Otherwise the blend does the multiplying and
// the colour stays whole.
void GXSprite::updateBlendFunc() {
    if (_texture && _texture->hasPremultipliedAlpha()) {
        _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        setOpacityModifyRGB(false);
    }
}

void GXSprite::setColor(gxColor3B color) {
    GXNodeRGBA::setColor(color);
    updateColor();
}

void GXSprite::updateDisplayedColor(gxColor3B parentColor) {
    GXNodeRGBA::updateDisplayedColor(parentColor);
    updateColor();
}

void GXSprite::setOpacity(uint8_t opacity) {
    GXNodeRGBA::setOpacity(opacity);
    updateColor();
}

void GXSprite::updateDisplayedOpacity(uint8_t parentOpacity) {
    GXNodeRGBA::updateDisplayedOpacity(parentOpacity);
    updateColor();
}

void GXSprite::setOpacityModifyRGB(bool modify) {
    if (modify == _opacityModifyRGB) return;
    _opacityModifyRGB = modify;
    updateColor();
}

void GXSprite::updateColor() {
    gxColor4B color{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};
    if (_opacityModifyRGB) {
        // At opacity 128, alpha is about 0.502 and a colour of (200, 100, 50) becomes (100, 50,
        // 25), the fractions cut off. The alpha byte itself stays 128.
        const float alpha = float(_displayedOpacity) / 255.0f;
        color.r = uint8_t(alpha * float(color.r));
        color.g = uint8_t(alpha * float(color.g));
        color.b = uint8_t(alpha * float(color.b));
    }
    _quad.bl.colors = _quad.br.colors = _quad.tl.colors = _quad.tr.colors = color;

    if (_batchNode) {
        // With a slot in hand only the colours are rewritten: the corners are untouched, so
        // neither the dirty flag nor the end of the watch is needed. The sprite's own quad was
        // updated above and agrees with it.
        gxV3F_C4B_T2F_Quad* slot = nullptr;
        if (_atlasIndex != kGXSpriteIndexNotInitialized && _textureAtlas) slot = _textureAtlas->quadForWriting(_atlasIndex);
        if (slot) {
            slot->bl.colors = slot->br.colors = slot->tl.colors = slot->tr.colors = color;
        } else {
            unwatchPosition();
            _atlasQuadStale = _dirty = true;
        }
    }
}

void GXSprite::setFlipX(bool flip) {
    if (flip == _flipX) return;
    _flipX = flip;
    // Same rectangle and size again, to redo the texture coordinates and the offset, both of which
    // depend on the flips.
    setTextureRect(_rect, _rectRotated, contentSize());
}

void GXSprite::setFlipY(bool flip) {
    if (flip == _flipY) return;
    _flipY = flip;
    setTextureRect(_rect, _rectRotated, contentSize());
}

// Ends the watch even if the sprite is already marked. _recursiveDirty means that the descendants
// were marked as well, which lets repeated changes before the next draw skip the walk.
void GXSprite::markBatchedDirty() {
    if (!_batchNode) return;
    unwatchPosition();
    if (_recursiveDirty) return;
    _recursiveDirty = _dirty = true;
    if (_hasChildren) setDirtyRecursively(true);
}

void GXSprite::setPosition(CGPoint position) {
    if (!_positionWatch) {
        GXNodeRGBA::setPosition(position);
        if (_drawsInBatch) markBatchedDirty();
        return;
    }
    setPositionValue(position);
    // Only a placement starts a sprite's watch (GXSpritePlacement begins with it).
    auto& kept = *reinterpret_cast<GXSpritePlacement*>(_positionWatch);
    GXTextureAtlas& atlas = *kept.atlas;
    if (kept.layoutStamp != atlas.layoutStamp() || kept.atlasIndex >= atlas.totalQuads()) [[unlikely]] {
        // The quads moved since the watch began: the next draw finds where this one stands.
        unwatchPosition();
        return;
    }
    // The batch keeps placements that far past its last child.
    __builtin_prefetch(&kept + kGXSpritePlacementPrefetch);
    if (GXNode* ahead = (&kept)[kGXSpritePlacementLookAhead].watch.node) __builtin_prefetch(ahead, 1);
    // Moved since that upload (the low bits suffice: a mistaken "dirty" costs one rewrite).
    _positionWatchNote = uint16_t(atlas.uploadCount());
    const float x = position.x, y = position.y;
    gxV3F_C4B_T2F_Quad& quad = atlas.quadInUseForWriting(kept.atlasIndex);
    if (kept.atlasIndex + kGXSpriteQuadPrefetch < atlas.capacity()) __builtin_prefetch(&quad + kGXSpriteQuadPrefetch, 1);
    // Adds the position to corners that already include rotation, scale and anchor: a stored -16
    // at x = 100 gives 84. z can be 0 because watchPosition refuses other depths.
    quad.bl.vertices = {kept.cornersX[0] + x, kept.cornersY[0] + y, 0};
    quad.br.vertices = {kept.cornersX[1] + x, kept.cornersY[1] + y, 0};
    quad.tl.vertices = {kept.cornersX[2] + x, kept.cornersY[2] + y, 0};
    quad.tr.vertices = {kept.cornersX[3] + x, kept.cornersY[3] + y, 0};
}

// This and the transform setters below follow one order: the base class stores the value, then the
// sprite and its descendants are marked. The kept corners of a watch contain rotation, scale and
// anchor, so they are void after such a change.
void GXSprite::setRotation(float degrees) {
    GXNodeRGBA::setRotation(degrees);
    markBatchedDirty();
}

void GXSprite::setScale(float scale) {
    GXNodeRGBA::setScale(scale);
    markBatchedDirty();
}

void GXSprite::setScaleX(float scale) {
    GXNodeRGBA::setScaleX(scale);
    markBatchedDirty();
}

void GXSprite::setScaleY(float scale) {
    GXNodeRGBA::setScaleY(scale);
    markBatchedDirty();
}

void GXSprite::setAnchorPoint(CGPoint point) {
    GXNodeRGBA::setAnchorPoint(point);
    markBatchedDirty();
}

void GXSprite::setIgnoreAnchorPointForPosition(bool ignore) {
    GXNodeRGBA::setIgnoreAnchorPointForPosition(ignore);
    // It moves the sprite by its anchor point as much as setAnchorPoint does.
    markBatchedDirty();
}

void GXSprite::setRotationX(float degrees) {
    GXNodeRGBA::setRotationX(degrees);
    markBatchedDirty();
}

void GXSprite::setRotationY(float degrees) {
    GXNodeRGBA::setRotationY(degrees);
    markBatchedDirty();
}

void GXSprite::setSkewX(float degrees) {
    GXNodeRGBA::setSkewX(degrees);
    markBatchedDirty();
}

void GXSprite::setSkewY(float degrees) {
    GXNodeRGBA::setSkewY(degrees);
    markBatchedDirty();
}

void GXSprite::setVertexZ(float z) {
    GXNodeRGBA::setVertexZ(z);
    markBatchedDirty();
}

void GXSprite::setVisible(bool visible) {
    GXNodeRGBA::setVisible(visible);
    markBatchedDirty();
}

void GXSprite::setContentSize(CGSize size) {
    const bool changed = size != contentSize();
    GXNodeRGBA::setContentSize(size);
    unwatchPosition();
    // The anchor point is a fraction of the size: the quad, and those of the children, move with it.
    if (changed) markBatchedDirty();
}

void GXSprite::addChild(GXNode* child, int32_t z, int32_t tag) {
    unwatchPosition();
    if (_batchNode) {
        // The batch draws every descendant, so it must be able to take this one.
        if (!_batchNode->canBatch(child)) return;
        if (!isReorderChildDirty()) setReorderChildDirtyRecursively();
    }
    // Noted before the base class runs, because afterwards a child that was already ours looks
    // just like one newly adopted, and would be given a second quad.
    const bool unattached = child && child->parent() == nullptr;
    GXNodeRGBA::addChild(child, z, tag);
    // Only an adopted child takes a quad: a refused one leaves the atlas alone.
    if (_batchNode && unattached && child->parent() == this) {
        _batchNode->appendChild(static_cast<GXSprite*>(child));
    }
    // A first child builds on our transform to the batch, which we keep only while we have children.
    if (_batchNode && !_hasChildren && childrenCount() > 0) _dirty = true;
    _hasChildren = childrenCount() > 0;
}

void GXSprite::reorderChild(GXNode* child, int32_t z) {
    if (!child || child->parent() != this || z == child->zOrder()) return;
    if (_batchNode && !isReorderChildDirty()) {
        setReorderChildDirtyRecursively();
        _batchNode->reorderBatch(true);
    }
    GXNodeRGBA::reorderChild(child, z);
}

void GXSprite::removeChild(GXNode* child, bool cleanup) {
    if (!child || child->parent() != this) return;
    // The atlas is dealt with first: the base class may drop the last reference, and the child
    // must still exist for this call.
    if (_batchNode) _batchNode->removeSpriteFromAtlas(static_cast<GXSprite*>(child));
    GXNodeRGBA::removeChild(child, cleanup);
    _hasChildren = childrenCount() > 0;
}

void GXSprite::removeAllChildrenWithCleanup(bool cleanup) {
    if (_batchNode && children()) {
        for (base::Object* object : *children()) _batchNode->removeSpriteFromAtlas(static_cast<GXSprite*>(object));
    }
    GXNodeRGBA::removeAllChildrenWithCleanup(cleanup);
    _hasChildren = childrenCount() > 0;
}

void GXSprite::sortAllChildren() {
    if (!isReorderChildDirty()) return;
    GXNodeRGBA::sortAllChildren();
    if (!_batchNode || !children()) return;
    // The batch draws all levels from one atlas, so the order has to be settled below this sprite
    // too. Sprites without the flag return at once.
    for (base::Object* object : *children()) static_cast<GXNode*>(object)->sortAllChildren();
}

void GXSprite::setReorderChildDirtyRecursively() {
    if (isReorderChildDirty()) return;
    setReorderChildDirty(true);
    // sortAllChildren stops at a sprite whose flag is down, so each sprite ancestor up to the
    // batch is flagged, or the sort would not reach this one. Ancestors already flagged return
    // straight away.
    for (GXNode* node = parent(); node && node != _batchNode; node = node->parent()) {
        if (auto* sprite = dynamic_cast<GXSprite*>(node)) sprite->setReorderChildDirtyRecursively();
    }
}

void GXSprite::setBatchNode(GXSpriteBatchNode* batchNode) {
    unwatchPosition();
    _batchNode = batchNode;
    _drawsInBatch = batchNode != nullptr;
    if (!batchNode) {
        _atlasIndex = kGXSpriteIndexNotInitialized;
        _textureAtlas = nullptr;
        _dirty = _recursiveDirty = false;
        // While batched, _quad may have been filled with batch-space corners, which draw() would
        // transform a second time.
        placeQuadInOwnSpace();
    } else {
        _transformToBatch = CGAffineTransformIdentity;
        _textureAtlas = batchNode->textureAtlas();
        // Whatever quad the atlas holds where this sprite goes is not known to be its own: its first
        // placing writes colours and texture coordinates too.
        _atlasQuadStale = true;
    }
}

void GXSprite::setDirtyRecursively(bool dirty) {
    if (dirty) unwatchPosition();
    _recursiveDirty = _dirty = dirty;
    if (!_hasChildren) return;
    for (base::Object* object : *children()) {
        if (auto* sprite = dynamic_cast<GXSprite*>(object)) sprite->setDirtyRecursively(true);
    }
}

// Inline in updateTransform, its one caller, which places every batched sprite of a frame.
[[gnu::always_inline]] inline void GXSprite::placeQuadInBatch(gxV3F_C4B_T2F_Quad& quad,
                                                              const CGAffineTransform& t) const {
    // All four corners at one point cover no area: nothing is drawn and the sprite keeps its place
    // in the atlas.
    if (_shouldBeHidden) {
        quad.br.vertices = quad.tl.vertices = quad.tr.vertices = quad.bl.vertices = gxVertex3F{0, 0, 0};
        return;
    }
    const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
    const float z = vertexZ();
    // With a = d = 2, b = c = 0 and a translation of (100, 50), a corner at (30, 0) lands on (160,
    // 50).
    auto map = [&t, z](float x, float y) { return gxVertex3F{x * t.a + y * t.c + t.tx, x * t.b + y * t.d + t.ty, z}; };
    quad.bl.vertices = map(x1, y1);
    quad.br.vertices = map(x2, y1);
    quad.tl.vertices = map(x1, y2);
    quad.tr.vertices = map(x2, y2);
}

void GXSprite::updateTransform() {
    // The flag first: a sprite that must be rewritten anyway needs no virtual call.
    if (_dirty || isDirty()) {
        GXNode* parentNode = parent();
        // A parent that is the batch itself adds no transform, so the sprite's own one already
        // leads to the batch.
        auto* parentSprite = parentNode != _batchNode ? dynamic_cast<GXSprite*>(parentNode) : nullptr;
        CGAffineTransform toBatch{};
        // Hiding is inherited: a parent settles its flag before its children are visited, so a
        // visible child of a hidden sprite collapses too.
        if (!visible() || (parentSprite && parentSprite->_shouldBeHidden)) {
            _shouldBeHidden = true;
        } else {
            _shouldBeHidden = false;
            toBatch = nodeToParentTransform();
            // Own transform first, then the parent's, which already reaches the batch; one step
            // therefore covers any depth.
            if (parentSprite) toBatch = CGAffineTransformConcat(toBatch, parentSprite->_transformToBatch);
            if (_hasChildren) _transformToBatch = toBatch;
        }
        // The corners go straight into the atlas; through our own quad only when the atlas also
        // lacks its colours or texture coordinates.
        gxV3F_C4B_T2F_Quad* slot = _textureAtlas ? _textureAtlas->quadForWriting(_atlasIndex) : nullptr;
        if (slot && !_atlasQuadStale) {
            placeQuadInBatch(*slot, toBatch);
        } else {
            placeQuadInBatch(_quad, toBatch);
            if (slot) {
                *slot = _quad;
                _atlasQuadStale = false;
            }
        }
        _dirty = _recursiveDirty = false;
    }
    // Children come last, since they read this sprite's _shouldBeHidden and _transformToBatch.
    if (!_hasChildren) return;
    for (base::Object* object : *children()) {
        if (auto* sprite = dynamic_cast<GXSprite*>(object)) sprite->updateTransform();
    }
}

bool GXSprite::isDirty() const {
    if (_dirty) return true;
    if (!_positionWatch) return false;
    // Moved since the atlas last sent its quads.
    const auto& kept = *reinterpret_cast<const GXSpritePlacement*>(_positionWatch);
    // The count is compared in 16 bits, so 70000 counts as 4464. Equal values mean that the move
    // came after the last upload, and the atlas's own flag says that it still has quads to send.
    return _positionWatchNote == uint16_t(kept.atlas->uploadCount()) && kept.atlas->isDirty();
}

// Fills placement and starts the watch, or returns false and leaves the sprite on the ordinary
// path. The conditions make position the one thing left to add: the sprite hangs directly on the
// batch, has no children to carry along, and its slot is up to date.
bool GXSprite::watchPosition(GXSpritePlacement& placement, uint32_t* live) {
    // A subclass may override updateTransform or isDirty: its sprites go through them every frame.
    if (typeid(*this) != typeid(GXSprite) || !_batchNode || parent() != _batchNode || _hasChildren ||
        _shouldBeHidden || !visible() || _dirty || _atlasQuadStale || ignoreAnchorPointForPosition() ||
        skewX() != 0 || skewY() != 0 || vertexZ() != 0 || isTransformDirty() || !_textureAtlas ||
        _textureAtlas != _batchNode->textureAtlas() || _atlasIndex >= _textureAtlas->totalQuads()) {
        return false;
    }
    // placeQuadInBatch's corners less the position (to within rounding).
    const CGAffineTransform t = nodeToParentTransform();
    // anchorShift stands in for the transform's translation, which would include the position.
    const CGPoint shift = anchorShift();
    const float x1 = _offsetPosition.x, y1 = _offsetPosition.y;
    const float x2 = x1 + _rect.size.width, y2 = y1 + _rect.size.height;
    const float xs[4] = {x1, x2, x1, x2}, ys[4] = {y1, y1, y2, y2};
    for (int i = 0; i < 4; ++i) {
        placement.cornersX[i] = xs[i] * t.a + ys[i] * t.c + shift.x;
        placement.cornersY[i] = xs[i] * t.b + ys[i] * t.d + shift.y;
    }
    placement.atlas = _textureAtlas;
    placement.atlasIndex = _atlasIndex;
    // One less than the current count means not moved yet. With a count of 5 the note is 4; a move
    // sets it to 5, and the next upload makes it old again. A count of 0 wraps to 65535, which
    // still differs.
    _positionWatchNote = uint16_t(_textureAtlas->uploadCount() - 1);
    placement.layoutStamp = _textureAtlas->layoutStamp();
    // Started last, because setPosition uses the placement as soon as a watch exists.
    startPositionWatch(&placement.watch, live);
    return true;
}

void GXSprite::draw() {
    GXGLProgram* program = shaderProgram();
    if (!program) return;
    glStateUseProgramBlendAndTexture(program->program(), _blendFunc.src, _blendFunc.dst, _texture ? _texture->name() : 0);
    const mxMat4* modelView = matrixTop(MX_MODELVIEW);
    // Moving the corners on the CPU relies on w staying 1, which an affine matrix ensures; with
    // any other, the corners go to GL unmoved.
    if (program->takesEyeSpaceVertices() && isAffine(*modelView)) {
        // The corners are moved here, so that every sprite sends the same matrices and GL keeps them.
        program->setUniformsForEyeSpaceVertices();
        gxDrawQuadMoved(_quad, *modelView);
    } else {
        program->setUniformsForBuiltins();
        gxDrawQuad(_quad);
    }
    gxAddDraws(1);
}

std::string GXSprite::description() const {
    return base::checkedFormat("<%s = %p | Rect = (%.2f,%.2f,%.2f,%.2f) | tag = %ld | atlasIndex = %ld>",
                               className().c_str(),
                               static_cast<const void*>(this), double(_rect.origin.x), double(_rect.origin.y),
                               double(_rect.size.width), double(_rect.size.height), long(tag()),
                               long(_atlasIndex));
}
