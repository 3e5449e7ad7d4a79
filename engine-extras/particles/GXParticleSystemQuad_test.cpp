/*
 * Checks the quad emitter through what it leaves behind: vertices, colours and texture coordinates
 * in an atlas, the number of draw calls, and rendered pixels. The fixture builds emitters with
 * known settings, and the tests step them by hand with fixed times, so particle counts can be
 * worked out in advance. Alone, an emitter is inspected through its own atlas; in a batch, through
 * the shared atlas, at its atlas index plus the particle's. Batch tests follow a range as emitters
 * join, are reordered, hide, leave or outlive the batch. The last test goes through the director's
 * scheduler, because removal during an update is what it is about.
 */
#include "engine-extras/particles/GXParticleSystemQuad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine-extras/particles/GXParticleBatchNode.h"
#include "engine-extras/particles/GXParticleExamples.h"
#include "engine-extras/particles/testing/ParticleTesting.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

namespace {

// Four corners at exactly x = y = 0 give a quad without area, which draws nothing. Colours and
// texture coordinates are ignored, since a disabled quad keeps its mapping. A live particle of
// size 6 has corners 6 apart, so it cannot pass for one of these.
bool degenerate(const gxV3F_C4B_T2F_Quad& q) {
    for (const gxV3F_C4B_T2F* v : {&q.tl, &q.bl, &q.tr, &q.br}) {
        if (v->vertices.x != 0 || v->vertices.y != 0) return false;
    }
    return true;
}

class GXParticleSystemQuadTest : public gxtest::GLViewFixture {
protected:
    // The size is set before the base SetUp runs, so the base already sees it. The fixed seed
    // makes random() give the same sequence in each test.
    void SetUp() override {
        width = 128;
        height = 128;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        texture = particletest::dotTexture();
        srandom(11);
    }
    // A steady emitter at (40, 60) whose particles live `life` seconds and barely move.
    base::Ref<GXParticleSystemQuad> emitter(uint32_t count, float life = 10, float lifeVar = 0) {
        auto s = GXParticleSystemQuad::particleWithTotalParticles(count);
        EXPECT_TRUE(s);
        s->setTexture(texture.get());
        s->setDuration(kGXParticleDurationInfinity);
        s->setLife(life);
        s->setLifeVar(lifeVar);
        // 1000 particles a second means 50 are due in an update of 0.05 s, so the small pools used
        // here are full after one such step.
        s->setEmissionRate(1000);
        s->setStartSize(6);
        // Keeps the size at 6 for the whole life, so a corner is always 3 away from the particle's
        // centre.
        s->setEndSize(kGXParticleStartSizeEqualToEndSize);
        s->setSpeed(5);
        s->setAngleVar(180);
        s->setStartColor(gxColor4F{1, 0.5f, 0, 1});
        s->setEndColor(gxColor4F{1, 0.5f, 0, 1});
        s->setPosition(CGPoint{40, 60});
        return s;
    }
    base::Ref<GXTexture2D> texture;
};

}  // namespace

