// Particle files: a property list read into a quad emitter, its embedded image decoded and made a
// texture, then a few frames simulated. A headless GL view is made once for the textures.
#include "base/value/PropertyListSerialization.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/textures/GXTextureCache.h"
#include "fuzz/FuzzSupport.h"
#include "host/Platform.h"

namespace {

void makeViewOnce() {
    static const bool made = [] {
        host::Platform::setHeadless(true);
        static base::Ref<GXGLView> view = GXGLView::viewWithFrame(CGRectMake(0, 0, 64, 64), kGXColorFormatRGBA8);
        GXDirector::sharedDirector()->setView(view.get());
        view->layoutIfNeeded();
        return true;
    }();
    (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    makeViewOnce();
    const base::Value file = base::PropertyListSerialization::propertyListWithData(fuzz::text(data, size));
    std::string error;
    auto system = base::make<GXParticleSystemQuad>();
    if (!system->initWithDictionary(file, "fx", &error)) {
        if (error.empty()) fuzz::fail("a refusal without a reason");
    } else {
        if (system->totalParticles() > kGXParticleMaxCount) fuzz::fail("more particles than one draw call takes");
        if (!system->texture()) fuzz::fail("an accepted file without a texture");
        for (int frame = 0; frame < 3; ++frame) {
            system->update(0.25f);
            if (system->particleCount() > system->totalParticles()) fuzz::fail("more live particles than the pool");
        }
    }
    // As when it leaves a scene: the scheduler holds a running system until it is cleaned up.
    system->cleanup();
    GXTextureCache::sharedTextureCache()->removeAllTextures();
    return 0;
}
