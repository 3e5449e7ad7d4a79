/*
 * Steps particle systems by hand with update() and checks how many particles live, where they are
 * drawn and when emission stops. Motion and emission tests use a recording subclass that keeps the
 * computed positions; loading tests start from one valid dictionary, change a few keys and compare
 * the resulting properties or the error text. Emission time left over from one update carries into
 * the next, so changing one time step shifts the births checked after it. The fixture reseeds
 * random() and empties the shared texture cache, which keeps one test's state out of the next.
 */
#include "engine-extras/particles/GXParticleSystem.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/PropertyListSerialization.h"
#include "engine-extras/particles/GXParticleExamples.h"
#include "engine-extras/particles/GXParticleSystemQuad.h"
#include "engine-extras/particles/testing/ParticleTesting.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

using particletest::Bytes;

// Records what the renderer would be handed.
class RecordingSystem : public GXParticleSystem {
public:
    // Adds one entry for each live particle on each update and never calls the base version. The
    // lists keep growing, so with a single particle positions[1] belongs to the second update;
    // tests with more particles clear the list first.
    void updateQuadWithParticle(sGXParticle* p, CGPoint at) override {
        positions.push_back(at);
        sizes.push_back(p->size);
    }
    std::vector<CGPoint> positions;
    std::vector<float> sizes;
};

// EXPECT rather than ASSERT, because a fatal gtest assertion can only be used in a function
// returning void.
base::Ref<RecordingSystem> recording(uint32_t count) {
    auto s = base::make<RecordingSystem>();
    EXPECT_TRUE(s->initWithTotalParticles(count));
    return s;
}

// A gravity-mode particle file with a 4 × 4 embedded texture.
base::Value particleFile() {
    // Each call builds a fresh dictionary, so a test may set or remove keys without touching
    // another's. 40 particles over a life of 2 s give the emission rate of 20 checked later.
    return base::Value::dictionary({
        {"maxParticles", 40},
        {"particleLifespan", 2.0},
        {"duration", -1.0},
        {"angle", 90.0},
        {"speed", "25"},  // numbers may be written as text
        {"gravityx", 3.0},
        {"gravityy", -9.5},
        {"sourcePositionx", 100.0},
        {"sourcePositiony", 50.0},
        {"sourcePositionVariancex", 7.0},
        {"startParticleSize", 8.0},
        {"finishParticleSize", -1.0},
        {"blendFuncSource", 770},
        {"blendFuncDestination", 1},
        {"startColorRed", 1.0},
        {"startColorAlpha", 1.0},
        {"textureFileName", "ember.png"},
        {"textureImageData", particletest::embedded(particletest::dotPNG())},
    });
}

class GXParticleSystemTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        // Seeding before every test makes draws from random() repeat, whichever tests ran earlier.
        srandom(7);
    }
    void TearDown() override {
        // The cache outlives a test, so a texture left under "fx/ember.png" could satisfy a later
        // lookup. It is emptied before the base class tears down the view, since releasing
        // textures needs the GL context.
        GXTextureCache::sharedTextureCache()->removeAllTextures();
        GLViewFixture::TearDown();
    }
};

}  // namespace

