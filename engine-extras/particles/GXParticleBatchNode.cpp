/*
 * Packs the quads of its child emitters into one atlas and draws them together. The child list,
 * sorted by z, decides the order: a child's atlas index is the sum of the particle counts before
 * it. Adding, reordering and removing therefore change the list first and then bring the quads and
 * indexes into line with it, so that all three agree when the method returns. setBatchNode links a
 * child to the batch once it has a range and is cleared when the child leaves.
 */
#include "engine-extras/particles/GXParticleBatchNode.h"

#include <GLES2/gl2.h>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/MatrixStack.h"
#include "engine/textures/GXTextureCache.h"

base::Ref<GXParticleBatchNode> GXParticleBatchNode::batchNodeWithTexture(GXTexture2D* texture, uint32_t capacity) {
    auto batch = base::make<GXParticleBatchNode>();
    return batch->initWithTexture(texture, capacity) ? batch : nullptr;
}

base::Ref<GXParticleBatchNode> GXParticleBatchNode::batchNodeWithFile(const std::string& imageFile, uint32_t capacity) {
    auto batch = base::make<GXParticleBatchNode>();
    return batch->initWithFile(imageFile, capacity) ? batch : nullptr;
}

GXParticleBatchNode::~GXParticleBatchNode() {
    // An emitter outliving its batch must not write into the atlas that goes with it.
    for (uint32_t i = 0; i < childrenCount(); ++i) childAtIndex(i)->setBatchNode(nullptr);
}

bool GXParticleBatchNode::initWithTexture(GXTexture2D* texture, uint32_t capacity) {
    if (!GXNode::init()) return false;
    _textureAtlas = GXTextureAtlas::textureAtlasWithTexture(texture, capacity);
    if (!_textureAtlas) return false;
    _blendFunc = gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    return true;
}

bool GXParticleBatchNode::initWithFile(const std::string& imageFile, uint32_t capacity) {
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(imageFile);
    return initWithTexture(texture.get(), capacity);
}

// The static cast holds because addChild refuses other types of child. The result is null while
// there is no child list.
GXParticleSystemQuad* GXParticleBatchNode::childAtIndex(uint32_t index) const {
    return children() ? static_cast<GXParticleSystemQuad*>(children()->objectAtIndex(index)) : nullptr;
}

// Without a child list the answer is 0, the same as for the first child, so callers first make
// sure that the child belongs to this node.
uint32_t GXParticleBatchNode::indexOfChild(const GXNode* child) const {
    return children() ? children()->indexOfObject(child) : 0;
}

void GXParticleBatchNode::addChild(GXNode* child, int32_t z, int32_t tag) {
    auto* system = dynamic_cast<GXParticleSystemQuad*>(child);
    if (!system || system->parent() ||
        uint64_t(_textureAtlas->totalQuads()) + system->totalParticles() > kGXTextureAtlasMaxCapacity) {
        base::checkedLog("engine: particle batch node refused %s (not a free quad particle system, or too many particles)",
                         child ? child->description().c_str() : "nil");
        return;
    }
    const base::Ref<GXNode> hold(child);
    const bool first = childrenCount() == 0;
    GXNode::addChild(child, z, tag);
    if (child->parent() != this) return;
    // The first child sets the blend function for the whole batch; those of later children are not
    // looked at.
    if (first) _blendFunc = system->blendFunc();
    // Equal z goes after the children already there: the newest arrival sorts last.
    sortAllChildren();
    const uint32_t pos = indexOfChild(child);
    GXParticleSystemQuad* previous = pos == 0 ? nullptr : childAtIndex(pos - 1);
    // The range starts where the previous child's ends: after a child at 10 with 20 particles, it
    // starts at 30.
    const uint32_t atlasIndex = previous ? previous->atlasIndex() + previous->totalParticles() : 0;
    if (!insertChildInAtlas(system, atlasIndex)) {
        base::checkedLog("engine: particle batch node could not grow its atlas for %u particles", system->totalParticles());
        GXNode::removeChild(child, false);
        return;
    }
    // Linked only once its range exists, so a child whose range could not be made is never pointed
    // at this batch.
    system->setBatchNode(this);
}

bool GXParticleBatchNode::insertChildInAtlas(GXParticleSystemQuad* child, uint32_t index) {
    const uint32_t n = child->totalParticles();
    child->setAtlasIndex(index);
    const uint32_t total = _textureAtlas->totalQuads();
    // The sum cannot wrap, as addChild has already held it to kGXTextureAtlasMaxCapacity. With 490
    // quads in use, 20 more and a capacity of 500, the atlas is asked for 510 and its last 20
    // places are cleared.
    if (total + n > _textureAtlas->capacity()) {
        if (!_textureAtlas->resizeCapacity(total + n)) return false;
        _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->capacity() - n, n);
    }
    // The ranges after this one move up to make room (whatever its size: one as large as all of
    // them would otherwise be written over theirs).
    if (index < total) _textureAtlas->moveQuadsFromIndex(index, index + n);
    _textureAtlas->increaseTotalQuadsWith(n);
    updateAllAtlasIndexes();
    return true;
}

