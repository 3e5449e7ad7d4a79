#include "engine-extras/particles/GXParticleExamples.h"

#include "engine/director/GXDirector.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// A point placed by the window size W × H: (x × W + dx, y × H + dy).
struct Placement {
    float x = 0, dx = 0, y = 0, dy = 0;
    [[nodiscard]] CGPoint in(CGSize win) const { return CGPoint{x * win.width + dx, y * win.height + dy}; }
};

enum class Rate { Life, Duration, Fixed };

struct Preset {
    uint32_t capacity;
    float duration;
    CGPoint gravity;
    float speed, speedVar;
    float radialAccel, radialAccelVar;
    float tangentialAccel, tangentialAccelVar;
    float angle, angleVar;
    Placement position, posVar;
    float life, lifeVar;
    float startSize, startSizeVar;
    Rate rate;
    float fixedRate;  // particles per second, for Rate::Fixed
    gxColor4F startColor, startColorVar, endColor, endColorVar;
    bool additive;
};

void apply(GXParticleSystem* s, const Preset& p) {
    if (p.additive) s->setBlendAdditive(true);
    s->setDuration(p.duration);
    s->setEmitterMode(kGXParticleModeGravity);
    s->setGravity(p.gravity);
    s->setRadialAccel(p.radialAccel);
    s->setRadialAccelVar(p.radialAccelVar);
    s->setSpeed(p.speed);
    s->setSpeedVar(p.speedVar);
    s->setTangentialAccel(p.tangentialAccel);
    s->setTangentialAccelVar(p.tangentialAccelVar);
    s->setAngle(p.angle);
    s->setAngleVar(p.angleVar);
    GXDirector* director = GXDirector::sharedDirector();
    const CGSize win = director ? director->winSize() : CGSize{0, 0};
    s->setPosition(p.position.in(win));
    s->setPosVar(p.posVar.in(win));
    s->setLife(p.life);
    s->setLifeVar(p.lifeVar);
    s->setStartSize(p.startSize);
    s->setStartSizeVar(p.startSizeVar);
    s->setEndSize(kGXParticleStartSizeEqualToEndSize);
    const float total = float(s->totalParticles());
    s->setEmissionRate(p.rate == Rate::Fixed ? p.fixedRate : total / (p.rate == Rate::Life ? p.life : p.duration));
    s->setStartColor(p.startColor);
    s->setStartColorVar(p.startColorVar);
    s->setEndColor(p.endColor);
    s->setEndColorVar(p.endColorVar);
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage("fire.png");
    s->setTexture(texture.get());
    s->setBlendAdditive(p.additive);
}

constexpr Preset kFireworks{
    .capacity = 1500,
    .duration = -1,
    .gravity = {0,-90},
    .speed = 180, .speedVar = 50,
    .radialAccel = 0, .radialAccelVar = 0,
    .tangentialAccel = 0, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 20,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 3.5, .lifeVar = 1,
    .startSize = 8, .startSizeVar = 2,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.5f,0.5f,0.5f,1},
    .startColorVar = {0.5f,0.5f,0.5f,0.1f},
    .endColor = {0.1f,0.1f,0.1f,0.2f},
    .endColorVar = {0.1f,0.1f,0.1f,0.2f},
    .additive = false,
};

constexpr Preset kFire{
    .capacity = 250,
    .duration = -1,
    .gravity = {0,0},
    .speed = 60, .speedVar = 20,
    .radialAccel = 0, .radialAccelVar = 0,
    .tangentialAccel = 0, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 10,
    .position = {0.5,0,0,60},
    .posVar = {0,40,0,20},
    .life = 3, .lifeVar = 0.25f,
    .startSize = 54, .startSizeVar = 10,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.76f,0.25f,0.12f,1},
    .startColorVar = {0,0,0,0},
    .endColor = {0,0,0,1},
    .endColorVar = {0,0,0,0},
    .additive = true,
};

constexpr Preset kSun{
    .capacity = 350,
    .duration = -1,
    .gravity = {0,0},
    .speed = 20, .speedVar = 5,
    .radialAccel = 0, .radialAccelVar = 0,
    .tangentialAccel = 0, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 360,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 1, .lifeVar = 0.5f,
    .startSize = 30, .startSizeVar = 10,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.76f,0.25f,0.12f,1},
    .startColorVar = {0,0,0,0},
    .endColor = {0,0,0,1},
    .endColorVar = {0,0,0,0},
    .additive = true,
};