TEST_F(GXParticleSystemTest, EmitsAtItsRateUpToTheFreeRoomAndStopsAfterItsDuration) {
    // Dyadic times and rates keep the arithmetic exact.
    auto s = recording(6);
    s->setLife(100);
    s->setEmissionRate(8);
    s->setDuration(1);
    // At 8 per second a birth costs 0.125 s, and more than that must be saved up: 0.375 pays for
    // two and leaves exactly 0.125, which is not yet enough for a third.
    s->update(0.375f);
    EXPECT_EQ(s->particleCount(), 2u);
    // The saved 0.125 plus 0.625 makes 0.75 s, enough for five births, but only four places are
    // free. Elapsed time is now exactly 1.
    s->update(0.625f);
    EXPECT_TRUE(s->isActive()) << "elapsed equal to the duration does not stop it";
    EXPECT_EQ(s->particleCount(), 6u) << "a long frame emits several, up to the room left";
    // Takes the running time to 1.125, past the duration. Stopping sets elapsed() back to the
    // duration, hence the 1 below.
    s->update(0.125f);
    EXPECT_FALSE(s->isActive());
    EXPECT_FLOAT_EQ(s->elapsed(), 1);

    // A full pool owes nothing: when room frees up, emission resumes at the rate, not in a burst.
    auto full = recording(1);
    full->setLife(1);
    full->setEmissionRate(8);
    full->setDuration(kGXParticleDurationInfinity);
    full->update(0.1875f);  // born, 1/16 s of emission owed
    full->update(0.5f);
    full->update(0.5f);  // dies
    EXPECT_EQ(full->particleCount(), 0u);
    // The 0.0625 s saved before the pool filled is still there: with 0.03125 it makes 0.09375,
    // short of 0.125. The next step brings it to 0.15625 and one particle is born. Had the two
    // half-second steps counted while the pool was full, a birth would already happen here.
    full->update(0.03125f);
    EXPECT_EQ(full->particleCount(), 0u);
    full->update(0.0625f);
    EXPECT_EQ(full->particleCount(), 1u);

    // No rate: nothing is emitted and the duration never runs out.
    auto idle = recording(5);
    idle->setDuration(0.5f);
    idle->update(1);
    EXPECT_EQ(idle->particleCount(), 0u);
    EXPECT_TRUE(idle->isActive());

    s->resetSystem();
    EXPECT_TRUE(s->isActive());
    // A zero step adds no emission time, so no birth can hide whether the old particles were
    // killed.
    s->update(0);
    EXPECT_EQ(s->particleCount(), 0u) << "a reset kills every live particle on the next update";
}

TEST_F(GXParticleSystemTest, ACapacityChangeKeepsEveryParticleInsideThePool) {
    auto s = recording(2);
    s->setLife(100);
    s->setEmissionRate(64);
    s->setDuration(kGXParticleDurationInfinity);
    // Half a second at 64 per second is worth 32 births, so the capacity alone sets the count here
    // and after the growth to 6.
    s->update(0.5f);
    ASSERT_EQ(s->particleCount(), 2u);

    // A larger capacity grows the pool; the live particles stay.
    s->setTotalParticles(6);
    EXPECT_EQ(s->allocatedParticles(), 6u);
    s->update(0.5f);
    EXPECT_EQ(s->particleCount(), 6u);

    // Below the live count: full until enough of them die.
    s->setTotalParticles(3);
    // Six particles live against a capacity of 3, so fullness has to be tested as "at least", not
    // "equal"; otherwise addParticle() would go on adding.
    EXPECT_TRUE(s->isFull());
    EXPECT_FALSE(s->addParticle());
    EXPECT_EQ(s->particleCount(), 6u);
    // The life of 100 s far exceeds the 1.5 s stepped in total, so none may vanish: lowering the
    // capacity must not cut off live particles.
    s->update(0.5f);
    EXPECT_EQ(s->particleCount(), 6u);

    s->setTotalParticles(kGXParticleMaxCount + 1);
    EXPECT_EQ(s->totalParticles(), 3u) << "more than one draw call addresses is refused";
}

