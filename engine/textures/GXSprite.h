// A node that shows a rectangle of a texture (an image, a sprite-sheet frame, possibly rotated and
// trimmed), tinted by its colour and opacity and flipped on either axis; drawn as one quad.
// Main thread only. Owned like any node by its parent; retains its texture.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXNodeRGBA.h"
#include "engine/textures/GXTexture2D.h"

class GXSpriteBatchNode;
class GXSpriteFrame;
struct GXSpritePlacement;
class GXTextureAtlas;
namespace host {
class Image;
}

// The atlas index of a sprite that is in no atlas.
inline constexpr uint32_t kGXSpriteIndexNotInitialized = 0xffffffff;

class GXSprite : public GXNodeRGBA, public GXBlendProtocol {
public:
    // Null when the file, frame or image gives nothing.
    static base::Ref<GXSprite> spriteWithTexture(GXTexture2D* texture);
    static base::Ref<GXSprite> spriteWithTexture(GXTexture2D* texture, CGRect rect);
    static base::Ref<GXSprite> spriteWithFile(const std::string& filename);
    static base::Ref<GXSprite> spriteWithFile(const std::string& filename, CGRect rect);
    static base::Ref<GXSprite> spriteWithSpriteFrame(GXSpriteFrame* frame);
    static base::Ref<GXSprite> spriteWithSpriteFrameName(const std::string& name);
    static base::Ref<GXSprite> spriteWithCGImage(const host::Image* image, const std::string& key);

    GXSprite() = default;
    ~GXSprite() override;

    // A sprite without texture and with an empty rect.
    bool init() override;
    // rect in points; the designated initialiser.
    virtual bool initWithTexture(GXTexture2D* texture, CGRect rect, bool rotated);
    bool initWithTexture(GXTexture2D* texture, CGRect rect) { return initWithTexture(texture, rect, false); }
    bool initWithTexture(GXTexture2D* texture);
    bool initWithFile(const std::string& filename);
    bool initWithFile(const std::string& filename, CGRect rect);
    bool initWithSpriteFrame(GXSpriteFrame* frame);
    bool initWithSpriteFrameName(const std::string& name);
    bool initWithCGImage(const host::Image* image, const std::string& key);

    // The part of the texture shown, in points; untrimmedSize becomes the content size.
    void setTextureRect(CGRect rect);
    void setTextureRect(CGRect rect, bool rotated, CGSize untrimmedSize);
    void setVertexRect(CGRect rect) {
        unwatchPosition();
        _rect = rect;
    }
    void setTextureCoords(CGRect rect);

    // Frames.
    virtual void setDisplayFrame(GXSpriteFrame* frame);
    void setDisplayFrameWithAnimationName(const std::string& animationName, uint32_t frameIndex);
    [[nodiscard]] bool isFrameDisplayed(GXSpriteFrame* frame) const;
    [[nodiscard]] base::Ref<GXSpriteFrame> displayFrame() const;

    // Older names. A sprite of the batch node's texture, put in that batch; null without a batch.
    static base::Ref<GXSprite> spriteWithBatchNode(GXSpriteBatchNode* batchNode, CGRect rect);
    bool initWithBatchNode(GXSpriteBatchNode* batchNode, CGRect rect);
    [[nodiscard]] base::Ref<GXSpriteFrame> displayedFrame() const;

    [[nodiscard]] GXTexture2D* texture() const { return _texture.get(); }
    // Ignored while batched (the batch's texture is used).
    virtual void setTexture(GXTexture2D* texture);
    void updateBlendFunc();
    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override { _blendFunc = blendFunc; }

    // Colour: the cascade, then the vertex colours.
    void setColor(gxColor3B color) override;
    void updateDisplayedColor(gxColor3B parentColor) override;
    void setOpacity(uint8_t opacity) override;
    void updateDisplayedOpacity(uint8_t parentOpacity) override;
    void setOpacityModifyRGB(bool modify) override;
    [[nodiscard]] bool doesOpacityModifyRGB() const override { return _opacityModifyRGB; }
    void updateColor();

    [[nodiscard]] bool flipX() const { return _flipX; }
    void setFlipX(bool flip);
    [[nodiscard]] bool flipY() const { return _flipY; }
    void setFlipY(bool flip);

    // Transform setters mark a batched sprite's quad for rewriting.
    void setPosition(CGPoint position) override;
    void setRotation(float degrees) override;
    void setScale(float scale) override;
    void setScaleX(float scale) override;
    void setScaleY(float scale) override;
    void setAnchorPoint(CGPoint point) override;
    void setIgnoreAnchorPointForPosition(bool ignore) override;
    void setRotationX(float degrees) override;
    void setRotationY(float degrees) override;
    void setSkewX(float degrees) override;
    void setSkewY(float degrees) override;
    void setVertexZ(float z) override;
    void setVisible(bool visible) override;
    void setContentSize(CGSize size) override;

