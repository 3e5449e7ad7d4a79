#include "engine-extras/particles/GXParticleSystemQuad.h"

#include <algorithm>
#include <cmath>

#include "base/text/Log.h"
#include "engine-extras/particles/GXParticleBatchNode.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/ByteValue.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Colours are not clamped during a life, so out-of-range (and NaN) values are held here.
uint8_t colorByte(float channel) { return gx::detail::byteWithin(channel * 255); }

}  // namespace

base::Ref<GXParticleSystemQuad> GXParticleSystemQuad::particleWithFile(const std::string& plistFile) {
    auto system = base::make<GXParticleSystemQuad>();
    return system->initWithFile(plistFile) ? system : nullptr;
}

base::Ref<GXParticleSystemQuad> GXParticleSystemQuad::particleWithTotalParticles(uint32_t count) {
    auto system = base::make<GXParticleSystemQuad>();
    return system->initWithTotalParticles(count) ? system : nullptr;
}

bool GXParticleSystemQuad::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystem::initWithTotalParticles(count)) return false;
    if (!batchNode() && !allocMemory()) {
        unscheduleUpdate();  // the scheduler would keep the emitter it was given for good
        return false;
    }
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor));
    return true;
}

bool GXParticleSystemQuad::allocMemory() {
    // The atlas makes the index buffer and the vertex array (on the director's thread when needed).
    _atlas = GXTextureAtlas::textureAtlasWithTexture(texture(), allocatedParticles());
    return _atlas != nullptr;
}

void GXParticleSystemQuad::setTotalParticles(uint32_t count) {
    // In a batch the range is the count the emitter joined with, whatever its pool holds: the batch
    // lays the ranges out by that count, so neither growing nor shrinking may change it there.
    if (batchNode() && count != totalParticles()) {
        base::checkedLog("engine: particle system cannot change to %u particles inside a batch node", count);
        return;
    }
    if (count <= allocatedParticles()) {
        setTotalParticlesValue(count);
        resetSystem();
        return;
    }
    if (count > kGXParticleMaxCount) {
        base::checkedLog("engine: particle system cannot grow to %u particles", count);
        return;
    }
    base::Ref<GXTextureAtlas> atlas = GXTextureAtlas::textureAtlasWithTexture(texture(), count);
    if (!atlas || !reallocateParticles(count)) {
        base::checkedLog("engine: particle system cannot grow to %u particles (out of memory)", count);
        return;
    }
    _atlas = atlas;
    setAllocatedParticles(count);
    setTotalParticlesValue(count);
    // The new quads need the texture mapped again.
    if (GXTexture2D* t = texture()) initTexCoordsWithRect(CGRect{CGPoint{0, 0}, t->contentSize()});
    resetSystem();
}

gxV3F_C4B_T2F_Quad* GXParticleSystemQuad::targetQuads() {
    if (GXParticleBatchNode* batch = batchNode()) return batch->textureAtlas()->quads();
    return _atlas ? _atlas->quads() : nullptr;
}

void GXParticleSystemQuad::initTexCoordsWithRect(CGRect rect) {
    GXTexture2D* t = texture();
    gxV3F_C4B_T2F_Quad* quads = targetQuads();
    if (!t || !quads || t->pixelsWide() == 0 || t->pixelsHigh() == 0) return;
    const float f = gxContentScaleFactor();
    const float w = float(t->pixelsWide()), h = float(t->pixelsHigh());
    const float left = rect.origin.x * f / w, right = left + rect.size.width * f / w;
    const float top = rect.origin.y * f / h, bottom = top + rect.size.height * f / h;

    uint32_t start = 0, end = totalParticles();
    if (GXParticleBatchNode* batch = batchNode()) {
        start = atlasIndex();
        end = std::min(start + totalParticles(), batch->textureAtlas()->capacity());
    } else {
        end = std::min(end, _atlas->capacity());
    }
    for (uint32_t i = start; i < end; ++i) {
        // Texture rows run top-down.
        quads[i].tl.texCoords = gxTex2F{left, top};
        quads[i].tr.texCoords = gxTex2F{right, top};
        quads[i].bl.texCoords = gxTex2F{left, bottom};
        quads[i].br.texCoords = gxTex2F{right, bottom};
    }
}

void GXParticleSystemQuad::setTexture(GXTexture2D* t, CGRect rect) {
    const uint32_t current = texture() ? texture()->name() : 0;
    if (!t || t->name() != current) GXParticleSystem::setTexture(t);
    if (_atlas) _atlas->setTexture(texture());
    initTexCoordsWithRect(rect);
}