TEST_F(GXParticleSystemTest, GravityModeMovesAndAcceleratesAwayFromTheOrigin) {
    auto s = recording(1);
    s->setPositionType(kGXPositionTypeGrouped);
    s->setLife(10);
    s->setEmissionRate(100);
    s->setDuration(kGXParticleDurationInfinity);
    s->setGravity(CGPoint{0, -10});
    s->setRadialAccel(100);
    s->setTangentialAccel(50);
    s->setStartSize(4);
    s->setEndSize(kGXParticleStartSizeEqualToEndSize);
    // The particle is born and moved in the same update. Velocity changes before position: -10 ×
    // 0.1 gives -1, and -1 × 0.1 gives the -0.1 expected below.
    s->update(0.1f);
    ASSERT_EQ(s->positions.size(), 1u);
    // Born at the origin: only gravity acts in the first step.
    EXPECT_FLOAT_EQ(s->positions[0].x, 0);
    EXPECT_FLOAT_EQ(s->positions[0].y, -0.1f);
    // The particle now sits below the origin, so its outward direction is (0, -1). Acceleration is
    // (50, -10 - 100), which over 0.1 s turns the velocity (0, -1) into (5, -12) and moves the
    // particle by (0.5, -1.2).
    s->update(0.1f);
    // Radial (0, -1) pushes outwards, tangential (1, 0) sideways.
    EXPECT_NEAR(s->positions[1].x, 0.5f, 1e-5);
    EXPECT_NEAR(s->positions[1].y, -0.1f + (-1 - 11) * 0.1f, 1e-5);
    EXPECT_EQ(s->sizes, (std::vector<float>{4, 4})) << "end size -1 keeps the size";
}

TEST_F(GXParticleSystemTest, RadiusModeCirclesTheOrigin) {
    auto s = recording(2);
    s->setPositionType(kGXPositionTypeGrouped);
    s->setEmitterMode(kGXParticleModeRadius);
    s->setLife(10);
    s->setEmissionRate(1000);
    s->setDuration(kGXParticleDurationInfinity);
    s->setStartRadius(10);
    s->setEndRadius(kGXParticleStartRadiusEqualToEndRadius);
    s->setRotatePerSecond(90);
    s->update(0.01f);  // both born
    // Drops the two positions of the birth step, so the size check and the loop see only the
    // second update.
    s->positions.clear();
    // Together with the 0.01 s of the birth step this makes one full second, which at 90 degrees
    // per second is the quarter turn. A newborn therefore has to turn in its first update too.
    s->update(0.99f);
    ASSERT_EQ(s->positions.size(), 2u);
    // A quarter turn from angle 0 at radius 10: (-cos, -sin) × r.
    for (const CGPoint p : s->positions) {
        EXPECT_NEAR(p.x, 0, 1e-3);
        EXPECT_NEAR(p.y, -10, 1e-3);
    }
    // A shrinking radius reaches the end radius at the end of the life.
    auto in = recording(1);
    in->setPositionType(kGXPositionTypeGrouped);
    in->setEmitterMode(kGXParticleModeRadius);
    in->setLife(2);
    in->setEmissionRate(1000);
    in->setStartRadius(10);
    in->setEndRadius(4);
    in->update(0.002f);
    in->update(1);
    // From 10 to 4 over 2 s the radius loses 3 per second; after 1.002 s it is 6.994. hypot()
    // measures the distance from the origin, so the angle plays no part.
    EXPECT_NEAR(std::hypot(in->positions.back().x, in->positions.back().y), 10 - 3 * 1.002f, 1e-3);
}

TEST_F(GXParticleSystemTest, FreeParticlesStayWhereTheyWereBornWhenTheEmitterMoves) {
    for (const int32_t type : {kGXPositionTypeFree, kGXPositionTypeRelative, kGXPositionTypeGrouped}) {
        auto parent = GXNode::node();
        parent->setPosition(CGPoint{100, 0});
        auto s = recording(1);
        parent->addChild(s.get());
        s->setPositionType(type);
        s->setLife(10);
        s->setEmissionRate(1000);
        // Born while the emitter is at its own origin and the parent at (100, 0); later moves are
        // measured against these places.
        s->update(0.002f);
        s->setPosition(CGPoint{0, 20});
        parent->setPosition(CGPoint{100, 50});
        // A zero step records the position again without ageing or moving the particle, so any
        // difference comes from the nodes alone. The emitter rose by 20 and the parent by 50,
        // which gives -70 for free and -20 for relative.
        s->update(0);
        const CGPoint at = s->positions.back();
        EXPECT_FLOAT_EQ(at.x, 0) << type;
        // Free: both moves are undone; relative: the emitter's own; grouped: neither.
        EXPECT_FLOAT_EQ(at.y, type == kGXPositionTypeFree ? -70 : type == kGXPositionTypeRelative ? -20 : 0) << type;
    }
}

