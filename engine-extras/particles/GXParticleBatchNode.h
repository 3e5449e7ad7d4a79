// Draws the particles of several GXParticleSystemQuad emitters that share one texture in one draw
// call. Each child emitter owns a contiguous range of the batch's atlas (its totalParticles quads),
// the ranges laid end to end in z order; the children write their particles straight into their
// ranges from their own scheduled updates, and the batch draws the whole atlas. Children are not
// visited. A child that is not a GXParticleSystemQuad, or that would take the atlas past
// kGXTextureAtlasMaxCapacity quads, is refused with a log line. Every child draws with the batch's
// texture and blend function. Main (director's) thread only; owns its atlas and its children.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXTextureAtlas.h"

class GXParticleSystemQuad;

class GXParticleBatchNode : public GXNode, public GXBlendProtocol {
public:
    static constexpr uint32_t kDefaultCapacity = 500;

    static base::Ref<GXParticleBatchNode> batchNodeWithTexture(GXTexture2D* texture,
                                                               uint32_t capacity = kDefaultCapacity);
    static base::Ref<GXParticleBatchNode> batchNodeWithFile(const std::string& imageFile,
                                                            uint32_t capacity = kDefaultCapacity);
    // Emitters still held elsewhere take their own quads again.
    ~GXParticleBatchNode() override;
    bool initWithTexture(GXTexture2D* texture, uint32_t capacity);
    bool initWithFile(const std::string& imageFile, uint32_t capacity);

    using GXNode::addChild;
    void addChild(GXNode* child, int32_t z, int32_t tag) override;
    void reorderChild(GXNode* child, int32_t z) override;
    using GXNode::removeChild;
    void removeChild(GXNode* child, bool cleanup) override;
    void removeChildAtIndex(uint32_t index, bool cleanup);
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // Makes the quad at atlas index degenerate (drawing nothing).
    void disableParticle(uint32_t index);

    void visit() override;
    void draw() override;

    [[nodiscard]] GXTexture2D* texture() const { return _textureAtlas->texture(); }
    void setTexture(GXTexture2D* texture);
    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override { _blendFunc = blendFunc; }
    void updateBlendFunc();
    [[nodiscard]] GXTextureAtlas* textureAtlas() const { return _textureAtlas.get(); }
    void setTextureAtlas(GXTextureAtlas* atlas) { _textureAtlas = atlas; }

    [[nodiscard]] std::string description() const override;

private:
    // Makes room for the child's quads at index i (moving later ranges up); false when the atlas
    // cannot hold them.
    bool insertChildInAtlas(GXParticleSystemQuad* child, uint32_t index);
    void updateAllAtlasIndexes();
    [[nodiscard]] GXParticleSystemQuad* childAtIndex(uint32_t index) const;
    [[nodiscard]] uint32_t indexOfChild(const GXNode* child) const;

    base::Ref<GXTextureAtlas> _textureAtlas;
    gxBlendFunc _blendFunc{1, 0x0303};  // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
};