TEST_F(GXParticleSystemQuadTest, WritesEachParticleAsAQuad) {
    auto s = emitter(4);
    s->setPositionType(kGXPositionTypeGrouped);
    s->setSpeed(0);
    s->setStartSpin(90);
    s->setEndSpin(90);
    s->setStartColor(gxColor4F{1, 0.5f, 0, 0.5f});
    s->setEndColor(gxColor4F{1, 0.5f, 0, 0.5f});
    // One particle is due each 0.001 s, so 0.0015 s yields exactly one and leaves half an interval
    // over.
    s->update(0.0015f);  // one particle at the emitter's origin
    ASSERT_EQ(s->particleCount(), 1u);
    const gxV3F_C4B_T2F_Quad& q = s->ownAtlas()->quadsForReading()[0];
    // Turned a quarter clockwise: the bottom-left corner goes to the top left.
    EXPECT_NEAR(q.bl.vertices.x, -3, 1e-4);
    // The corner starts at (-3, -3), half of size 6. Turned by -90 degrees, with cosine 0 and sine
    // -1, it gets x = -(-3 * -1) = -3 and y = -3 * -1 = 3. The comparison is approximate because
    // the float cosine is not exactly 0.
    EXPECT_NEAR(q.bl.vertices.y, 3, 1e-4);
    EXPECT_NEAR(q.tr.vertices.x, 3, 1e-4);
    EXPECT_NEAR(q.tr.vertices.y, -3, 1e-4);
    // The dot texture has premultiplied alpha, so the colour is written premultiplied.
    EXPECT_TRUE(s->doesOpacityModifyRGB());
    // Red is 1 * 0.5 * 255 = 127.5 and green 0.5 * 0.5 * 255 = 63.75; both lose their fraction,
    // giving 127 and 63. Alpha itself is not multiplied again.
    EXPECT_EQ(q.tl.colors, (gxColor4B{127, 63, 0, 127}));
    EXPECT_EQ(q.tl.texCoords, (gxTex2F{0, 0}));
    EXPECT_EQ(q.br.texCoords, (gxTex2F{1, 1}));

    // Growing the pool restarts it with every quad mapped; shrinking only restarts.
    s->setTotalParticles(9);
    EXPECT_EQ(s->ownAtlas()->capacity(), 9u);
    // Quad 8 is the last of the five that the larger atlas added, so it shows that the mapping was
    // redone over the new size and not only over the first four.
    EXPECT_EQ(s->ownAtlas()->quadsForReading()[8].br.texCoords, (gxTex2F{1, 1}));
    s->update(0);
    EXPECT_EQ(s->particleCount(), 0u);
    // 3 fits the 9 already allocated, so only the count changes and the atlas stays as it is.
    s->setTotalParticles(3);
    EXPECT_EQ(s->ownAtlas()->capacity(), 9u);
    EXPECT_EQ(s->totalParticles(), 3u);
    // The limit is tested before an atlas is made or the pool is touched, so a refusal leaves the
    // count of 3 in place.
    s->setTotalParticles(kGXParticleMaxCount + 1);
    EXPECT_EQ(s->totalParticles(), 3u) << "more than one draw call addresses is refused";
}

TEST_F(GXParticleSystemQuadTest, DrawsItsLiveParticlesInOneCall) {
    auto scene = GXScene::node();
    auto s = emitter(20);
    scene->addChild(s.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    // Counting starts after a full frame, so draw calls made by drawScene are left out.
    gxResetDrawCount();
    scene->visit();
    EXPECT_EQ(gxDrawCount(), 0u) << "no live particles, nothing drawn";
    s->update(0.05f);
    // 50 particles were due but the pool holds 20. They still take one call, since the atlas draws
    // its live quads together.
    ASSERT_EQ(s->particleCount(), 20u);
    scene->visit();
    EXPECT_EQ(gxDrawCount(), 1u);
}

TEST_F(GXParticleSystemQuadTest, BatchDrawsAllItsEmittersInOneCall) {
    auto scene = GXScene::node();
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 4);
    scene->addChild(batch.get());
    auto a = emitter(5);
    auto b = emitter(7);
    b->setPosition(CGPoint{90, 60});
    batch->addChild(a.get());
    batch->addChild(b.get());
    // 5 + 7 quads are more than the 4 the batch was made for, so its atlas has to grow as the
    // emitters join.
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 12u);
    EXPECT_EQ(a->atlasIndex(), 0u);
    EXPECT_EQ(b->atlasIndex(), 5u) << "equal z keeps the order of adding";
    EXPECT_FALSE(a->ownAtlas()) << "the emitter's quads moved into the batch";
    batch->addChild(GXNode::node().get());
    EXPECT_EQ(batch->childrenCount(), 2u) << "only quad emitters join";
    // The range is fixed when an emitter joins: it cannot grow into the next one's, even with room
    // left in its pool.
    auto shrunk = emitter(6);
    // Still on its own, the emitter may shrink: its count becomes 2 while its pool keeps room for
    // 6. It then joins with a range of 2, and asking for 4 is refused although the pool could hold
    // them.
    shrunk->setTotalParticles(2);
    auto other = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 4);
    other->addChild(shrunk.get());
    shrunk->setTotalParticles(4);
    EXPECT_EQ(shrunk->totalParticles(), 2u);

    a->update(0.05f);
    b->update(0.05f);
    gxResetDrawCount();
    scene->visit();
    // The emitters' own draw returns at once in a batch, so the single call is the batch's.
    EXPECT_EQ(gxDrawCount(), 1u);

    // Reordering moves an emitter's quads with it.
    const gxV3F_C4B_T2F_Quad first = batch->textureAtlas()->quadsForReading()[0];
    // A higher z sorts a behind b: b's 7 quads now fill 0 to 6 and a's range starts at 7. A
    // particle's atlasIndex counts from the start of its emitter's range, so the range start has
    // to be added to find its quad.
    batch->reorderChild(a.get(), 1);
    EXPECT_EQ(b->atlasIndex(), 0u);
    EXPECT_EQ(a->atlasIndex(), 7u);
    EXPECT_EQ(batch->textureAtlas()->quadsForReading()[7 + a->particles()[0].atlasIndex].tl.colors, first.tl.colors);

    // Leaving, an emitter takes its own quads again, mapped from the batch's texture.
    batch->removeChild(a.get(), true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 7u);
    ASSERT_TRUE(a->ownAtlas());
    // Quad 4 is the last of the five, so the whole new atlas has been mapped.
    EXPECT_EQ(a->ownAtlas()->quadsForReading()[4].br.texCoords, (gxTex2F{1, 1}));
    batch->removeChild(b.get(), true);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    gxResetDrawCount();
    scene->visit();
    EXPECT_EQ(gxDrawCount(), 0u) << "an empty batch draws nothing";
}