TEST_F(GXParticleSystemTest, RemovesItselfFromItsParentWhenTheLastParticleDies) {
    auto parent = GXNode::node();
    auto s = GXParticleSystem::particleWithTotalParticles(5);
    parent->addChild(s.get());
    s->setAutoRemoveOnFinish(true);
    s->setLife(0.5f);
    s->setEmissionRate(100);
    s->setDuration(0.02f);
    // A second reference keeps the system alive once the parent lets go of it; without it the
    // checks after the removal would read a destroyed object.
    base::Ref<GXParticleSystem> watch = s;
    s = nullptr;
    watch->update(0.03f);  // emits and stops
    EXPECT_FALSE(watch->isActive());
    EXPECT_GT(watch->particleCount(), 0u);
    // The particles are 0.33 s old after this step, within their life of 0.5 s. The next step
    // makes it 0.63 s, so the last one dies and the removal follows.
    watch->update(0.3f);
    EXPECT_EQ(watch->parent(), parent.get()) << "live particles keep it";
    watch->update(0.3f);
    EXPECT_EQ(watch->particleCount(), 0u);
    EXPECT_EQ(watch->parent(), nullptr);
    EXPECT_EQ(parent->childrenCount(), 0u);
}

// Finished means stopped with no particle left: one still emitting stays while its particles die
// out between births.
TEST_F(GXParticleSystemTest, RemovesItselfOnlyOnceItHasStoppedEmitting) {
    auto parent = GXNode::node();
    auto s = GXParticleSystem::particleWithTotalParticles(5);
    parent->addChild(s.get());
    s->setAutoRemoveOnFinish(true);
    s->setLife(0.2f);
    s->setEmissionRate(1);
    s->setDuration(kGXParticleDurationInfinity);
    // Just short of the one second that a birth costs; the next step reaches 1.009 s and leaves
    // 0.009 saved.
    s->update(0.999f);
    s->update(0.01f);  // one born
    ASSERT_EQ(s->particleCount(), 1u);
    // Outlasts the life of 0.2 s, while the saved emission time only reaches 0.309 s. The system
    // is empty but active, the state in which it must not remove itself.
    s->update(0.3f);  // dead before the next birth
    EXPECT_EQ(s->particleCount(), 0u);
    EXPECT_EQ(s->parent(), parent.get()) << "still emitting";
    s->stopSystem();
    // No particle is left to die in this update, so the removal must depend on the state (stopped
    // and empty), not on a death taking place.
    s->update(0);
    EXPECT_EQ(s->parent(), nullptr) << "stopped with none left";
}

