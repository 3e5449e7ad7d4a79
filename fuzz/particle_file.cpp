// Particle files: a property list read into a quad emitter, its embedded image decoded and made a
// texture, then a few frames simulated and drawn, on its own and as the child of a batch node that
// shares its texture (joining and leaving it with its particles alive). A headless GL view is made
// once for the textures.
#include "base/value/PropertyListSerialization.h"
#include "engine-extras/particles/GXParticleBatchNode.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"
#include "engine/textures/GXTextureCache.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::makeViewOnce();
    const base::Value file = base::PropertyListSerialization::propertyListWithData(fuzz::text(data, size));
    std::string error;
    auto system = base::make<GXParticleSystemQuad>();
    if (!system->initWithDictionary(file, "fx", &error)) {
        if (error.empty()) fuzz::fail("a refusal without a reason");
    } else {
        if (system->totalParticles() > kGXParticleMaxCount) fuzz::fail("more particles than one draw call takes");
        if (!system->texture()) fuzz::fail("an accepted file without a texture");
        auto frames = [&system](int count) {
            for (int frame = 0; frame < count; ++frame) {
                system->update(0.25f);
                if (system->particleCount() > system->totalParticles()) fuzz::fail("more live particles than the pool");
            }
        };
        frames(3);
        system->visit();
        if (auto batch = GXParticleBatchNode::batchNodeWithTexture(system->texture())) {
            batch->addChild(system.get());
            frames(2);
            batch->visit();
            batch->removeChild(system.get(), false);
            frames(1);
            system->visit();
        }
    }
    // As when it leaves a scene: the scheduler holds a running system until it is cleaned up.
    system->cleanup();
    GXTextureCache::sharedTextureCache()->removeAllTextures();
    return 0;
}
