// A node that draws every sprite below it (all of its texture) with one draw call from its atlas,
// keeping the quads in drawing order. Main thread only. Owns its atlas and its children; the
// sprites keep a borrowed pointer back to it while batched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/core/Ref.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXArray.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXTextureAtlas.h"

class GXSprite;
class GXTexture2D;

inline constexpr uint32_t kGXSpriteBatchNodeDefaultCapacity = 29;

// What a batch keeps of a child sprite that its position alone places, so that the sprite's moves
// write its quad themselves: the sprite's watch, the atlas and the quad's index there, the atlas's
// layout stamp when the index was taken (another stamp ends the watch at the next move) and the corners turned, scaled and moved by the anchor point, relative to the
// position (at vertex z 0). One cache line each, kept in the order of the batch's children when
// the watch starts. A sprite watches one placement at a time, so one that names a sprite is
// that sprite's own.
struct alignas(64) GXSpritePlacement {
    GXNodePositionWatch watch;
    GXTextureAtlas* atlas = nullptr;
    uint32_t atlasIndex = 0;
    uint32_t layoutStamp = 0;
    // bl, br, tl, tr.
    float cornersX[4] = {};
    float cornersY[4] = {};
};
static_assert(sizeof(GXSpritePlacement) == 64);
// Games tend to move a batch's sprites in the order of its children: a move asks the memory for the
// sprite this many placements on, for the placement kGXSpritePlacementPrefetch on and for the quad
// kGXSpriteQuadPrefetch on in the atlas, so that they arrive before their own moves. The batch keeps
// kGXSpritePlacementPrefetch placements past its last child.
inline constexpr uint32_t kGXSpritePlacementLookAhead = 8;
inline constexpr uint32_t kGXSpritePlacementPrefetch = 24;
inline constexpr uint32_t kGXSpriteQuadPrefetch = 16;
// A move reads the placement kGXSpritePlacementLookAhead on: it must be one the batch keeps.
static_assert(kGXSpritePlacementLookAhead <= kGXSpritePlacementPrefetch);
// A sprite finds its placement from its watch.
static_assert(std::is_standard_layout_v<GXSpritePlacement> && offsetof(GXSpritePlacement, watch) == 0);

class GXSpriteBatchNode : public GXNode, public GXBlendProtocol {
public:
    // Null when there is no texture or the capacity is refused by the atlas.
    static base::Ref<GXSpriteBatchNode> batchNodeWithTexture(GXTexture2D* texture,
                                                             uint32_t capacity = kGXSpriteBatchNodeDefaultCapacity);
    static base::Ref<GXSpriteBatchNode> batchNodeWithFile(const std::string& file,
                                                          uint32_t capacity = kGXSpriteBatchNodeDefaultCapacity);

    GXSpriteBatchNode() = default;
    ~GXSpriteBatchNode() override;

    // An empty texture and capacity 0.
    bool init() override;
    virtual bool initWithTexture(GXTexture2D* texture, uint32_t capacity);
    bool initWithFile(const std::string& file, uint32_t capacity);

    [[nodiscard]] GXTextureAtlas* textureAtlas() const { return _textureAtlas.get(); }
    // Every sprite of the batch writes its quad into the new atlas from then on (at its index).
    void setTextureAtlas(GXTextureAtlas* atlas);
    [[nodiscard]] GXTexture2D* texture() const { return _textureAtlas ? _textureAtlas->texture() : nullptr; }
    void setTexture(GXTexture2D* texture);
    void updateBlendFunc();
    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    // Every sprite in the batch at any depth, in atlas order: the one at i has atlasIndex i.
    [[nodiscard]] GXArray* descendants() const { return _descendants.get(); }

    // Children must be sprites of this batch's texture; any other is refused with a log line, as
    // is a subtree that would take the atlas past kGXTextureAtlasMaxCapacity.
    void addChild(GXNode* child, int32_t z, int32_t tag) override;
    using GXNode::addChild;
    void reorderChild(GXNode* child, int32_t z) override;
    void removeChild(GXNode* child, bool cleanup) override;
    using GXNode::removeChild;
    void removeChildAtIndex(uint32_t index, bool cleanup);
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void sortAllChildren() override;

    // Children are drawn through the atlas, not visited.
    void visit() override;
    void draw() override;

    // Whether a sprite (with its children) may join: right class, same texture, room in the atlas.
    // Logs the reason when not.
    [[nodiscard]] bool canBatch(GXNode* child) const;

    // The sprite calls these as its own children change.
    void reorderBatch(bool reorder) { setReorderChildDirty(reorder); }
    void appendChild(GXSprite* sprite);
    void insertChild(GXSprite* sprite, uint32_t index);
    void removeSpriteFromAtlas(GXSprite* sprite);
    // Where a sprite already placed among its parent's children belongs in the atlas.
    uint32_t atlasIndexForChild(GXSprite* sprite, int32_t z);
    uint32_t highestAtlasIndexInChild(GXSprite* sprite);
    uint32_t lowestAtlasIndexInChild(GXSprite* sprite);
    // Renumbers node's subtree in drawing order from index; returns the next free index.
    uint32_t rebuildIndexInOrder(GXNode* node, uint32_t index);
    // False when the atlas could not grow (already at the most it can hold, or out of memory).
    bool increaseAtlasCapacity();

    // For subclasses that manage their own quads (tile-map layers, bitmap-font labels).
    void insertQuadFromSprite(GXSprite* sprite, uint32_t index);
    void updateQuadFromSprite(GXSprite* sprite, uint32_t index);
    GXSpriteBatchNode* addSpriteWithoutQuad(GXSprite* sprite, uint32_t z, int32_t tag);

private:
    // Writes the quad of every child that is not placed from its position (its moves write it)
    // through updateTransform (which also walks the sprites below it), and lets a plain one be
    // placed so from then on.
    void placeChildren();
    // Ends every sprite's watch, before the placements move or go.
    void endWatches();
    void updateAtlasIndex(GXSprite* sprite, uint32_t* currentIndex);
    void swap(uint32_t oldIndex, uint32_t newIndex);
    // Grows the atlas until it holds one more quad than now and index fits; false when it cannot.
    bool makeRoomFor(uint32_t index);

    base::Ref<GXTextureAtlas> _textureAtlas;
    gxBlendFunc _blendFunc{};
    base::Ref<GXArray> _descendants;
    std::vector<GXSpritePlacement> _placements;
    // The placements' running watches: when every child has one, a draw has no child to place.
    uint32_t _liveWatches = 0;
};