TEST_F(GXParticleSystemTest, ReadsAParticleFileWithAnEmbeddedTexture) {
    base::testing::TemporaryDirectory dir;
    const std::string path = (dir / "ember.plist").string();
    const base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(particleFile(), base::PropertyListFormat::XML);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    std::string error;
    auto s = base::make<GXParticleSystem>();
    ASSERT_TRUE(s->initWithFile(path, &error)) << error;
    EXPECT_EQ(s->totalParticles(), 40u);
    // Derived, not read: 40 particles divided by a life span of 2 s.
    EXPECT_FLOAT_EQ(s->emissionRate(), 20);
    EXPECT_FLOAT_EQ(s->speed(), 25);
    EXPECT_EQ(s->gravity(), (CGPoint{3, -9.5f}));
    EXPECT_EQ(s->position(), (CGPoint{100, 50})) << "the source position places the node";
    // The node already carries (100, 50). Keeping it here as well would shift the particles twice.
    EXPECT_EQ(s->sourcePosition(), (CGPoint{0, 0}));
    EXPECT_EQ(s->posVar(), (CGPoint{7, 0}));
    EXPECT_TRUE(s->blendAdditive());
    ASSERT_TRUE(s->texture());
    EXPECT_EQ(s->texture()->pixelsWide(), 4u);
    // The embedded image is kept under the texture's name beside the file.
    EXPECT_TRUE(GXTextureCache::sharedTextureCache()->textureForKey((dir / "ember.png").string()));
    // Without a name, each file shows the image it embeds, not one kept from another file beside it.
    base::Value unnamed = particleFile();
    unnamed.remove("textureFileName");
    auto first = base::make<GXParticleSystem>(), second = base::make<GXParticleSystem>();
    ASSERT_TRUE(first->initWithDictionary(unnamed, "fx", &error)) << error;
    // Same directory and still no name, but an 8-pixel image: a cache key built from the directory
    // alone would hand the second system the first one's 4-pixel texture.
    unnamed.set("textureImageData", particletest::embedded(particletest::dotPNG(8)));
    ASSERT_TRUE(second->initWithDictionary(unnamed, "fx", &error)) << error;
    EXPECT_EQ(first->texture()->pixelsWide(), 4u);
    EXPECT_EQ(second->texture()->pixelsWide(), 8u);
    // The error has to name the file, so that a failed load can be traced to its path.
    EXPECT_FALSE(base::make<GXParticleSystem>()->initWithFile((dir / "missing.plist").string(), &error));
    EXPECT_NE(error.find("missing.plist"), std::string::npos) << error;
}

TEST_F(GXParticleSystemTest, ReadsOnlyTheKeysOfItsMode) {
    base::Value radius = particleFile();
    radius.set("emitterType", 1);
    radius.set("maxRadius", 30.0);
    radius.set("minRadius", 5.0);
    radius.set("rotatePerSecond", 45.0);
    // A missing life span counts as 0, so the rate becomes 40 / 0, which is infinity in floating
    // point. Code that uses the rate must cope with that.
    radius.remove("particleLifespan");
    auto s = base::make<GXParticleSystem>();
    ASSERT_TRUE(s->initWithDictionary(radius, "fx"));
    EXPECT_EQ(s->emitterMode(), kGXParticleModeRadius);
    // The file's larger radius is the start and the smaller one the end, so particles move
    // inwards.
    EXPECT_FLOAT_EQ(s->startRadius(), 30);
    EXPECT_FLOAT_EQ(s->endRadius(), 5);
    EXPECT_FLOAT_EQ(s->rotatePerSecond(), 45);
    // The dictionary still holds a gravity of (3, -9.5) and a speed of 25; in radius mode both are
    // ignored and stay 0.
    EXPECT_EQ(s->gravity(), (CGPoint{0, 0}));
    EXPECT_FLOAT_EQ(s->speed(), 0);
    EXPECT_EQ(s->emissionRate(), std::numeric_limits<float>::infinity()) << "no life span";
    // A name that already carries the directory is not prefixed twice.
    GXTextureCache* cache = GXTextureCache::sharedTextureCache();
    EXPECT_TRUE(cache->textureForKey("fx/ember.png"));
    // The first load left an entry under the same key. Unless it is removed, the check below would
    // pass whatever key the second load used.
    cache->removeAllTextures();
    radius.set("textureFileName", "fx/ember.png");
    ASSERT_TRUE(base::make<GXParticleSystem>()->initWithDictionary(radius, "fx"));
    EXPECT_TRUE(cache->textureForKey("fx/ember.png"));
    EXPECT_FALSE(cache->textureForKey("fx/fx/ember.png"));
}

