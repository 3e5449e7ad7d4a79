/*
 * Configures a quad emitter from a table of constant presets. A GXParticleExample carries its kind
 * from construction; init() looks up that kind's row for the capacity and goes on to
 * initWithTotalParticles(), which lets the quad emitter build its pool first and then has apply()
 * write the row through the emitter's setters. The order matters, because apply() reads the
 * capacity back to derive the emission rate and the base initialisation sets defaults that the row
 * then replaces. The window size and the texture are looked up at that moment, so a later window
 * change does not move an emitter.
 */
#include "engine-extras/particles/GXParticleExamples.h"

#include <array>
#include <cstddef>

#include "engine/director/GXDirector.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// A point placed by the window size W × H: (x × W + dx, y × H + dy).
struct Placement {
    // Rows fill these by position in the order x, dx, y, dy, so each fraction is followed by its
    // own offset in points.
    float x = 0, dx = 0, y = 0, dy = 0;
    // In a 480 × 320 window Fire's {0.5, 0, 0, 60} gives (240, 60), and its variance {0, 40, 0,
    // 20} gives (40, 20) whatever the window.
    [[nodiscard]] CGPoint in(CGSize win) const { return CGPoint{x * win.width + dx, y * win.height + dy}; }
};

// How the emission rate is derived. Life divides the capacity by the mean life, so births replace
// deaths with the pool about full: Galaxy emits 200 / 4 = 50 a second. Duration spends the
// capacity within the emitting time: Explosion emits 700 / 0.1 = 7000 a second. Fixed ignores the
// capacity: Snow's 10 a second over 45 seconds keep about 450 of its 700 particles alive.
enum class Rate { Life, Duration, Fixed };

// One emitter's parameters; what a preset leaves out keeps the common value given here.
struct Preset {
    uint32_t capacity = 0;
    // Equals kGXParticleDurationInfinity, so a row without a duration emits until it is stopped.
    float duration = -1;
    CGPoint gravity{0, 0};
    float speed = 0, speedVar = 0;
    float radialAccel = 0, radialAccelVar = 0;
    float tangentialAccel = 0, tangentialAccelVar = 0;
    // Degrees counterclockwise from the x axis: 90 sends particles straight up, and -90, as in
    // Snow and Rain, straight down.
    float angle = 90, angleVar = 0;
    Placement position{0.5f, 0, 0.5f, 0}, posVar{};
    float life = 0, lifeVar = 0;
    float startSize = 0, startSizeVar = 0;
    Rate rate = Rate::Life;
    float fixedRate = 0;  // particles per second, for Rate::Fixed
    // The default end colour is opaque black. Under additive blending black adds nothing, so those
    // particles fade out without their alpha changing.
    gxColor4F startColor{}, startColorVar{0, 0, 0, 0}, endColor{0, 0, 0, 1}, endColorVar{0, 0, 0, 0};
    bool additive = false;
};

void apply(GXParticleSystem* s, const Preset& p) {
    // Set before the texture as well as after it: setTexture() runs updateBlendFunc(), which turns
    // on opacity-modifies-RGB for a premultiplied texture if it still finds the default blend
    // pair. Being additive by then keeps the flag off.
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
    // Without a director the fractions count for nothing and only the offsets remain: Fire would
    // sit at (0, 60).
    const CGSize win = director ? director->winSize() : CGSize{0, 0};
    s->setPosition(p.position.in(win));
    s->setPosVar(p.posVar.in(win));
    s->setLife(p.life);
    s->setLifeVar(p.lifeVar);
    s->setStartSize(p.startSize);
    s->setStartSizeVar(p.startSizeVar);
    // The sentinel keeps a particle at its start size for its whole life, so Preset has no end
    // size.
    s->setEndSize(kGXParticleStartSizeEqualToEndSize);
    // The count the emitter was really given, not the row's capacity: a Galaxy made with 100
    // particles emits 100 / 4 = 25 a second.
    const float total = float(s->totalParticles());
    s->setEmissionRate(p.rate == Rate::Fixed ? p.fixedRate : total / (p.rate == Rate::Life ? p.life : p.duration));
    s->setStartColor(p.startColor);
    s->setStartColorVar(p.startColorVar);
    s->setEndColor(p.endColor);
    s->setEndColorVar(p.endColorVar);
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage("fire.png");
    s->setTexture(texture.get());
    // For a preset that is not additive this picks the alpha blend pair by whether the texture is
    // premultiplied, so it has to follow setTexture().
    s->setBlendAdditive(p.additive);
}