// An emitter sorted before the others makes room for its range whatever its size: one as large as
// all the quads after it took their place, and the emitter it pushed along had its texture lost.
TEST_F(GXParticleSystemQuadTest, AnEmitterAddedInFrontMovesTheOthersAlong) {
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 8);
    auto a = emitter(4), b = emitter(4);
    // Both emitters are updated before they join, so their quads are written in their own atlases
    // and reach the batch by being moved.
    a->update(0.05f);
    b->setStartColor(gxColor4F{0, 0, 1, 1});
    b->setEndColor(gxColor4F{0, 0, 1, 1});
    b->update(0.05f);
    batch->addChild(a.get(), 0, 0);
    const std::vector<gxV3F_C4B_T2F_Quad> before(batch->textureAtlas()->quadsForReading().begin(),
                                                 batch->textureAtlas()->quadsForReading().begin() + 4);
    // The lower z puts b first, so a's four quads must shift from 0 to 4. The copy in before is
    // needed because the shift changes the batch's storage.
    batch->addChild(b.get(), -1, 0);
    ASSERT_EQ(b->atlasIndex(), 0u);
    ASSERT_EQ(a->atlasIndex(), 4u);
    const auto& quads = batch->textureAtlas()->quadsForReading();
    for (uint32_t i = 0; i < 4; ++i) {
        // Exact equality is right here: a is not updated after joining, so its quads are moved and
        // not computed again.
        EXPECT_EQ(quads[4 + i].tl.vertices.x, before[i].tl.vertices.x) << "quad " << i << " of the first emitter";
        EXPECT_EQ(quads[4 + i].tl.colors, before[i].tl.colors) << "quad " << i << " of the first emitter";
        EXPECT_EQ(quads[4 + i].br.texCoords, (gxTex2F{1, 1})) << "quad " << i << " of the first emitter";
        EXPECT_EQ(quads[i].tl.colors, (gxColor4B{0, 0, 255, 255})) << "quad " << i << " of the emitter in front";
    }
}

TEST_F(GXParticleSystemQuadTest, ABatchedEmitterKeepsItsRangeWhenAskedToShrink) {
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 8);
    auto a = emitter(4), b = emitter(4);
    batch->addChild(a.get());
    batch->addChild(b.get());
    a->update(0.05f);
    b->update(0.05f);
    ASSERT_EQ(a->particleCount(), 4u);

    // A smaller count would leave the ranges laid out for one size and the quads for another.
    a->setTotalParticles(2);
    EXPECT_EQ(a->totalParticles(), 4u);
    a->setTotalParticles(4);  // its own count only restarts it
    // The update that follows a restart ends with no live particles, although 0.05 s would be time
    // enough for new ones.
    a->update(0.05f);
    EXPECT_EQ(a->particleCount(), 0u);

    // Once the other emitter has left and the last particle has died, the batch draws nothing.
    batch->removeChild(a.get(), true);
    EXPECT_EQ(b->atlasIndex(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 4u);
    b->stopSystem();
    // Emission has stopped and 11 s exceeds the life of 10 s, which has no variance here, so every
    // particle dies in this one step. The range of 4 quads stays reserved, which is why each quad
    // must be degenerate.
    b->update(11);
    ASSERT_EQ(b->particleCount(), 0u);
    const auto& quads = batch->textureAtlas()->quadsForReading();
    for (uint32_t i = 0; i < batch->textureAtlas()->totalQuads(); ++i) EXPECT_TRUE(degenerate(quads[i])) << "quad " << i;
}