TEST_F(GXParticleSystemTest, RefusesBadParticleFilesWithAReason) {
    Bytes hugePNG = particletest::dotPNG();
    // The header claims a million pixels a side (width at byte 16; its check sum follows the chunk).
    hugePNG[16] = 0, hugePNG[17] = 0x0f, hugePNG[18] = 0x42, hugePNG[19] = 0x40;
    // A PNG chunk's check sum covers its type and data: 4 + 13 bytes from offset 12, ending at 29,
    // where the sum is stored with its highest byte first. Without a matching sum the image could
    // be refused as corrupt instead of for its size.
    const uLong crc = crc32(0, hugePNG.data() + 12, 17);
    for (int i = 0; i < 4; ++i) hugePNG[29 + i] = uint8_t(crc >> (24 - 8 * i));

    struct Case {
        const char* name;
        base::Value file;
        const char* reason;
    };
    // Builds a valid file with a single key changed, so a refusal can only come from that key. A
    // null value removes the key.
    auto with = [](const char* key, base::Value value) {
        base::Value file = particleFile();
        if (value.isNull()) {
            file.remove(key);
        } else {
            file.set(key, std::move(value));
        }
        return file;
    };
    // 4000000000 still fits in 32 unsigned bits, so it needs a limit check, not just an overflow
    // check; the text count exceeds even 64 bits. The cut-short case passes its length because the
    // data ends in a zero byte, which would otherwise end the string. The 16 MiB of zeros compress
    // to very little, so the limit has to apply to the inflated size.
    const std::vector<Case> cases = {
        {"not a dictionary", base::Value::array({1, 2}), "not a property-list dictionary"},
        {"negative count", with("maxParticles", -1), "\"maxParticles\""},
        {"hostile count", with("maxParticles", 4000000000LL), "\"maxParticles\""},
        {"hostile count as text", with("maxParticles", "99999999999999999999"), "\"maxParticles\""},
        {"no image at all", with("textureImageData", nullptr), "cannot be loaded"},
        {"not Base64", with("textureImageData", "***"), "not Base64"},
        {"not compressed", with("textureImageData", base::base64Encode(std::string_view("plain bytes"))),
         "does not inflate"},
        {"cut short", with("textureImageData", base::base64Encode(std::string_view("\x1f\x8b\x08\x00", 4))),
         "does not inflate"},
        {"inflates too far", with("textureImageData", particletest::embedded(Bytes(16u << 20, 0))), "does not inflate"},
        {"not an image", with("textureImageData", particletest::embedded(Bytes(300, 7))), "holds no image"},
        {"an image too large", with("textureImageData", particletest::embedded(hugePNG)), "holds no image"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto s = base::make<GXParticleSystem>();
        EXPECT_FALSE(s->initWithDictionary(c.file, "", &error)) << c.name;
        // Checking the reason as well as the failure shows that each case was refused by the
        // intended check and not by an earlier one.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(s->texture()) << c.name;
    }
    // zlib instead of gzip is fine too.
    std::string error;
    // The helper writes gzip by default; window bits of 15 select the zlib wrapper around the same
    // image.
    auto zlib = base::make<GXParticleSystem>();
    EXPECT_TRUE(zlib->initWithDictionary(with("textureImageData", particletest::embedded(particletest::dotPNG(), 15)),
                                         "", &error))
        << error;
}

TEST_F(GXParticleSystemTest, ARefusedFileLeavesNoEmitterWithTheScheduler) {
    base::Value badImage = particleFile();
    badImage.set("textureImageData", "***");
    base::Value badCount = particleFile();
    badCount.set("maxParticles", -1);
    // One file fails on its count and the other on its image, and each is tried on the base class
    // and on the quad subclass, whose own initialisation could register with the scheduler too.
    for (const base::Value* file : {&badImage, &badCount}) {
        auto plain = base::make<GXParticleSystem>();
        auto quad = base::make<GXParticleSystemQuad>();
        EXPECT_FALSE(plain->initWithDictionary(*file, "", nullptr));
        EXPECT_FALSE(quad->initWithDictionary(*file, "", nullptr));
        // One reference is the local variable's own. A second would mean the scheduler still
        // updates, and keeps alive, a system that failed to load.
        EXPECT_EQ(plain->retainCount(), 1u) << "held by the scheduler";
        EXPECT_EQ(quad->retainCount(), 1u) << "held by the scheduler";
    }
    // An accepted one runs: the scheduler holds it until it is cleaned up.
    auto accepted = base::make<GXParticleSystemQuad>();
    ASSERT_TRUE(accepted->initWithDictionary(particleFile(), "", nullptr));
    EXPECT_EQ(accepted->retainCount(), 2u);
    // Releasing the local reference alone would not free the system, because the scheduler's
    // reference would remain.
    accepted->cleanup();
    EXPECT_EQ(accepted->retainCount(), 1u);
}

TEST_F(GXParticleSystemTest, PresetsTakeTheirPlacesAndRates) {
    const CGSize win = GXDirector::sharedDirector()->winSize();
    struct Case {
        const char* name;
        base::Ref<GXParticleSystemQuad> system;
        uint32_t capacity;
        float rate;
        CGPoint position, posVar;
        bool additive;
    };
    const float w = win.width, h = win.height;
    // Places are computed from the window size, so the table holds for any view. Many rates are
    // capacity over life, as in 1500 / 3.5 for the fireworks; snow and rain have far lower rates
    // than their capacities suggest.
    const std::vector<Case> cases = {
        {"fireworks", GXParticleFireworks::node(), 1500, 1500 / 3.5f, {w / 2, h / 2}, {0, 0}, false},
        {"fire", GXParticleFire::node(), 250, 250 / 3.0f, {w / 2, 60}, {40, 20}, true},
        {"sun", GXParticleSun::node(), 350, 350, {w / 2, h / 2}, {0, 0}, true},
        {"galaxy", GXParticleGalaxy::node(), 200, 50, {w / 2, h / 2}, {0, 0}, true},
        {"flower", GXParticleFlower::node(), 250, 62.5f, {w / 2, h / 2}, {0, 0}, true},
        {"meteor", GXParticleMeteor::node(), 150, 75, {w / 2, h / 2}, {0, 0}, true},
        {"spiral", GXParticleSpiral::node(), 500, 500 / 12.0f, {w / 2, h / 2}, {0, 0}, false},
        {"explosion", GXParticleExplosion::node(), 700, 7000, {w / 2, h / 2}, {0, 0}, false},
        {"smoke", GXParticleSmoke::node(), 200, 50, {w / 2, 0}, {20, 0}, false},
        {"snow", GXParticleSnow::node(), 700, 10, {w / 2, h + 10}, {w / 2, 0}, false},
        {"rain", GXParticleRain::node(), 1000, 20, {w / 2, h}, {w / 2, 0}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.system) << c.name;
        EXPECT_EQ(c.system->totalParticles(), c.capacity) << c.name;
        EXPECT_FLOAT_EQ(c.system->emissionRate(), c.rate) << c.name;
        EXPECT_EQ(c.system->position(), c.position) << c.name;
        EXPECT_EQ(c.system->posVar(), c.posVar) << c.name;
        EXPECT_EQ(c.system->blendAdditive(), c.additive) << c.name;
        EXPECT_EQ(c.system->emitterMode(), kGXParticleModeGravity) << c.name;
        EXPECT_EQ(c.system->endSize(), kGXParticleStartSizeEqualToEndSize) << c.name;
        EXPECT_FALSE(c.system->texture()) << c.name << ": no fire.png among the test's resources";
    }
    // A count of one's own keeps the fixed rates.
    auto rain = base::make<GXParticleRain>();
    ASSERT_TRUE(rain->initWithTotalParticles(50));
    EXPECT_FLOAT_EQ(rain->emissionRate(), 20);
    EXPECT_EQ(rain->gravity(), (CGPoint{10, -10}));
    EXPECT_EQ(rain->startColor(), (gxColor4F{0.7f, 0.8f, 1, 1}));

    // The explosion emits all its particles within a tenth of a second, then stops.
    auto explosion = GXParticleExplosion::node();
    // Exactly 0.1 s may leave the last birth unpaid, since a birth needs more than its interval,
    // and would not yet end the emission. The extra 0.01 s settles both, and the capacity holds
    // the count at 700.
    explosion->update(0.1f);
    explosion->update(0.01f);
    EXPECT_EQ(explosion->particleCount(), 700u);
    EXPECT_FALSE(explosion->isActive());
}
