/*
 * Draws a tree of sprites that share one texture with a single atlas draw call. Adding a child
 * puts its whole subtree at the end of both the atlas and `_descendants`, and the next visit sorts
 * the tree and swaps quads into drawing order before drawing. For sprites added that way, the
 * atlas index a sprite holds, its place in `_descendants` and the place of its quad are the same
 * number, so code that shifts one must shift the other two. Direct children can also be watched:
 * they write their own quads as they move, and drawing then skips them.
 */
#include "engine/textures/GXSpriteBatchNode.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "base/text/Log.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/MatrixStack.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// The cast is unchecked, so the array must hold nothing but sprites.
GXSprite* spriteAt(const GXArray* array, uint32_t index) {
    return static_cast<GXSprite*>(array->objectAtIndex(index));
}

// The sprites of a subtree, its root included.
uint32_t spritesIn(const GXNode* node) {
    uint32_t count = 1;
    if (GXArray* children = node->children()) {
        for (base::Object* child : *children) count += spritesIn(static_cast<GXNode*>(child));
    }
    return count;
}

// Every node of the subtree is a sprite of that texture (by GL name, as a nil texture is 0).
bool allSpritesOf(const GXNode* node, uint32_t textureName) {
    const auto* sprite = dynamic_cast<const GXSprite*>(node);
    if (!sprite) return false;
    if ((sprite->texture() ? sprite->texture()->name() : 0) != textureName) return false;
    if (GXArray* children = node->children()) {
        for (base::Object* child : *children) {
            if (!allSpritesOf(static_cast<GXNode*>(child), textureName)) return false;
        }
    }
    return true;
}

}  // namespace

// A failed initialisation drops the new batch and gives null.
base::Ref<GXSpriteBatchNode> GXSpriteBatchNode::batchNodeWithTexture(GXTexture2D* texture, uint32_t capacity) {
    auto batch = base::make<GXSpriteBatchNode>();
    return batch->initWithTexture(texture, capacity) ? batch : nullptr;
}

base::Ref<GXSpriteBatchNode> GXSpriteBatchNode::batchNodeWithFile(const std::string& file, uint32_t capacity) {
    auto batch = base::make<GXSpriteBatchNode>();
    return batch->initWithFile(file, capacity) ? batch : nullptr;
}

GXSpriteBatchNode::~GXSpriteBatchNode() {
    // Watched sprites write through `_placements` and are counted in `_liveWatches`, both members
    // of this batch, so the watches have to end before those go.
    endWatches();
    // Sprites held elsewhere must not keep pointing at a batch that is gone.
    if (_descendants) {
        for (base::Object* object : *_descendants) static_cast<GXSprite*>(object)->setBatchNode(nullptr);
    }
}

// Starts with an empty texture and no room for quads; the first sprite added makes the atlas grow.
bool GXSpriteBatchNode::init() {
    auto texture = base::make<GXTexture2D>();
    return initWithTexture(texture.get(), 0);
}

bool GXSpriteBatchNode::initWithFile(const std::string& file, uint32_t capacity) {
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(file);
    return texture && initWithTexture(texture.get(), capacity);
}

bool GXSpriteBatchNode::initWithTexture(GXTexture2D* texture, uint32_t capacity) {
    if (!texture || !GXNode::init()) return false;
    // The premultiplied factors have to be set before updateBlendFunc, which replaces them for
    // other textures but leaves them alone for a premultiplied one.
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _textureAtlas = GXTextureAtlas::textureAtlasWithTexture(texture, capacity);
    if (!_textureAtlas) return false;
    updateBlendFunc();
    _descendants = GXArray::arrayWithCapacity(std::max<uint32_t>(capacity, 1));
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    return true;
}

// Watches end first, because a watched sprite's move writes straight into the atlas it was placed
// in.
void GXSpriteBatchNode::setTextureAtlas(GXTextureAtlas* atlas) {
    endWatches();
    _textureAtlas = atlas;
    // They would otherwise keep writing colours into the atlas that may be gone.
    if (_descendants) {
        for (base::Object* object : *_descendants) static_cast<GXSprite*>(object)->setTextureAtlas(atlas);
    }
}