// Only renumbers; moving the quads is up to the caller, and the list must already be sorted.
// Children of 10, 20 and 5 particles get the indexes 0, 10 and 30.
void GXParticleBatchNode::updateAllAtlasIndexes() {
    uint32_t index = 0;
    for (uint32_t i = 0; i < childrenCount(); ++i) {
        GXParticleSystemQuad* child = childAtIndex(i);
        child->setAtlasIndex(index);
        index += child->totalParticles();
    }
}

void GXParticleBatchNode::reorderChild(GXNode* child, int32_t z) {
    auto* system = dynamic_cast<GXParticleSystemQuad*>(child);
    if (!system || system->parent() != this || system->zOrder() == z) return;
    const uint32_t oldPos = indexOfChild(child);
    GXNode::reorderChild(child, z);
    sortAllChildren();
    if (indexOfChild(child) == oldPos) return;
    // The child's quads move with it.
    const uint32_t oldIndex = system->atlasIndex();
    // This overwrites the child's index, so the old one is read first; the move needs both. With
    // children of 10, 20 and 5 particles, sending the first to the end moves its 10 quads from 0
    // to 25.
    updateAllAtlasIndexes();
    _textureAtlas->moveQuadsFromIndex(oldIndex, system->totalParticles(), system->atlasIndex());
    system->updateWithNoTime();
}

void GXParticleBatchNode::removeChild(GXNode* child, bool cleanup) {
    auto* system = dynamic_cast<GXParticleSystemQuad*>(child);
    if (!system || system->parent() != this) return;
    // The list may hold the last reference, and the child is still used after it has left.
    const base::Ref<GXNode> hold(child);
    GXNode::removeChild(child, cleanup);
    const uint32_t n = system->totalParticles();
    _textureAtlas->removeQuadsAtIndex(system->atlasIndex(), n);
    // The freed tail draws nothing.
    _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->totalQuads(), n);
    system->setBatchNode(nullptr);
    updateAllAtlasIndexes();
}

void GXParticleBatchNode::removeChildAtIndex(uint32_t index, bool cleanup) {
    if (GXParticleSystemQuad* child = childAtIndex(index)) removeChild(child, cleanup);
}

void GXParticleBatchNode::removeAllChildrenWithCleanup(bool cleanup) {
    // Must come before the base call, which empties the list this loop walks.
    for (uint32_t i = 0; i < childrenCount(); ++i) childAtIndex(i)->setBatchNode(nullptr);
    GXNode::removeAllChildrenWithCleanup(cleanup);
    _textureAtlas->removeAllQuads();
}

// The check is against the capacity, so places past the quads in use are accepted too. With x and
// y of all four corners at 0 the quad has no area; its z, colours and texture coordinates stay.
void GXParticleBatchNode::disableParticle(uint32_t index) {
    if (index >= _textureAtlas->capacity()) return;
    gxV3F_C4B_T2F_Quad& quad = _textureAtlas->quads()[index];
    for (gxV3F_C4B_T2F* v : {&quad.tl, &quad.bl, &quad.tr, &quad.br}) v->vertices.x = v->vertices.y = 0;
}

// The children's particles are drawn as part of the atlas; the children themselves are not visited.
void GXParticleBatchNode::visit() {
    visitWithoutChildren([this] { draw(); });
}

void GXParticleBatchNode::draw() {
    if (_textureAtlas->totalQuads() == 0) return;
    GXGLProgram* program = shaderProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins();
    glStateBlendFunc(_blendFunc.src, _blendFunc.dst);
    _textureAtlas->drawQuads();
}

// Only the premultiplied blend function is swapped when the new texture has straight alpha; any
// other one is kept.
void GXParticleBatchNode::setTexture(GXTexture2D* texture) {
    _textureAtlas->setTexture(texture);
    if (texture && !texture->hasPremultipliedAlpha() && _blendFunc == gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}) {
        _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    }
}

// Unlike setTexture, this replaces whatever blend function is set when the texture's alpha is not
// premultiplied.
void GXParticleBatchNode::updateBlendFunc() {
    if (texture() && !texture()->hasPremultipliedAlpha()) _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
}

std::string GXParticleBatchNode::description() const {
    return base::checkedFormat("<%s = %p | Tag = %ld>", "GXParticleBatchNode", static_cast<const void*>(this), long(tag()));
}