void GXParticleSystemQuad::setTexture(GXTexture2D* t) {
    setTexture(t, t ? CGRect{CGPoint{0, 0}, t->contentSize()} : CGRect{});
}

void GXParticleSystemQuad::setDisplayFrame(GXSpriteFrame* frame) {
    if (!frame) return;
    base::Ref<GXTexture2D> t = frame->texture();
    if (!t) return;
    if (!texture() || t->name() != texture()->name()) setTexture(t.get());
}

void GXParticleSystemQuad::updateQuadWithParticle(sGXParticle* p, CGPoint at) {
    gxV3F_C4B_T2F_Quad* quads = targetQuads();
    if (!quads) return;
    gxV3F_C4B_T2F_Quad* quad = nullptr;
    if (GXParticleBatchNode* batch = batchNode()) {
        const uint64_t index = uint64_t(atlasIndex()) + p->atlasIndex;
        if (index >= batch->textureAtlas()->capacity()) return;
        quad = &quads[index];
    } else {
        quad = &quads[particleIdx()];
    }

    const float a = p->color.a;
    const gxColor4B color = doesOpacityModifyRGB()
                                ? gxColor4B{colorByte(p->color.r * a), colorByte(p->color.g * a),
                                            colorByte(p->color.b * a), colorByte(a)}
                                : gxColor4B{colorByte(p->color.r), colorByte(p->color.g), colorByte(p->color.b),
                                            colorByte(a)};
    quad->bl.colors = quad->br.colors = quad->tl.colors = quad->tr.colors = color;

    const float s = p->size / 2;
    auto place = [](gxV3F_C4B_T2F& v, float x, float y) {
        v.vertices.x = x;
        v.vertices.y = y;
    };
    if (p->rotation != 0) {
        // Positive rotation turns clockwise.
        const float r = -p->rotation * kDegreesToRadians;
        const float c = std::cos(r), n = std::sin(r);
        auto turned = [&](gxV3F_C4B_T2F& v, float dx, float dy) { place(v, dx * c - dy * n + at.x, dx * n + dy * c + at.y); };
        turned(quad->bl, -s, -s);
        turned(quad->br, s, -s);
        turned(quad->tr, s, s);
        turned(quad->tl, -s, s);
    } else {
        place(quad->bl, at.x - s, at.y - s);
        place(quad->br, at.x + s, at.y - s);
        place(quad->tl, at.x - s, at.y + s);
        place(quad->tr, at.x + s, at.y + s);
    }
}

// The upload itself happens at the draw: the atlas refills its orphaned buffer with the live quads.
void GXParticleSystemQuad::postStep() {}

void GXParticleSystemQuad::draw() {
    if (batchNode() || !_atlas || particleIdx() == 0) return;
    GXGLProgram* program = shaderProgram();
    if (!program) return;
    program->use();
    program->setUniformsForBuiltins();
    const gxBlendFunc blend = blendFunc();
    glStateBlendFunc(blend.src, blend.dst);
    _atlas->drawNumberOfQuads(particleIdx(), 0);
}

void GXParticleSystemQuad::setBatchNode(GXParticleBatchNode* batch) {
    GXParticleBatchNode* old = batchNode();
    if (old == batch) return;
    GXParticleSystem::setBatchNode(batch);
    if (!batch) {
        // Leaving: own quads again, mapped from the batch's texture.
        if (!allocMemory()) {
            base::checkedLog("engine: particle system out of memory for its quads");
            return;
        }
        setTexture(old ? old->texture() : texture());
        return;
    }
    if (!old && _atlas) {
        // Joining from its own quads: they move into its range of the batch's atlas.
        GXTextureAtlas* shared = batch->textureAtlas();
        if (atlasIndex() < shared->capacity()) {
            const uint32_t n = std::min({totalParticles(), shared->capacity() - atlasIndex(), _atlas->capacity()});
            // Copied as elements: an emitter of no particles has no quads, whose null storage memcpy may not be given.
            std::copy_n(_atlas->quadsForReading().begin(), n, shared->quads() + atlasIndex());
            // Drawn alone, only the live quads were shown; past them lie particles that have died, which
            // the batch (drawing the whole range) would show. They keep their texture coordinates.
            for (uint32_t i = particleCount(); i < n; ++i) batch->disableParticle(atlasIndex() + i);
        }
        _atlas = nullptr;
    }
}
