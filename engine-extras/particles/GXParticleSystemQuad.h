// The drawable emitter: every live particle becomes one textured, coloured, optionally rotated square
// quad. On its own the emitter keeps the quads in a texture atlas of its own (one vertex buffer,
// orphaned and refilled with the live quads each frame, one draw call); in a GXParticleBatchNode it
// writes them straight into its range of the batch's atlas instead. Main (director's) thread only.
#pragma once

#include <cstdint>

#include "base/core/Ref.h"
#include "engine-extras/particles/GXParticleSystem.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXTextureAtlas.h"

class GXParticleSystemQuad : public GXParticleSystem {
public:
    static base::Ref<GXParticleSystemQuad> particleWithFile(const std::string& plistFile);
    static base::Ref<GXParticleSystemQuad> particleWithTotalParticles(uint32_t count);

    bool initWithTotalParticles(uint32_t count) override;

    // Grows the pool (and the quads) above what is allocated, killing the live particles; at or below
    // it only restarts. A size the quads cannot take, or another count while in a batch node (whose
    // range is fixed when the emitter joins, also where its pool has more room), is refused with a
    // log line and changes nothing.
    void setTotalParticles(uint32_t count) override;

    // Maps rect (points) of the texture onto every quad.
    void initTexCoordsWithRect(CGRect rect);
    void setTexture(GXTexture2D* texture, CGRect rect);
    // The whole texture (a null texture maps a zero rect).
    void setTexture(GXTexture2D* texture) override;
    // The frame's texture, mapped whole.
    void setDisplayFrame(GXSpriteFrame* frame);

    void updateQuadWithParticle(sGXParticle* particle, CGPoint newPosition) override;
    void postStep() override;
    void draw() override;
    void setBatchNode(GXParticleBatchNode* batchNode) override;

    // The quads of an emitter drawing on its own; null in a batch node.
    [[nodiscard]] GXTextureAtlas* ownAtlas() const { return _atlas.get(); }

private:
    // A fresh atlas for the emitter's own quads; false when memory runs out.
    bool allocMemory();
    // The quads this emitter writes: its range of the batch atlas, or its own.
    gxV3F_C4B_T2F_Quad* targetQuads();

    base::Ref<GXTextureAtlas> _atlas;
};