constexpr Preset kGalaxy{
    .capacity = 200,
    .duration = -1,
    .gravity = {0,0},
    .speed = 60, .speedVar = 10,
    .radialAccel = -80, .radialAccelVar = 0,
    .tangentialAccel = 80, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 360,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 4, .lifeVar = 1,
    .startSize = 37, .startSizeVar = 10,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.12f,0.25f,0.76f,1},
    .startColorVar = {0,0,0,0},
    .endColor = {0,0,0,1},
    .endColorVar = {0,0,0,0},
    .additive = true,
};

constexpr Preset kFlower{
    .capacity = 250,
    .duration = -1,
    .gravity = {0,0},
    .speed = 80, .speedVar = 10,
    .radialAccel = -60, .radialAccelVar = 0,
    .tangentialAccel = 15, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 360,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 4, .lifeVar = 1,
    .startSize = 30, .startSizeVar = 10,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.5f,0.5f,0.5f,1},
    .startColorVar = {0.5f,0.5f,0.5f,0.5f},
    .endColor = {0,0,0,1},
    .endColorVar = {0,0,0,0},
    .additive = true,
};

constexpr Preset kMeteor{
    .capacity = 150,
    .duration = -1,
    .gravity = {-200,200},
    .speed = 15, .speedVar = 5,
    .radialAccel = 0, .radialAccelVar = 0,
    .tangentialAccel = 0, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 360,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 2, .lifeVar = 1,
    .startSize = 60, .startSizeVar = 10,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.2f,0.4f,0.7f,1},
    .startColorVar = {0,0,0.2f,0.1f},
    .endColor = {0,0,0,1},
    .endColorVar = {0,0,0,0},
    .additive = true,
};

constexpr Preset kSpiral{
    .capacity = 500,
    .duration = -1,
    .gravity = {0,0},
    .speed = 150, .speedVar = 0,
    .radialAccel = -380, .radialAccelVar = 0,
    .tangentialAccel = 45, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 0,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 12, .lifeVar = 0,
    .startSize = 20, .startSizeVar = 0,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.5f,0.5f,0.5f,1},
    .startColorVar = {0.5f,0.5f,0.5f,0},
    .endColor = {0.5f,0.5f,0.5f,1},
    .endColorVar = {0.5f,0.5f,0.5f,0},
    .additive = false,
};

constexpr Preset kExplosion{
    .capacity = 700,
    .duration = 0.1f,
    .gravity = {0,0},
    .speed = 70, .speedVar = 40,
    .radialAccel = 0, .radialAccelVar = 0,
    .tangentialAccel = 0, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 360,
    .position = {0.5,0,0.5,0},
    .posVar = {0,0,0,0},
    .life = 5, .lifeVar = 2,
    .startSize = 15, .startSizeVar = 10,
    .rate = Rate::Duration, .fixedRate = 0,
    .startColor = {0.7f,0.1f,0.2f,1},
    .startColorVar = {0.5f,0.5f,0.5f,0},
    .endColor = {0.5f,0.5f,0.5f,0},
    .endColorVar = {0.5f,0.5f,0.5f,0},
    .additive = false,
};

constexpr Preset kSmoke{
    .capacity = 200,
    .duration = -1,
    .gravity = {0,0},
    .speed = 25, .speedVar = 10,
    .radialAccel = 0, .radialAccelVar = 0,
    .tangentialAccel = 0, .tangentialAccelVar = 0,
    .angle = 90, .angleVar = 5,
    .position = {0.5,0,0,0},
    .posVar = {0,20,0,0},
    .life = 4, .lifeVar = 1,
    .startSize = 60, .startSizeVar = 10,
    .rate = Rate::Life, .fixedRate = 0,
    .startColor = {0.8f,0.8f,0.8f,1},
    .startColorVar = {0.02f,0.02f,0.02f,0},
    .endColor = {0,0,0,1},
    .endColorVar = {0,0,0,0},
    .additive = false,
};