    // Children: the node's, with the sprite's own bookkeeping.
    void addChild(GXNode* child, int32_t z, int32_t tag) override;
    void reorderChild(GXNode* child, int32_t z) override;
    void removeChild(GXNode* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    // Batched: the children's order too, as the batch renumbers the whole tree.
    void sortAllChildren() override;
    // Asks this sprite and its ancestors below the batch to sort again.
    void setReorderChildDirtyRecursively();
    using GXNode::addChild;
    using GXNode::removeChild;

    // Batching: the batch node (not retained) keeps this sprite's quad in its atlas (not retained).
    // Null detaches the sprite: it draws itself again.
    [[nodiscard]] GXSpriteBatchNode* batchNode() const { return _batchNode; }
    void setBatchNode(GXSpriteBatchNode* batchNode);
    [[nodiscard]] GXTextureAtlas* textureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(GXTextureAtlas* atlas) {
        unwatchPosition();
        _textureAtlas = atlas;
    }
    [[nodiscard]] uint32_t atlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(uint32_t index) {
        if (index != _atlasIndex) unwatchPosition();
        _atlasIndex = index;
    }
    // Whether the batch's next draw rewrites the quad (a move counts).
    [[nodiscard]] virtual bool isDirty() const;
    void setDirty(bool dirty) {
        if (dirty) unwatchPosition();
        _dirty = dirty;
    }
    void setDirtyRecursively(bool dirty);
    // Writes the quad, in the batch's space, to the atlas; batched sprites only.
    virtual void updateTransform();

    // For the batch's draw. A plain sprite right under its batch (no subclass, children, skew,
    // vertex z, hidden state or anchor ignored), placed and clean, lets the batch keep its corners
    // relative to its position in `placement` (counted in `live`): each move then writes the quad
    // into the atlas from them, and any other change ends the watch. False, with nothing kept,
    // for any other sprite.
    bool watchPosition(GXSpritePlacement& placement, uint32_t* live);
    // The sprite's moves no longer write its quad: the batch's next draw writes it in full.
    void unwatchPosition() {
        if (!_positionWatch) return;
        endPositionWatch();
        _dirty = _recursiveDirty = true;
    }
    [[nodiscard]] bool isPositionWatched() const { return _positionWatch != nullptr; }

    // The quad's colours and texture coordinates; its corners in the sprite's own space, or for a
    // batched sprite as last placed before it joined (the batch-space corners live in the atlas).
    [[nodiscard]] gxV3F_C4B_T2F_Quad quad() const { return _quad; }
    [[nodiscard]] CGRect textureRect() const { return _rect; }
    [[nodiscard]] bool textureRectRotated() const { return _rectRotated; }
    [[nodiscard]] CGPoint offsetPosition() const { return _offsetPosition; }

    void draw() override;
    [[nodiscard]] std::string description() const override;

protected:
    void positionWatchBroken() override { unwatchPosition(); }
    // Marks the quad for rewriting when batched (transform setters).
    void markBatchedDirty();
    // The quad's corners from the offset position and the rect, in the sprite's own space.
    void placeQuadInOwnSpace();
    // The corners in the batch's space (all zero while hidden), into a quad of the atlas or our own.
    void placeQuadInBatch(gxV3F_C4B_T2F_Quad& quad, const CGAffineTransform& toBatch) const;

    // Small fields that placing reads rarely fill the room before the next cache line.
    gxBlendFunc _blendFunc{};
    base::Ref<GXTexture2D> _texture;
    CGPoint _unflippedOffsetPositionFromCenter{0, 0};
    bool _rectRotated = false;
    bool _opacityModifyRGB = false;
    bool _flipX = false;
    bool _flipY = false;

    // What setting a batched sprite's position and placing its quad read and write, on a cache line
    // of its own.
    alignas(64) GXTextureAtlas* _textureAtlas = nullptr;
    uint32_t _atlasIndex = kGXSpriteIndexNotInitialized;
    bool _dirty = false;
    bool _recursiveDirty = false;
    bool _hasChildren = false;
    bool _shouldBeHidden = false;
    // Batched: colours or texture coordinates changed, or a slot newly given, that the atlas's quad does not have yet.
    bool _atlasQuadStale = false;
    GXSpriteBatchNode* _batchNode = nullptr;
    CGPoint _offsetPosition{0, 0};
    CGRect _rect{};

    // Batched, with sprites below it: its transform to the batch's space, which they build on.
    CGAffineTransform _transformToBatch{1, 0, 0, 1, 0, 0};
    gxV3F_C4B_T2F_Quad _quad{};
};

// A sprite whose quad a batch rewrites on every visit.
class GXPhysicsSprite : public GXSprite {
public:
    [[nodiscard]] bool isDirty() const override { return true; }
    [[nodiscard]] bool ignoreBodyRotation() const { return _ignoreBodyRotation; }
    void setIgnoreBodyRotation(bool ignore) { _ignoreBodyRotation = ignore; }

private:
    bool _ignoreBodyRotation = false;
};