void GXSpriteBatchNode::setTexture(GXTexture2D* texture) {
    if (!_textureAtlas) return;
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
}

// Switches to straight alpha when there is no texture or its alpha is not premultiplied; otherwise
// the current factors stay.
void GXSpriteBatchNode::updateBlendFunc() {
    GXTexture2D* t = texture();
    if (!t || !t->hasPremultipliedAlpha()) _blendFunc = {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

// Checks the whole subtree, since appendChild later adds every sprite in it without checking
// again. A refusal is logged and changes nothing.
bool GXSpriteBatchNode::canBatch(GXNode* child) const {
    const char* refusal = nullptr;
    GXTexture2D* own = texture();
    if (!child) {
        refusal = "no sprite";
    } else if (!allSpritesOf(child, own ? own->name() : 0)) {
        // The sum is taken in 64 bits so it cannot wrap before the comparison. The subtree counts
        // as a whole: a sprite with three leaf children needs four free quads.
        refusal = "only sprites of the batch's texture";
    } else if (uint64_t(_textureAtlas->totalQuads()) + spritesIn(child) > kGXTextureAtlasMaxCapacity) {
        refusal = "the atlas is full";
    }
    if (!refusal) return true;
    base::checkedLog("engine: batch node refused %s (%s)", child ? child->description().c_str() : "nil", refusal);
    return false;
}

void GXSpriteBatchNode::addChild(GXNode* child, int32_t z, int32_t tag) {
    if (!canBatch(child)) return;
    // Has to be read before the node's addChild changes the parent. Without it, adding a child
    // this batch already has would pass the parent test below and give it a second quad.
    const bool unattached = child->parent() == nullptr;
    GXNode::addChild(child, z, tag);
    // The node's own refusals (a child with a parent, an ancestor) leave the atlas alone too.
    if (unattached && child->parent() == this) appendChild(static_cast<GXSprite*>(child));
}

void GXSpriteBatchNode::reorderChild(GXNode* child, int32_t z) {
    // An unchanged z returns early, so it does not cause the tree to be sorted and renumbered.
    if (!child || child->parent() != this || z == child->zOrder()) return;
    GXNode::reorderChild(child, z);
}

void GXSpriteBatchNode::removeChild(GXNode* child, bool cleanup) {
    // A node that is not ours has no quad here to take away.
    if (!child || child->parent() != this) return;
    // The quad goes first, while the parent still owns the sprite; the node's removeChild may
    // release the last reference to it.
    removeSpriteFromAtlas(static_cast<GXSprite*>(child));
    GXNode::removeChild(child, cleanup);
}

void GXSpriteBatchNode::removeChildAtIndex(uint32_t index, bool cleanup) {
    if (GXArray* list = children()) removeChild(static_cast<GXNode*>(list->objectAtIndex(index)), cleanup);
}

void GXSpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // Covers sprites at every depth, not just direct children, so none keeps a link to this batch
    // once the list and the quads are emptied.
    for (base::Object* object : *_descendants) static_cast<GXSprite*>(object)->setBatchNode(nullptr);
    GXNode::removeAllChildrenWithCleanup(cleanup);
    _descendants->removeAllObjects();
    _textureAtlas->removeAllQuads();
}

// Sorts each level of the tree first, then walks it once to hand out atlas indices from 0. The
// walk relies on children being in z order, so the two loops cannot be merged into one that
// numbers a child before its own subtree is sorted.
void GXSpriteBatchNode::sortAllChildren() {
    if (!isReorderChildDirty()) return;
    GXNode::sortAllChildren();
    if (childrenCount() == 0) return;
    for (base::Object* object : *children()) static_cast<GXSprite*>(object)->sortAllChildren();
    uint32_t index = 0;
    for (base::Object* object : *children()) updateAtlasIndex(static_cast<GXSprite*>(object), &index);
}

// Numbers a subtree in drawing order: children with negative z, the sprite itself, then the
// others. Starting at 3, a sprite with children at z -1 and 2 gives 3 to the first child, 4 to
// itself and 5 to the second, and leaves `currentIndex` at 6.
void GXSpriteBatchNode::updateAtlasIndex(GXSprite* sprite, uint32_t* currentIndex) {
    bool taken = false;
    auto take = [&] {
        const uint32_t old = sprite->atlasIndex();
        sprite->setAtlasIndex(*currentIndex);
        sprite->setOrderOfArrival(0);
        // The sprite already carries its new index here; swap moves the quads and list entries and
        // corrects only the sprite that was displaced.
        if (old != *currentIndex) swap(old, *currentIndex);
        ++*currentIndex;
        taken = true;
    };
    GXArray* list = sprite->children();
    if (!list || list->count() == 0) {
        take();
        return;
    }
    if (spriteAt(list, 0)->zOrder() >= 0) take();
    for (base::Object* object : *list) {
        auto* child = static_cast<GXSprite*>(object);
        if (!taken && child->zOrder() >= 0) take();
        updateAtlasIndex(child, currentIndex);
    }
    // Every child has a negative z, so the sprite is drawn after them all.
    if (!taken) take();
}

// Exchanges two quads together with their list entries, then gives the displaced sprite its new
// index. An index outside the list or the atlas, such as that of a sprite in no atlas, leaves both
// untouched.
void GXSpriteBatchNode::swap(uint32_t oldIndex, uint32_t newIndex) {
    const uint32_t total = _textureAtlas->totalQuads();
    if (oldIndex >= _descendants->count() || newIndex >= _descendants->count() || oldIndex >= total ||
        newIndex >= total) {
        return;
    }
    _textureAtlas->swapQuads(oldIndex, newIndex);
    _descendants->exchangeObjectAtIndex(oldIndex, newIndex);
    spriteAt(_descendants.get(), oldIndex)->setAtlasIndex(oldIndex);
}

void GXSpriteBatchNode::visit() {
    if (!visible()) return;
    // The sprites are not visited one by one; draw covers them all. Sorting comes first because
    // quads must be written to their final atlas slots.
    visitWithoutChildren([this] {
        sortAllChildren();
        draw();
    });
    setOrderOfArrival(0);
}

void GXSpriteBatchNode::draw() {
    if (_textureAtlas->totalQuads() == 0) return;
    GXGLProgram* program = shaderProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins();
    // A frame of moves alone has left every quad written already.
    if (_liveWatches < childrenCount()) placeChildren();
    glStateBlendFunc(_blendFunc.src, _blendFunc.dst);
    _textureAtlas->drawQuads();
}

// Slot i of `_placements` serves direct child i. A child not yet watched has its quad brought up
// to date, then is offered a watch so that later moves need no work here.
void GXSpriteBatchNode::placeChildren() {
    GXArray* list = children();
    if (!list) return;
    const gxArray* items = list->data();
    // Room for a move's look-ahead past the last child too.
    if (_placements.size() < items->count + kGXSpritePlacementPrefetch) {
        // Resizing may move the slots in memory while watched sprites still write from them, so
        // the watches end first and the loop below sets them up again.
        endWatches();
        _placements.resize(items->count + kGXSpritePlacementPrefetch);
    }
    for (uint32_t i = 0; i < items->count; ++i) {
        auto* sprite = static_cast<GXSprite*>(items->items[i]);
        GXSpritePlacement& kept = _placements[i];
        // Already watched in this slot, so its quad is current.
        if (kept.watch.node == sprite) continue;
        if (sprite->isPositionWatched()) continue;  // in another slot, after a reorder
        // The slot is this sprite's now.
        if (kept.watch.node) static_cast<GXSprite*>(kept.watch.node)->unwatchPosition();
        sprite->updateTransform();
        // Must follow updateTransform, since only a placed and clean sprite is accepted. One that
        // is refused leaves the slot free and is placed again on the next pass.
        sprite->watchPosition(kept, &_liveWatches);
    }
}

void GXSpriteBatchNode::endWatches() {
    // Only sprites watch, and a watched node ends its watch when it goes.
    for (GXSpritePlacement& kept : _placements) {
        if (kept.watch.node) static_cast<GXSprite*>(kept.watch.node)->unwatchPosition();
    }
}

bool GXSpriteBatchNode::increaseAtlasCapacity() {
    const uint32_t capacity = _textureAtlas->capacity();
    // Grows by about a third. Adding one first lets an empty atlas start: 0 gives 1, 1 gives 2, 2
    // gives 4 and 29 gives 40. At the maximum, the result is no larger than the capacity and
    // growing fails.
    const uint32_t grown = std::min<uint32_t>((capacity + 1) * 4 / 3, kGXTextureAtlasMaxCapacity);
    if (grown > capacity && _textureAtlas->resizeCapacity(grown)) return true;
    base::checkedLog("engine: batch node could not grow its atlas from %u quads", capacity);
    return false;
}

// Grows until `index` fits and at least one quad is free. For index 10, a capacity of 3 goes to 5,
// 8 and then 12.
bool GXSpriteBatchNode::makeRoomFor(uint32_t index) {
    while (_textureAtlas->capacity() <= index || _textureAtlas->totalQuads() == _textureAtlas->capacity()) {
        if (!increaseAtlasCapacity()) return false;
    }
    return true;
}

void GXSpriteBatchNode::appendChild(GXSprite* sprite) {
    // The subtree is added parent first, whatever the z values, so the order is only provisional
    // until the next sort.
    setReorderChildDirty(true);
    sprite->setBatchNode(this);
    sprite->setDirty(true);
    // canBatch made sure the atlas can hold the subtree; only running out of memory stops here.
    if (!makeRoomFor(_textureAtlas->totalQuads())) return;
    _descendants->addObject(sprite);
    const uint32_t index = _descendants->count() - 1;
    sprite->setAtlasIndex(index);
    const gxV3F_C4B_T2F_Quad quad = sprite->quad();
    _textureAtlas->insertQuad(&quad, index);
    if (GXArray* list = sprite->children()) {
        for (base::Object* object : *list) appendChild(static_cast<GXSprite*>(object));
    }
}

// Adds a subtree at a given place in the drawing order instead of at the end. Each child's place
// is worked out after its parent and earlier siblings have theirs.
void GXSpriteBatchNode::insertChild(GXSprite* sprite, uint32_t index) {
    // Past the last quad is the end: the index the sprite keeps is where its quad goes.
    index = std::min(index, _descendants->count());
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    sprite->setDirty(true);
    if (!makeRoomFor(index)) return;
    const gxV3F_C4B_T2F_Quad quad = sprite->quad();
    _textureAtlas->insertQuad(&quad, index);
    _descendants->insertObject(sprite, index);
    // The sprites behind the new one have moved up by one in both the list and the atlas.
    for (uint32_t i = index + 1; i < _descendants->count(); ++i) {
        GXSprite* later = spriteAt(_descendants.get(), i);
        later->setAtlasIndex(later->atlasIndex() + 1);
    }
    if (GXArray* list = sprite->children()) {
        for (base::Object* object : *list) {
            auto* child = static_cast<GXSprite*>(object);
            insertChild(child, atlasIndexForChild(child, child->zOrder()));
        }
    }
}

void GXSpriteBatchNode::removeSpriteFromAtlas(GXSprite* sprite) {
    const uint32_t position = _descendants->indexOfObject(sprite);
    // Only a sprite of this batch owns a quad here; any other index would take a stranger's.
    if (position != kGXNotFound) {
        _textureAtlas->removeQuadAtIndex(sprite->atlasIndex());
        sprite->setBatchNode(nullptr);
        _descendants->removeObjectAtIndex(position);
        // Closes the gap: after removing position 2 of 5, the sprites at 3 and 4 become 2 and 3.
        // This must be done before the children are removed, as they look up their quads by index.
        for (uint32_t i = position; i < _descendants->count(); ++i) {
            GXSprite* later = spriteAt(_descendants.get(), i);
            later->setAtlasIndex(later->atlasIndex() - 1);
        }
    }
    if (GXArray* list = sprite->children()) {
        for (base::Object* object : *list) removeSpriteFromAtlas(static_cast<GXSprite*>(object));
    }
}

// Follows the last child at each level down to a sprite without children, so it relies on sorted
// children.
uint32_t GXSpriteBatchNode::highestAtlasIndexInChild(GXSprite* sprite) {
    GXArray* list = sprite->children();
    if (!list || list->count() == 0) return sprite->atlasIndex();
    return highestAtlasIndexInChild(static_cast<GXSprite*>(list->lastObject()));
}

uint32_t GXSpriteBatchNode::lowestAtlasIndexInChild(GXSprite* sprite) {
    GXArray* list = sprite->children();
    if (!list || list->count() == 0) return sprite->atlasIndex();
    return lowestAtlasIndexInChild(spriteAt(list, 0));
}

// Finds where a sprite's quad belongs from its parent and the sibling before it, which must
// already have their indices. A sprite its parent does not list goes at the end.
uint32_t GXSpriteBatchNode::atlasIndexForChild(GXSprite* sprite, int32_t z) {
    GXNode* parentNode = sprite->parent();
    GXArray* siblings = parentNode ? parentNode->children() : nullptr;
    const uint32_t i = siblings ? siblings->indexOfObject(sprite) : kGXNotFound;
    if (i == kGXNotFound) return _descendants->count();
    auto* previous = i > 0 ? spriteAt(siblings, i - 1) : nullptr;

    if (parentNode == this) return previous ? highestAtlasIndexInChild(previous) + 1 : 0;

    auto* parentSprite = static_cast<GXSprite*>(parentNode);
    // With the parent at 5, a first child at z -1 takes 5 and inserting it pushes the parent to 6;
    // a first child at z 0 or more takes 6, just behind the parent.
    if (!previous) return parentSprite->atlasIndex() + (z >= 0 ? 1 : 0);
    // The first child on the other side of zero comes right after the parent, which is drawn
    // between the two groups.
    if ((previous->zOrder() < 0) != (z < 0)) return parentSprite->atlasIndex() + 1;
    return highestAtlasIndexInChild(previous) + 1;
}

// Assigns indices in drawing order without moving any quads, and returns the next free index. From
// 4, a sprite with children at z -1 and 3 gives 4 to the first, 5 to itself, 6 to the second, and
// returns 7. The batch itself takes no index.
uint32_t GXSpriteBatchNode::rebuildIndexInOrder(GXNode* node, uint32_t index) {
    GXArray* list = node->children();
    if (list) {
        for (base::Object* object : *list) {
            auto* child = static_cast<GXNode*>(object);
            if (child->zOrder() < 0) index = rebuildIndexInOrder(child, index);
        }
    }
    if (node != this) {
        static_cast<GXSprite*>(node)->setAtlasIndex(index);
        ++index;
    }
    if (list) {
        for (base::Object* object : *list) {
            auto* child = static_cast<GXNode*>(object);
            if (child->zOrder() >= 0) index = rebuildIndexInOrder(child, index);
        }
    }
    return index;
}

// Adds a quad for a sprite that becomes neither a child nor an entry in `_descendants`. The quad
// is written at once, because the batch's draw places only its children.
void GXSpriteBatchNode::insertQuadFromSprite(GXSprite* sprite, uint32_t index) {
    if (!sprite || !makeRoomFor(index)) return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    const gxV3F_C4B_T2F_Quad quad = sprite->quad();
    _textureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

// Like insertQuadFromSprite, but overwrites the quad at `index`, so the others keep their places.
void GXSpriteBatchNode::updateQuadFromSprite(GXSprite* sprite, uint32_t index) {
    if (!sprite || !makeRoomFor(index)) return;
    sprite->setBatchNode(this);
    sprite->setAtlasIndex(index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

// Here `z` is also the atlas index, and no quad is made. A sprite that already has a parent is
// ignored.
GXSpriteBatchNode* GXSpriteBatchNode::addSpriteWithoutQuad(GXSprite* sprite, uint32_t z, int32_t tag) {
    if (!sprite || sprite->parent()) return this;
    sprite->setAtlasIndex(z);
    uint32_t position = 0;
    // Keeps the list ascending by atlas index, which may have gaps: among 2, 5 and 9, a sprite
    // with 6 goes in before 9. An equal index goes in front of the existing one.
    for (base::Object* object : *_descendants) {
        if (static_cast<GXSprite*>(object)->atlasIndex() >= z) break;
        ++position;
    }
    _descendants->insertObject(sprite, position);
    // Calls the node's version directly, as the batch's own addChild would append a quad.
    GXNode::addChild(sprite, int32_t(z), tag);
    reorderBatch(false);
    return this;
}