constexpr Preset kSnow{
    .capacity = 700,
    .duration = -1,
    .gravity = {0,-1},
    .speed = 5, .speedVar = 1,
    .radialAccel = 0, .radialAccelVar = 1,
    .tangentialAccel = 0, .tangentialAccelVar = 1,
    .angle = -90, .angleVar = 5,
    .position = {0.5,0,1,10},
    .posVar = {0.5,0,0,0},
    .life = 45, .lifeVar = 15,
    .startSize = 10, .startSizeVar = 5,
    .rate = Rate::Fixed, .fixedRate = 10,
    .startColor = {1,1,1,1},
    .startColorVar = {0,0,0,0},
    .endColor = {1,1,1,0},
    .endColorVar = {0,0,0,0},
    .additive = false,
};

constexpr Preset kRain{
    .capacity = 1000,
    .duration = -1,
    .gravity = {10,-10},
    .speed = 130, .speedVar = 30,
    .radialAccel = 0, .radialAccelVar = 1,
    .tangentialAccel = 0, .tangentialAccelVar = 1,
    .angle = -90, .angleVar = 5,
    .position = {0.5,0,1,0},
    .posVar = {0.5,0,0,0},
    .life = 4.5f, .lifeVar = 0,
    .startSize = 4, .startSizeVar = 2,
    .rate = Rate::Fixed, .fixedRate = 20,
    .startColor = {0.7f,0.8f,1,1},
    .startColorVar = {0,0,0,0},
    .endColor = {0.7f,0.8f,1,0.5f},
    .endColorVar = {0,0,0,0},
    .additive = false,
};

template <class T>
base::Ref<T> made() {
    auto s = base::make<T>();
    return s->init() ? s : nullptr;
}

}  // namespace

base::Ref<GXParticleFireworks> GXParticleFireworks::node() { return made<GXParticleFireworks>(); }
bool GXParticleFireworks::init() { return initWithTotalParticles(kFireworks.capacity); }
bool GXParticleFireworks::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kFireworks);
    return true;
}

base::Ref<GXParticleFire> GXParticleFire::node() { return made<GXParticleFire>(); }
bool GXParticleFire::init() { return initWithTotalParticles(kFire.capacity); }
bool GXParticleFire::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kFire);
    return true;
}

base::Ref<GXParticleSun> GXParticleSun::node() { return made<GXParticleSun>(); }
bool GXParticleSun::init() { return initWithTotalParticles(kSun.capacity); }
bool GXParticleSun::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kSun);
    return true;
}

base::Ref<GXParticleGalaxy> GXParticleGalaxy::node() { return made<GXParticleGalaxy>(); }
bool GXParticleGalaxy::init() { return initWithTotalParticles(kGalaxy.capacity); }
bool GXParticleGalaxy::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kGalaxy);
    return true;
}

base::Ref<GXParticleFlower> GXParticleFlower::node() { return made<GXParticleFlower>(); }
bool GXParticleFlower::init() { return initWithTotalParticles(kFlower.capacity); }
bool GXParticleFlower::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kFlower);
    return true;
}

base::Ref<GXParticleMeteor> GXParticleMeteor::node() { return made<GXParticleMeteor>(); }
bool GXParticleMeteor::init() { return initWithTotalParticles(kMeteor.capacity); }
bool GXParticleMeteor::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kMeteor);
    return true;
}

base::Ref<GXParticleSpiral> GXParticleSpiral::node() { return made<GXParticleSpiral>(); }
bool GXParticleSpiral::init() { return initWithTotalParticles(kSpiral.capacity); }
bool GXParticleSpiral::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kSpiral);
    return true;
}

base::Ref<GXParticleExplosion> GXParticleExplosion::node() { return made<GXParticleExplosion>(); }
bool GXParticleExplosion::init() { return initWithTotalParticles(kExplosion.capacity); }
bool GXParticleExplosion::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kExplosion);
    return true;
}

base::Ref<GXParticleSmoke> GXParticleSmoke::node() { return made<GXParticleSmoke>(); }
bool GXParticleSmoke::init() { return initWithTotalParticles(kSmoke.capacity); }
bool GXParticleSmoke::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kSmoke);
    return true;
}

base::Ref<GXParticleSnow> GXParticleSnow::node() { return made<GXParticleSnow>(); }
bool GXParticleSnow::init() { return initWithTotalParticles(kSnow.capacity); }
bool GXParticleSnow::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kSnow);
    return true;
}

base::Ref<GXParticleRain> GXParticleRain::node() { return made<GXParticleRain>(); }
bool GXParticleRain::init() { return initWithTotalParticles(kRain.capacity); }
bool GXParticleRain::initWithTotalParticles(uint32_t count) {
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, kRain);
    return true;
}
