// The ready-made emitters: quad emitters in gravity mode that only fix their parameters, each placed
// by the director's window size at creation and textured with "fire.png" of the texture cache (none
// when that image is missing). init() gives each its own capacity; initWithTotalParticles keeps every
// other value (the emission rate follows the count, except for snow and rain, which emit at a fixed
// rate). Main (director's) thread only.
#pragma once

#include <cstdint>

#include "base/core/Ref.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"

// Which ready-made emitter a GXParticleExample is; picks its row of parameters.
enum class GXParticleExampleKind { Fireworks, Fire, Sun, Galaxy, Flower, Meteor, Spiral, Explosion, Smoke, Snow, Rain };

// What every ready-made emitter shares: its kind's capacity and parameters.
class GXParticleExample : public GXParticleSystemQuad {
public:
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;

protected:
    explicit GXParticleExample(GXParticleExampleKind kind) : _kind(kind) {}

private:
    GXParticleExampleKind _kind;
};

// One ready-made emitter class: Self's node() builds and initialises a Self of the given kind.
template <class Self, GXParticleExampleKind Kind>
class GXParticleExampleOf : public GXParticleExample {
public:
    GXParticleExampleOf() : GXParticleExample(Kind) {}
    static base::Ref<Self> node() {
        auto s = base::make<Self>();
        return s->init() ? s : nullptr;
    }
};

class GXParticleFireworks : public GXParticleExampleOf<GXParticleFireworks, GXParticleExampleKind::Fireworks> {};
class GXParticleFire : public GXParticleExampleOf<GXParticleFire, GXParticleExampleKind::Fire> {};
class GXParticleSun : public GXParticleExampleOf<GXParticleSun, GXParticleExampleKind::Sun> {};
class GXParticleGalaxy : public GXParticleExampleOf<GXParticleGalaxy, GXParticleExampleKind::Galaxy> {};
class GXParticleFlower : public GXParticleExampleOf<GXParticleFlower, GXParticleExampleKind::Flower> {};
class GXParticleMeteor : public GXParticleExampleOf<GXParticleMeteor, GXParticleExampleKind::Meteor> {};
class GXParticleSpiral : public GXParticleExampleOf<GXParticleSpiral, GXParticleExampleKind::Spiral> {};
class GXParticleExplosion : public GXParticleExampleOf<GXParticleExplosion, GXParticleExampleKind::Explosion> {};
class GXParticleSmoke : public GXParticleExampleOf<GXParticleSmoke, GXParticleExampleKind::Smoke> {};
class GXParticleSnow : public GXParticleExampleOf<GXParticleSnow, GXParticleExampleKind::Snow> {};
class GXParticleRain : public GXParticleExampleOf<GXParticleRain, GXParticleExampleKind::Rain> {};