// The rows follow GXParticleExampleKind's order.
constexpr std::array<Preset, 11> kPresets{{
    {   // Fireworks
        .capacity = 1500,
        .gravity = {0, -90},
        .speed = 180, .speedVar = 50,
        .angleVar = 20,
        .life = 3.5f, .lifeVar = 1,
        .startSize = 8, .startSizeVar = 2,
        .startColor = {0.5f, 0.5f, 0.5f, 1}, .startColorVar = {0.5f, 0.5f, 0.5f, 0.1f},
        .endColor = {0.1f, 0.1f, 0.1f, 0.2f}, .endColorVar = {0.1f, 0.1f, 0.1f, 0.2f},
    },
    {   // Fire
        .capacity = 250,
        .speed = 60, .speedVar = 20,
        .angleVar = 10,
        .position = {0.5f, 0, 0, 60}, .posVar = {0, 40, 0, 20},
        .life = 3, .lifeVar = 0.25f,
        .startSize = 54, .startSizeVar = 10,
        .startColor = {0.76f, 0.25f, 0.12f, 1},
        .additive = true,
    },
    {   // Sun
        .capacity = 350,
        .speed = 20, .speedVar = 5,
        .angleVar = 360,
        .life = 1, .lifeVar = 0.5f,
        .startSize = 30, .startSizeVar = 10,
        .startColor = {0.76f, 0.25f, 0.12f, 1},
        .additive = true,
    },
    {   // Galaxy
        .capacity = 200,
        .speed = 60, .speedVar = 10,
        .radialAccel = -80,
        .tangentialAccel = 80,
        .angleVar = 360,
        .life = 4, .lifeVar = 1,
        .startSize = 37, .startSizeVar = 10,
        .startColor = {0.12f, 0.25f, 0.76f, 1},
        .additive = true,
    },
    {   // Flower
        .capacity = 250,
        .speed = 80, .speedVar = 10,
        .radialAccel = -60,
        .tangentialAccel = 15,
        .angleVar = 360,
        .life = 4, .lifeVar = 1,
        .startSize = 30, .startSizeVar = 10,
        .startColor = {0.5f, 0.5f, 0.5f, 1}, .startColorVar = {0.5f, 0.5f, 0.5f, 0.5f},
        .additive = true,
    },
    {   // Meteor
        .capacity = 150,
        .gravity = {-200, 200},
        .speed = 15, .speedVar = 5,
        .angleVar = 360,
        .life = 2, .lifeVar = 1,
        .startSize = 60, .startSizeVar = 10,
        .startColor = {0.2f, 0.4f, 0.7f, 1}, .startColorVar = {0, 0, 0.2f, 0.1f},
        .additive = true,
    },
    {   // Spiral
        .capacity = 500,
        .speed = 150,
        .radialAccel = -380,
        .tangentialAccel = 45,
        .life = 12,
        .startSize = 20,
        .startColor = {0.5f, 0.5f, 0.5f, 1}, .startColorVar = {0.5f, 0.5f, 0.5f, 0},
        .endColor = {0.5f, 0.5f, 0.5f, 1}, .endColorVar = {0.5f, 0.5f, 0.5f, 0},
    },
    {   // Explosion: all its particles within its tenth of a second
        .capacity = 700,
        .duration = 0.1f,
        .speed = 70, .speedVar = 40,
        .angleVar = 360,
        .life = 5, .lifeVar = 2,
        .startSize = 15, .startSizeVar = 10,
        .rate = Rate::Duration,
        .startColor = {0.7f, 0.1f, 0.2f, 1}, .startColorVar = {0.5f, 0.5f, 0.5f, 0},
        .endColor = {0.5f, 0.5f, 0.5f, 0}, .endColorVar = {0.5f, 0.5f, 0.5f, 0},
    },
    {   // Smoke
        .capacity = 200,
        .speed = 25, .speedVar = 10,
        .angleVar = 5,
        .position = {0.5f, 0, 0, 0}, .posVar = {0, 20, 0, 0},
        .life = 4, .lifeVar = 1,
        .startSize = 60, .startSizeVar = 10,
        .startColor = {0.8f, 0.8f, 0.8f, 1}, .startColorVar = {0.02f, 0.02f, 0.02f, 0},
    },
    {   // Snow
        .capacity = 700,
        .gravity = {0, -1},
        .speed = 5, .speedVar = 1,
        .radialAccelVar = 1,
        .tangentialAccelVar = 1,
        .angle = -90, .angleVar = 5,
        .position = {0.5f, 0, 1, 10}, .posVar = {0.5f, 0, 0, 0},
        .life = 45, .lifeVar = 15,
        .startSize = 10, .startSizeVar = 5,
        .rate = Rate::Fixed, .fixedRate = 10,
        .startColor = {1, 1, 1, 1},
        .endColor = {1, 1, 1, 0},
    },
    {   // Rain
        .capacity = 1000,
        .gravity = {10, -10},
        .speed = 130, .speedVar = 30,
        .radialAccelVar = 1,
        .tangentialAccelVar = 1,
        .angle = -90, .angleVar = 5,
        .position = {0.5f, 0, 1, 0}, .posVar = {0.5f, 0, 0, 0},
        .life = 4.5f,
        .startSize = 4, .startSizeVar = 2,
        .rate = Rate::Fixed, .fixedRate = 20,
        .startColor = {0.7f, 0.8f, 1, 1},
        .endColor = {0.7f, 0.8f, 1, 0.5f},
    },
}};

// at() checks the index, so a kind added to the enum without a row throws std::out_of_range
// instead of reading past the table.
const Preset& presetOf(GXParticleExampleKind kind) { return kPresets.at(static_cast<size_t>(kind)); }

}  // namespace

bool GXParticleExample::init() { return initWithTotalParticles(presetOf(_kind).capacity); }

bool GXParticleExample::initWithTotalParticles(uint32_t count) {
    // Has to succeed before apply(), which takes the capacity from the emitter; on failure no
    // parameter is written.
    if (!GXParticleSystemQuad::initWithTotalParticles(count)) return false;
    apply(this, presetOf(_kind));
    return true;
}
