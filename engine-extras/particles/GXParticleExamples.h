// The ready-made emitters: quad emitters in gravity mode that only fix their parameters, each placed
// by the director's window size at creation and textured with "fire.png" of the texture cache (none
// when that image is missing). init() gives each its own capacity; initWithTotalParticles keeps every
// other value (the emission rate follows the count, except for snow and rain, which emit at a fixed
// rate). Main (director's) thread only.
#pragma once

#include <cstdint>

#include "base/core/Ref.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"

class GXParticleFireworks : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleFireworks> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleFire : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleFire> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleSun : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleSun> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleGalaxy : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleGalaxy> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleFlower : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleFlower> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleMeteor : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleMeteor> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleSpiral : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleSpiral> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleExplosion : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleExplosion> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleSmoke : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleSmoke> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleSnow : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleSnow> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};

class GXParticleRain : public GXParticleSystemQuad {
public:
    static base::Ref<GXParticleRain> node();
    bool init() override;
    bool initWithTotalParticles(uint32_t count) override;
};