TEST_F(GXParticleSystemQuadTest, AHiddenEmitterInABatchShowsNothingUntilShownAgain) {
    auto scene = GXScene::node();
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 8);
    scene->addChild(batch.get());
    auto s = emitter(4);
    batch->addChild(s.get());
    s->update(0.05f);
    ASSERT_EQ(s->particleCount(), 4u);
    auto shown = [&] {
        uint32_t n = 0;
        // The batch holds a single emitter, so its range is quads 0 to 3.
        for (uint32_t i = 0; i < 4; ++i) n += degenerate(batch->textureAtlas()->quadsForReading()[i]) ? 0 : 1;
        return n;
    };
    ASSERT_EQ(shown(), 4u);

    // The batch draws every quad of its atlas, so a hidden emitter's quads must draw nothing.
    s->setVisible(false);
    s->update(0.05f);
    EXPECT_EQ(s->particleCount(), 4u) << "hidden, its particles live on";
    EXPECT_EQ(shown(), 0u);
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    long lit = 0;
    // Pixels take four bytes; the first of each is compared, and values up to 16 count as dark.
    for (size_t i = 0; i < image->pixels().size(); i += 4) lit += image->pixels()[i] > 16 ? 1 : 0;
    EXPECT_EQ(lit, 0) << "pixels of hidden particles on screen";

    s->setVisible(true);
    s->update(0.05f);
    EXPECT_EQ(shown(), 4u);
}

TEST_F(GXParticleSystemQuadTest, AnEmitterJoiningABatchBringsOnlyItsLiveParticles) {
    auto s = emitter(4, 1, 0.9f);  // lives between 0.1 and 1.9 s
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 4u);
    s->stopSystem();
    // 40 steps of 0.05 s make 2 s, more than the longest life of 1.9 s. The loop ends at the first
    // death, so that some particles are still alive when the emitter joins.
    for (int frame = 0; frame < 40 && s->particleCount() == 4; ++frame) s->update(0.05f);
    const uint32_t live = s->particleCount();
    ASSERT_GT(live, 0u);
    ASSERT_LT(live, 4u);

    // Its own quads past the live ones still hold particles that have died; the batch draws them all.
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 4);
    batch->addChild(s.get());
    const auto& quads = batch->textureAtlas()->quadsForReading();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(degenerate(quads[i]), i >= live) << "quad " << i;
    // Quad 3 is surely a dead one, as fewer than 4 particles live: disabling it cleared its
    // corners but not its mapping, which a later particle in that slot will need.
    EXPECT_EQ(quads[3].br.texCoords, (gxTex2F{1, 1})) << "every quad keeps its place in the texture";
}

// A particle file may ask for no particles at all: such an emitter joins and leaves a batch with nothing to bring.
TEST_F(GXParticleSystemQuadTest, AnEmitterOfNoParticlesJoinsAndLeavesABatch) {
    auto s = emitter(0);
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 4);
    batch->addChild(s.get());
    s->update(0.1f);
    // Both moves work on zero quads: joining copies none, and leaving makes an atlas for none.
    batch->removeChild(s.get(), false);
    s->update(0.1f);
    EXPECT_EQ(s->particleCount(), 0u);
}

TEST_F(GXParticleSystemQuadTest, AnEmitterOutlivingItsBatchDrawsOnItsOwn) {
    auto s = emitter(5);
    {
        auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 5);
        batch->addChild(s.get());
        ASSERT_EQ(s->batchNode(), batch.get());
    }
    // The batch went with the block above, while s is still held here. It must not keep a pointer
    // to the destroyed batch.
    EXPECT_EQ(s->batchNode(), nullptr);
    ASSERT_TRUE(s->ownAtlas());
    s->update(0.05f);
    EXPECT_EQ(s->particleCount(), 5u);
    EXPECT_FALSE(degenerate(s->ownAtlas()->quadsForReading()[0]));

    // Emptied at once, a batch gives every emitter its own quads back and starts over at quad 0.
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 4);
    auto a = emitter(3), b = emitter(4);
    batch->addChild(a.get());
    batch->addChild(b.get());
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(batch->childrenCount(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    for (GXParticleSystemQuad* left : {a.get(), b.get()}) {
        EXPECT_EQ(left->batchNode(), nullptr);
        EXPECT_TRUE(left->ownAtlas());
    }
    batch->addChild(b.get());
    // Had the emptied batch kept counting its earlier 3 + 4 quads, b would start at 7.
    EXPECT_EQ(b->atlasIndex(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 4u);
}

TEST_F(GXParticleSystemQuadTest, ADyingParticleInABatchLeavesNoStaleQuad) {
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 8);
    auto s = emitter(6, 1, 0.9f);  // lives between 0.1 and 1.9 s
    batch->addChild(s.get());
    s->update(0.01f);
    ASSERT_EQ(s->particleCount(), 6u);
    s->stopSystem();
    for (int frame = 0; frame < 40 && s->particleCount() > 0; ++frame) {
        s->update(0.05f);
        std::vector<uint32_t> slots;
        // Live records are kept at the front of the pool, so a death can change which record comes
        // where. The slots must stay a permutation of 0 to 5: if two records shared one, they
        // would overwrite each other's quad and leave another slot stale.
        for (uint32_t i = 0; i < 6; ++i) slots.push_back(s->particles()[i].atlasIndex);
        std::sort(slots.begin(), slots.end());
        EXPECT_EQ(slots, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5})) << "frame " << frame;
        const auto& quads = batch->textureAtlas()->quadsForReading();
        for (uint32_t i = 0; i < 6; ++i) {
            // Records from particleCount on are dead, and the slots they hold must be blank since
            // the batch draws its whole range.
            const bool live = i < s->particleCount();
            EXPECT_EQ(degenerate(quads[s->particles()[i].atlasIndex]), !live) << "frame " << frame << " record " << i;
        }
    }
    EXPECT_EQ(s->particleCount(), 0u);
}

TEST_F(GXParticleSystemQuadTest, GoldenFrameOfAPreset) {
    auto scene = GXScene::node();
    auto galaxy = GXParticleGalaxy::node();
    ASSERT_TRUE(galaxy);
    galaxy->setTexture(texture.get());
    scene->addChild(galaxy.get());
    // 45 fixed steps of 1/30 s make 1.5 s of life; with the seed from SetUp, each run reaches the
    // same picture.
    for (int i = 0; i < 45; ++i) galaxy->update(1.0f / 30);
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_PARTICLES_TESTDATA) + "/particle_galaxy.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height), path);
    // A negative result fails first and names the path; after that, up to 16 differing pixels are
    // accepted.
    ASSERT_GE(off, 0) << path;
    EXPECT_LE(off, 16) << off << " pixels differ";
}

TEST_F(GXParticleSystemQuadTest, AnEmitterThatRemovesItselfWhenDoneIsFreedOnlyAfterItsUpdate) {
    // Held by their parents alone, as a game leaves a burst it will not touch again.
    struct Watched : GXParticleSystemQuad {
        // The destructor writes through this pointer, so it must be set before the emitter dies,
        // and the flag must outlive the emitter.
        bool* gone = nullptr;
        ~Watched() override { *gone = true; }
    };
    auto scene = GXScene::node();
    auto batch = GXParticleBatchNode::batchNodeWithTexture(texture.get(), 8);
    scene->addChild(batch.get());
    bool gone[2] = {false, false};
    for (GXNode* parent : {static_cast<GXNode*>(scene.get()), static_cast<GXNode*>(batch.get())}) {
        auto s = base::make<Watched>();
        ASSERT_TRUE(s->initWithTotalParticles(4));
        // The comparison serves as the index: 0 for the emitter in the scene, 1 for the one in the
        // batch.
        s->gone = &gone[parent == batch.get()];
        s->setTexture(texture.get());
        s->setLife(0.2f);
        s->setEmissionRate(100);
        // Emission ends after 0.05 s and a life is 0.2 s, so the burst is over well within the 20
        // frames of 0.05 s, which make 1 s.
        s->setDuration(0.05f);
        s->setAutoRemoveOnFinish(true);
        parent->addChild(s.get());
    }
    // The scene is not run by the director here, so it is entered by hand; nodes get their
    // scheduled updates only once they have entered.
    scene->onEnter();
    scene->onEnterTransitionDidFinish();
    GXScheduler* scheduler = GXDirector::sharedDirector()->scheduler();
    for (int frame = 0; frame < 20; ++frame) {
        // The emitter removes itself from inside this call, and its parent held the last lasting
        // reference. The object must survive until its own update has returned.
        scheduler->update(0.05f);
        scene->visit();
    }
    EXPECT_TRUE(gone[0]);
    EXPECT_TRUE(gone[1]);
    // The one child left is the batch itself.
    EXPECT_EQ(scene->childrenCount(), 1u);
    EXPECT_EQ(batch->childrenCount(), 0u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
    scene->onExit();
    scene->cleanup();
}
