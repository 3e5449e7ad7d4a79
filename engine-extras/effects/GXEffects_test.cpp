/*
 * Checks grid effects by running them on a small textured layer and looking at the result in two
 * ways: as rendered pixels, compared with stored golden images or an undistorted frame, and as the
 * grid's vertices, compared with original positions, formulas or another effect's output. Most
 * tests drive an effect by hand: startWithTarget lays a grid on the layer, update deforms it for a
 * time between 0 and 1, and the fixture's accessors read the grid back. The amplitude test alone
 * steps the scheduler. Random effects repeat because the C generator is seeded beforehand, by the
 * test or by the effect.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/value/Exception.h"
#include "engine-extras/effects/GXPageTurn3D.h"
#include "engine-extras/effects/GXShakyTiles3D.h"
#include "engine-extras/effects/GXWaves3D.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/ManualClock.h"
#include "host/Screenshot.h"

namespace {

// A 64 × 64 picture of 8 × 8 squares in four colours, for seeing how the mesh moves.
base::Ref<GXTexture2D> checkerTexture() {
    // Four bytes per pixel, row by row, so 64 × 64 × 4 = 16384 in all, with alpha last and fully
    // opaque.
    std::vector<uint8_t> pixels;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The first term alternates between two colours, the second picks the pair for the
            // first or last 32 rows. Pixel x = 8, y = 40 gives (1 + 5) % 2 + 2 = 2, the third
            // colour. Different halves make a vertical flip visible, which a plain two-colour
            // board could hide.
            const int cell = (x / 8 + y / 8) % 2 + (y < 32 ? 0 : 2);
            static const uint8_t colours[4][3] = {{230, 60, 40}, {250, 220, 60}, {40, 120, 220}, {60, 200, 90}};
            pixels.insert(pixels.end(), {colours[cell][0], colours[cell][1], colours[cell][2], 255});
        }
    }
    auto image = host::Image::imageWithPixels(64, 64, std::move(pixels), host::ImageAlphaInfo::Last);
    auto texture = base::make<GXTexture2D>();
    // A texture that cannot be set up from the image comes back as null, which SetUp turns into a
    // fatal failure.
    return texture->initWithCGImage(image.get(), kGXResolutionUnknown) ? texture : nullptr;
}

// Shows the checker sprite in the middle of a 128 × 96 window, inside a layer that carries the
// grid. The numbers in the tests depend on this size: a 4 × 3 grid has cells of 32 × 32, a 4 × 4
// grid cells of 32 × 24, and (64, 48) is the centre.
class GXEffectsTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        width = 128;
        height = 96;
        GLViewFixture::SetUp();
        host::ManualClock::install();
        director = GXDirector::sharedDirector();
        director->setProjection(kGXDirectorProjection2D);
        scene = GXScene::node();
        layer = GXNode::node();
        scene->addChild(layer.get());
        texture = checkerTexture();
        // A fatal failure here ends SetUp and keeps the test body from running; TearDown still
        // runs and uninstalls the clock.
        ASSERT_TRUE(texture);
        auto sprite = GXSprite::spriteWithTexture(texture.get());
        sprite->setPosition(CGPoint{64, 48});
        layer->addChild(sprite.get());
        director->runWithScene(scene.get());
    }
    void TearDown() override {
        // The base fixture is torn down first, so the manual clock stays installed until that is
        // done.
        GLViewFixture::TearDown();
        host::ManualClock::uninstall();
    }
    // Starts the effect on the layer and shows it at the given time.
    void show(GXGridAction* effect, float time) {
        // Starting must come before update, since it lays down the grid that update deforms. The
        // time goes straight to the effect, so neither scheduler nor clock has a part in the
        // frame.
        effect->startWithTarget(layer.get());
        effect->update(time);
        director->drawScene();
    }
    // Gives the number of pixels that differ from the named PNG in the test data folder, or -1 if
    // no screenshot could be taken. Callers must rule out negative values before applying an upper
    // limit, because -1 would pass it.
    long offFromGolden(const std::string& name) {
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        if (!image) return -1;
        return gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height),
                                             std::string(GX_EFFECTS_TESTDATA) + "/" + name + ".png");
    }
    // The grid's vertices (both kinds keep them as plain floats) after the effect ran to 0.3.
    std::vector<float> deformed(GXGridAction* effect) {
        // Effects that draw from rand() must see the same sequence on each call, or two equal
        // effects would give different vertices. With the seed fixed, results can be compared
        // exactly.
        srand(5);
        effect->startWithTarget(layer.get());
        effect->update(0.3f);
        std::vector<float> out;
        // The layer's grid is a mesh or a set of tiles, so just one of the two blocks adds values.
        // A 4 × 3 mesh has 5 × 4 = 20 shared points, while 4 × 3 tiles have 12 × 4 = 48 corners of
        // their own; each gives three floats.
        if (GXGrid3D* m = mesh())
            for (const gxVertex3F& v : m->vertices()) out.insert(out.end(), {v.x, v.y, v.z});
        if (GXTiledGrid3D* t = tiles())
            for (const gxQuad3& q : t->tiles())
                for (const gxVertex3F& v : {q.bl, q.br, q.tl, q.tr}) out.insert(out.end(), {v.x, v.y, v.z});
        return out;
    }
    // Both accessors look the grid up anew and give null if it is of the other kind. Don't keep
    // the pointer across a startWithTarget, because each start lays down a new grid.
    GXGrid3D* mesh() { return dynamic_cast<GXGrid3D*>(layer->grid()); }
    GXTiledGrid3D* tiles() { return dynamic_cast<GXTiledGrid3D*>(layer->grid()); }

    // The shared director is not owned here, so it is a plain pointer, and settings made on it,
    // such as the projection, are set again by SetUp for each test.
    GXDirector* director = nullptr;
    base::Ref<GXScene> scene;
    base::Ref<GXNode> layer;
    base::Ref<GXTexture2D> texture;
};

// A tile that is switched off has all its corners at exactly zero, so it covers no area. All four
// must be checked: the tile at {0, 0} has a corner at the origin even when it is whole.
bool isOff(const gxQuad3& q) {
    for (const gxVertex3F& v : {q.bl, q.br, q.tl, q.tr})
        if (v.x != 0 || v.y != 0 || v.z != 0) return false;
    return true;
}

}  // namespace

// The node is drawn into the grid's texture and back as the mesh: a flat grid, of either kind,
// shows it unchanged, at full resolution at content scale 2 too.
TEST_F(GXEffectsTest, AFlatGridDrawsTheNodeAsItIs) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        // Lives for one round of the loop. Retina display is switched off at the end of the body,
        // while this device is still in force.
        gxtesting::DeviceScope device(scale == 2 ? host::DeviceKind::PhoneRetina : host::DeviceKind::Phone, 1);
        ASSERT_TRUE(director->enableRetinaDisplay(scale == 2));
        director->drawScene();
        // The reference frame has to be taken before an effect puts a grid on the layer.
        auto plain = host::Screenshot::imageOfSurface(*view->surface());
        ASSERT_TRUE(plain);
        // Makes sure the screenshot really has the full resolution, 128 pixels wide at scale 1 and
        // 256 at scale 2; otherwise a comparison at scale 2 would prove nothing about sharpness.
        ASSERT_EQ(plain->width(), int(width * scale));
        // One effect for each kind of grid, set so that nothing moves: the waves have an amplitude
        // of 10 but both directions off, and the shaky tiles have a range of 0.
        const base::Ref<GXGridAction> flat[] = {GXWaves::actionWithDuration(1, CGSize{8, 6}, 2, 10, false, false),
                                                GXShakyTiles3D::actionWithDuration(1, CGSize{8, 6}, 0, false)};
        for (const auto& effect : flat) {
            effect->startWithTarget(layer.get());
            effect->update(0.5f);
            director->drawScene();
            auto gridded = host::Screenshot::imageOfSurface(*view->surface());
            ASSERT_TRUE(gridded);
            // The count is unsigned, so at most 0 means that the two frames must match pixel for
            // pixel.
            EXPECT_LE(gxtest::pixelsDiffering(plain->pixels(), gridded->pixels()), 0u) << effect->className();
            // The grid is switched off as soon as this action starts, without an update. A grid
            // left active would still be in use for the next scale's plain frame.
            GXStopGrid::action()->startWithTarget(layer.get());
            EXPECT_FALSE(layer->grid()->active());
        }
        director->enableRetinaDisplay(false);
    }
}

TEST_F(GXEffectsTest, WavesGoldenFrame) {
    show(GXWaves::actionWithDuration(1, CGSize{16, 12}, 2, 6, true, true).get(), 0.3f);
    const long off = offFromGolden("waves");
    // The failure value -1 has to be stopped here, as it would satisfy the limit of 8 below. That
    // limit allows 8 of the 128 × 96 = 12288 pixels to differ.
    ASSERT_GE(off, 0);
    EXPECT_LE(off, 8) << off << " pixels differ";
}

TEST_F(GXEffectsTest, TilesGoldenFrame) {
    show(GXFadeOutTRTiles::actionWithDuration(1, CGSize{8, 6}).get(), 0.5f);
    const long off = offFromGolden("fade_out_tr_tiles");
    ASSERT_GE(off, 0);
    EXPECT_LE(off, 8) << off << " pixels differ";
}

TEST_F(GXEffectsTest, PageTurnGoldenFrameHalfWay) {
    // The turning page leaves the plane, so this frame is taken with the 3D projection instead of
    // the 2D one from SetUp. It is set before the effect starts and draws.
    director->setProjection(kGXDirectorProjection3D);
    show(GXPageTurn3D::actionWithDuration(1, CGSize{16, 12}).get(), 0.5f);
    const long off = offFromGolden("page_turn_half");
    ASSERT_GE(off, 0);
    EXPECT_LE(off, 8) << off << " pixels differ";
}

TEST_F(GXEffectsTest, PageTurnIsFlatAtTheStartAndFiniteAtTheEnd) {
    auto turn = GXPageTurn3D::actionWithDuration(1, CGSize{4, 3});
    turn->startWithTarget(layer.get());
    turn->update(0);
    // Both loops include their upper bound: a mesh of 4 × 3 cells has 5 × 4 points.
    for (int i = 0; i <= 4; ++i) {
        for (int j = 0; j <= 3; ++j) {
            const gxVertex3F v = mesh()->vertex(CGPoint{float(i), float(j)});
            const gxVertex3F o = mesh()->originalVertex(CGPoint{float(i), float(j)});
            EXPECT_NEAR(v.x, o.x, 0.05f);
            EXPECT_NEAR(v.y, o.y, 0.05f);
            // Even at time 0 the page does not lie at depth 0: each point is expected at 0.5,
            // while x and y may stray from the original by 0.05.
            EXPECT_FLOAT_EQ(v.z, 0.5f);
        }
    }
    turn->update(1);
    // At the end the whole page has folded onto the line x = 0. The finite check also covers y and
    // z, whose values are not otherwise tested.
    for (const gxVertex3F& v : mesh()->vertices()) {
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        EXPECT_FLOAT_EQ(v.x, 0);
    }
}

TEST_F(GXEffectsTest, FlipX3DMirrorsTheImageAndRefusesOtherGrids) {
    auto flip = GXFlipX3D::actionWithDuration(1);
    flip->startWithTarget(layer.get());
    // Taken from the original vertices, which stay put while update moves the current ones. The
    // flip's grid is a single cell, so {0, 0} and {1, 1} are opposite corners of the picture.
    const float right = mesh()->originalVertex({1, 1}).x;
    flip->update(0);
    EXPECT_FLOAT_EQ(mesh()->vertex({0, 0}).x, 0);
    EXPECT_FLOAT_EQ(mesh()->vertex({1, 0}).x, right);
    flip->update(1);
    EXPECT_NEAR(mesh()->vertex({0, 0}).x, right, 1e-3);
    EXPECT_NEAR(mesh()->vertex({1, 1}).x, 0, 1e-3);
    try {
        // The initialiser is expected to throw, so the next line is reached only if the wrong size
        // was accepted. The exception's name is FlipX3D although the vertical flip raises it; code
        // that matches on the name must allow for that.
        base::make<GXFlipY3D>()->initWithSize(CGSize{2, 1}, 1);
        ADD_FAILURE() << "a 2 × 1 flip was accepted";
    } catch (const base::Exception& e) {
        EXPECT_EQ(e.name(), "FlipX3D");
        EXPECT_EQ(e.reason(), "Grid size must be (1,1)");
    }
}

TEST_F(GXEffectsTest, LensLiftsOnlyInsideItsRadiusAndOnlyWhenMoved) {
    // With cells of 32 × 24 the centre (64, 48) is the point {2, 2}. Point {1, 2} at (32, 48) is
    // 32 away and inside the radius of 40; {0, 0} is 80 away.
    auto lens = GXLens3D::actionWithDuration(1, CGSize{4, 4}, CGPoint{64, 48}, 40);
    lens->startWithTarget(layer.get());
    lens->update(0.5f);
    // (2, 2) is the centre itself (length 0), (0, 0) lies beyond the radius.
    EXPECT_FLOAT_EQ(mesh()->vertex({2, 2}).z, 0);
    EXPECT_FLOAT_EQ(mesh()->vertex({0, 0}).z, 0);
    const float lifted = mesh()->vertex({1, 2}).z;  // 32 from the centre
    EXPECT_GT(lifted, 0);
    // The zeros serve as a marker: they survive an update that skips the work and are overwritten
    // by one that recomputes.
    mesh()->setVertex({1, 2}, gxVertex3F{0, 0, 0});
    lens->setPosition(CGPoint{64, 48});
    lens->update(0.7f);
    EXPECT_FLOAT_EQ(mesh()->vertex({1, 2}).z, 0) << "same position: nothing recomputed";
    // One unit is enough to cause a new computation. It has to work from the original vertex,
    // about 32.02 from the new centre; the marker at (0, 0) would lie outside the radius and stay
    // flat.
    lens->setPosition(CGPoint{64, 47});
    lens->update(0.7f);
    EXPECT_GT(mesh()->vertex({1, 2}).z, 0);
}

TEST_F(GXEffectsTest, LensShowsAgainOnTheFreshGridOfEachStart) {
    // A repeat starts its effect again, and each start lays down a new, flat grid.
    auto lens = GXLens3D::actionWithDuration(1, CGSize{4, 4}, CGPoint{64, 48}, 40);
    // The position does not change between the runs, so an effect that recomputed on a move alone
    // would leave the second grid flat. Starting has to call for a new computation as well.
    for (int run = 0; run < 2; ++run) {
        lens->startWithTarget(layer.get());
        lens->update(0.5f);
        EXPECT_GT(mesh()->vertex({1, 2}).z, 0) << "run " << run;
    }
}

TEST_F(GXEffectsTest, MeshesThatStayFlat) {
    // A single cell has no inner points, just its four corners, and the liquid leaves those where
    // they are.
    auto liquid = GXLiquid::actionWithDuration(1, CGSize{1, 1}, 3, 20);
    liquid->startWithTarget(layer.get());
    liquid->update(0.3f);
    EXPECT_FLOAT_EQ(mesh()->vertex({1, 1}).x, mesh()->originalVertex({1, 1}).x);
    // A range below 1 shakes nothing (and divides by nothing).
    auto shaky = GXShaky3D::actionWithDuration(1, CGSize{2, 2}, 0, true);
    shaky->startWithTarget(layer.get());
    shaky->update(0.5f);
    EXPECT_FLOAT_EQ(mesh()->vertex({1, 1}).y, mesh()->originalVertex({1, 1}).y);
}

TEST_F(GXEffectsTest, FadeOutTilesTowardsTheCorner) {
    auto fade = GXFadeOutTRTiles::actionWithDuration(1, CGSize{2, 2});
    fade->startWithTarget(layer.get());
    fade->update(0);
    EXPECT_FALSE(isOff(tiles()->tile({0, 0})));
    fade->update(1);
    EXPECT_TRUE(isOff(tiles()->tile({0, 0})));
    // Two tiles each way give a step of 64 × 48. At time 1 the remaining share is ((x + y) / 4)^6:
    // tile {0, 0} gets 0 and is off, {1, 0} gets about 0.00024 and its left edge moves in by
    // almost 32, {1, 1} gets 1/64 and its top comes down by 24 × 63/64 = 23.625.
    const CGPoint step = tiles()->step();
    // (1, 0): d = (1/4)^6, so it has shrunk almost to its centre.
    const float d = powf(0.25f, 6);
    EXPECT_NEAR(tiles()->tile({1, 0}).bl.x - tiles()->originalTile({1, 0}).bl.x, step.x / 2 * (1 - d), 1e-3);
    EXPECT_NEAR(tiles()->tile({1, 1}).tr.y - tiles()->originalTile({1, 1}).tr.y, -step.y / 2 * (1 - powf(0.5f, 6)),
                1e-3);

    // testFunc can be asked directly, without a target or a grid, since it needs just the size
    // given at creation. A result of 1 or more leaves a tile whole, as it must at time 0.
    auto bl = GXFadeOutBLTiles::actionWithDuration(1, CGSize{2, 2});
    EXPECT_FLOAT_EQ(bl->testFunc(CGSize{0, 0}, 0), 1);
    EXPECT_GE(bl->testFunc(CGSize{1, 1}, 0), 1);
    auto up = GXFadeOutUpTiles::actionWithDuration(1, CGSize{2, 2});
    EXPECT_FLOAT_EQ(up->testFunc(CGSize{1, 1}, 0), 1);
}

TEST_F(GXEffectsTest, ShuffleAndTurnOffAreRepeatableWithASeed) {
    // Each call builds a new effect with seed 7, so equal results show that the seed alone decides
    // the order. The checks inside are EXPECT, because a gtest ASSERT cannot be used in a function
    // that returns a value.
    auto placesAtOne = [&] {
        auto shuffle = GXShuffleTiles::actionWithDuration(1, CGSize{4, 3}, 7);
        shuffle->startWithTarget(layer.get());
        shuffle->update(0);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_FLOAT_EQ(tiles()->tile({float(x), float(y)}).bl.x, tiles()->originalTile({float(x), float(y)}).bl.x);
        shuffle->update(1);
        std::vector<float> places;
        for (const gxQuad3& q : tiles()->tiles()) places.push_back(q.bl.x), places.push_back(q.bl.y);
        return places;
    };
    const std::vector<float> first = placesAtOne();
    EXPECT_EQ(placesAtOne(), first);
    // At time 1 every tile sits exactly on one tile's place: the places are the original ones, permuted.
    std::vector<float> originals;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) {
            const gxQuad3 q = tiles()->originalTile({float(x), float(y)});
            originals.push_back(q.bl.x), originals.push_back(q.bl.y);
        }
    // x and y are paired before sorting, so that a place is compared as a whole. Sorting the bare
    // floats could match an x from one tile with a y from another.
    std::vector<std::pair<float, float>> a, b;
    for (size_t i = 0; i < first.size(); i += 2) a.emplace_back(first[i], first[i + 1]);
    // Places are compared as whole numbers with a tolerance of 1. Neighbouring places are 32
    // apart, so the tolerance cannot take one for another.
    for (size_t i = 0; i < originals.size(); i += 2) b.emplace_back(truncf(originals[i]), truncf(originals[i + 1]));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].first, b[i].first, 1);
        EXPECT_NEAR(a[i].second, b[i].second, 1);
    }

    auto off = GXTurnOffTiles::actionWithDuration(1, CGSize{3, 3}, 1);
    off->startWithTarget(layer.get());
    // Nine tiles go off one after another, the first at 1/9. Just before that, 9 × (1/9 - 0.001) =
    // 0.991, which is not yet a whole tile.
    off->update(1.0f / 9 - 0.001f);
    for (const gxQuad3& q : tiles()->tiles()) EXPECT_FALSE(isOff(q));
    off->update(1);
    for (const gxQuad3& q : tiles()->tiles()) EXPECT_TRUE(isOff(q));

    // The keep-seed value leaves the generator's sequence alone.
    srand(99);
    // The first number is thrown away because the shuffle will use it up. After the same seed, the
    // next draw matches the second number only if the effect drew exactly once and did not reseed.
    rand();
    const int second = rand();
    srand(99);
    GXShuffleTiles::actionWithDuration(1, CGSize{1, 1}, kGXTilesKeepSeed)->startWithTarget(layer.get());
    EXPECT_EQ(rand(), second) << "the one-tile shuffle draws once and does not reseed";
}

// By one window in the mesh's own units, at either content scale: a row spans the window.
TEST_F(GXEffectsTest, SplitRowsAndColumnsMoveAlternatelyByTheScreenSize) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        gxtesting::DeviceScope device(scale == 2 ? host::DeviceKind::PhoneRetina : host::DeviceKind::Phone, 1);
        ASSERT_TRUE(director->enableRetinaDisplay(scale == 2));
        // Three rows show the alternation: at time 1, rows 0 and 2 have gone left by a full window
        // width and row 1 right by the same.
        auto rows = GXSplitRows::actionWithDuration(1, 3);
        rows->startWithTarget(layer.get());
        rows->update(1);
        const gxQuad3 row = tiles()->originalTile({0, 0});
        const float w = row.br.x - row.bl.x;
        EXPECT_FLOAT_EQ(w, director->winSize().width);
        EXPECT_FLOAT_EQ(tiles()->tile({0, 0}).bl.x - row.bl.x, -w);
        EXPECT_FLOAT_EQ(tiles()->tile({0, 1}).bl.x - tiles()->originalTile({0, 1}).bl.x, w);
        EXPECT_FLOAT_EQ(tiles()->tile({0, 2}).tr.x - tiles()->originalTile({0, 2}).tr.x, -w);
        rows->stop();
        auto cols = GXSplitCols::actionWithDuration(1, 3);
        cols->startWithTarget(layer.get());
        // Half way, so each column has moved by half its height: column 1 up, column 0 down.
        cols->update(0.5f);
        const gxQuad3 column = tiles()->originalTile({1, 0});
        EXPECT_FLOAT_EQ(tiles()->tile({1, 0}).tl.y - column.tl.y, (column.tl.y - column.bl.y) / 2);
        EXPECT_FLOAT_EQ(tiles()->tile({0, 0}).tl.y - tiles()->originalTile({0, 0}).tl.y,
                        -(column.tl.y - column.bl.y) / 2);
        cols->stop();
        director->enableRetinaDisplay(false);
    }
}

TEST_F(GXEffectsTest, ShatteredTilesMoveOnceOnly) {
    srand(3);
    auto shatter = GXShatteredTiles3D::actionWithDuration(1, CGSize{3, 3}, 5, true);
    shatter->startWithTarget(layer.get());
    shatter->update(0.1f);
    // This is a copy of the vector, not a reference, so the second update cannot change it. A
    // second shattering would draw new random offsets and show up as a difference.
    const std::vector<gxQuad3> once = tiles()->tiles();
    shatter->update(0.9f);
    for (size_t i = 0; i < once.size(); ++i) EXPECT_FLOAT_EQ(tiles()->tiles()[i].bl.x, once[i].bl.x);
}

// A copy (what sequences, repeats and reverses run) deforms the mesh exactly as its original.
TEST_F(GXEffectsTest, EveryEffectsCopyDeformsTheMeshAsItsOriginal) {
    const CGSize grid{4, 3};
    // The arguments differ from one another where they can, and the duration is 2 throughout, so
    // that a copy which drops or swaps a value gives another mesh or duration.
    const base::Ref<GXGridAction> effects[] = {
        GXWaves3D::actionWithDuration(2, grid, 3, 7),
        GXFlipX3D::actionWithDuration(2),
        GXFlipY3D::actionWithDuration(2),
        GXLens3D::actionWithDuration(2, grid, CGPoint{50, 40}, 30),
        GXRipple3D::actionWithDuration(2, grid, CGPoint{50, 40}, 60, 2, 9),
        GXShaky3D::actionWithDuration(2, grid, 4, true),
        GXLiquid::actionWithDuration(2, grid, 3, 5),
        GXWaves::actionWithDuration(2, grid, 3, 5, true, false),
        GXTwirl::actionWithDuration(2, grid, CGPoint{40, 30}, 2, 3),
        GXPageTurn3D::actionWithDuration(2, grid),
        GXShakyTiles3D::actionWithDuration(2, grid, 4, true),
        GXShatteredTiles3D::actionWithDuration(2, grid, 4, false),
        GXShuffleTiles::actionWithDuration(2, grid, 11),
        GXFadeOutTRTiles::actionWithDuration(2, grid),
        GXFadeOutBLTiles::actionWithDuration(2, grid),
        GXFadeOutUpTiles::actionWithDuration(2, grid),
        GXFadeOutDownTiles::actionWithDuration(2, grid),
        GXTurnOffTiles::actionWithDuration(2, grid, 11),
        GXWavesTiles3D::actionWithDuration(2, grid, 3, 6),
        GXJumpTiles3D::actionWithDuration(2, grid, 2, 6),
        GXSplitRows::actionWithDuration(2, 3),
        GXSplitCols::actionWithDuration(2, 3),
    };
    for (const auto& effect : effects) {
        ASSERT_TRUE(effect);
        SCOPED_TRACE(effect->className());
        // The original runs before it is copied, so the copy is taken from an effect already
        // started and must still begin afresh on its own grid.
        const std::vector<float> original = deformed(effect.get());
        auto copy = base::dynamic_ref_cast<GXGridAction>(effect->copy());
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), effect.get());
        EXPECT_EQ(copy->className(), effect->className());
        EXPECT_FLOAT_EQ(copy->duration(), 2);
        EXPECT_EQ(copy->gridSize(), effect->gridSize());
        EXPECT_EQ(deformed(copy.get()), original);
    }
}

// The older names take the grid size before the duration, which comes last: each makes the effect
// its current name makes, as a class method and as an initialiser.
TEST_F(GXEffectsTest, OlderNamesMakeTheEffectsOfTheCurrentOnes) {
    const CGSize grid{4, 3};
    const CGPoint at{50, 40};
    // Runs an older initialiser on a new object and gives null if it refuses, which the ASSERT in
    // the loop below reports. The stated return type lets each concrete effect become the common
    // base reference.
    auto made = [](auto action, auto init) -> base::Ref<GXGridAction> { return init(action.get()) ? action : nullptr; };
    // Equal numbers would hide a mix-up, so neighbouring arguments differ: three rows with a
    // duration of 2, if swapped, would give two rows and a duration of 3.
    const struct {
        const char* name;
        base::Ref<GXGridAction> older, current;
    } cases[] = {
        {"mesh action", GXGrid3DAction::actionWithSize(grid, 2), GXGrid3DAction::actionWithDuration(2, grid)},
        {"tiles action", GXTiledGrid3DAction::actionWithSize(grid, 2),
         GXTiledGrid3DAction::actionWithDuration(2, grid)},
        {"page turn", GXPageTurn3D::actionWithSize(grid, 2), GXPageTurn3D::actionWithDuration(2, grid)},
        {"fade TR", GXFadeOutTRTiles::actionWithSize(grid, 2), GXFadeOutTRTiles::actionWithDuration(2, grid)},
        {"fade BL", GXFadeOutBLTiles::actionWithSize(grid, 2), GXFadeOutBLTiles::actionWithDuration(2, grid)},
        {"fade up", GXFadeOutUpTiles::actionWithSize(grid, 2), GXFadeOutUpTiles::actionWithDuration(2, grid)},
        {"fade down", GXFadeOutDownTiles::actionWithSize(grid, 2), GXFadeOutDownTiles::actionWithDuration(2, grid)},
        {"waves 3D", GXWaves3D::actionWithWaves(3, 7, grid, 2), GXWaves3D::actionWithDuration(2, grid, 3, 7)},
        {"lens", GXLens3D::actionWithPosition(at, 30, grid, 2), GXLens3D::actionWithDuration(2, grid, at, 30)},
        {"ripple", GXRipple3D::actionWithPosition(at, 60, 2, 9, grid, 2),
         GXRipple3D::actionWithDuration(2, grid, at, 60, 2, 9)},
        {"shaky", GXShaky3D::actionWithRange(4, true, grid, 2), GXShaky3D::actionWithDuration(2, grid, 4, true)},
        {"liquid", GXLiquid::actionWithWaves(3, 5, grid, 2), GXLiquid::actionWithDuration(2, grid, 3, 5)},
        {"waves", GXWaves::actionWithWaves(3, 5, false, true, grid, 2),
         GXWaves::actionWithDuration(2, grid, 3, 5, false, true)},
        {"twirl", GXTwirl::actionWithPosition(at, 2, 3, grid, 2), GXTwirl::actionWithDuration(2, grid, at, 2, 3)},
        {"shaky tiles", GXShakyTiles3D::actionWithRange(4, true, grid, 2),
         GXShakyTiles3D::actionWithDuration(2, grid, 4, true)},
        {"shattered tiles", GXShatteredTiles3D::actionWithRange(4, true, grid, 2),
         GXShatteredTiles3D::actionWithDuration(2, grid, 4, true)},
        {"shuffle", GXShuffleTiles::actionWithSeed(11, grid, 2), GXShuffleTiles::actionWithDuration(2, grid, 11)},
        {"turn off", GXTurnOffTiles::actionWithSeed(11, grid, 2), GXTurnOffTiles::actionWithDuration(2, grid, 11)},
        {"waves tiles", GXWavesTiles3D::actionWithWaves(3, 6, grid, 2),
         GXWavesTiles3D::actionWithDuration(2, grid, 3, 6)},
        {"jump tiles", GXJumpTiles3D::actionWithJumps(2, 6, grid, 2), GXJumpTiles3D::actionWithDuration(2, grid, 2, 6)},
        {"split rows", GXSplitRows::actionWithRows(3, 2), GXSplitRows::actionWithDuration(2, 3)},
        {"split cols", GXSplitCols::actionWithCols(3, 2), GXSplitCols::actionWithDuration(2, 3)},
        {"init waves 3D", made(base::make<GXWaves3D>(), [&](GXWaves3D* a) { return a->initWithWaves(3, 7, grid, 2); }),
         GXWaves3D::actionWithDuration(2, grid, 3, 7)},
        {"init waves tiles",
         made(base::make<GXWavesTiles3D>(), [&](GXWavesTiles3D* a) { return a->initWithWaves(3, 6, grid, 2); }),
         GXWavesTiles3D::actionWithDuration(2, grid, 3, 6)},
        {"init jump tiles",
         made(base::make<GXJumpTiles3D>(), [&](GXJumpTiles3D* a) { return a->initWithJumps(2, 6, grid, 2); }),
         GXJumpTiles3D::actionWithDuration(2, grid, 2, 6)},
        {"init split rows", made(base::make<GXSplitRows>(), [](GXSplitRows* a) { return a->initWithRows(3, 2); }),
         GXSplitRows::actionWithDuration(2, 3)},
        {"init split cols", made(base::make<GXSplitCols>(), [](GXSplitCols* a) { return a->initWithCols(3, 2); }),
         GXSplitCols::actionWithDuration(2, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.older && c.current);
        EXPECT_EQ(c.older->className(), c.current->className());
        EXPECT_FLOAT_EQ(c.older->duration(), 2);
        EXPECT_EQ(c.older->gridSize(), c.current->gridSize());
        // The two calls may be evaluated in either order: each one seeds the generator and starts
        // on a new grid, and returns its own values.
        EXPECT_EQ(deformed(c.older.get()), deformed(c.current.get()));
    }
}

// The effects the golden frames do not show, at one point each, against their formulas.
TEST_F(GXEffectsTest, WavesRipplesJumpsAndTheVerticalFlipMoveTheirPoints) {
    constexpr float pi = 3.1415927f;
    auto waves = GXWaves3D::actionWithDuration(1, CGSize{4, 3}, 2, 10);
    waves->startWithTarget(layer.get());
    waves->update(0.1f);
    const gxVertex3F o = mesh()->originalVertex({1, 2});
    EXPECT_FLOAT_EQ(mesh()->vertex({1, 2}).x, o.x);
    // Point {1, 2} lies at (32, 64), so the angle is 0.4 × pi + 0.96, about 2.217, and the height
    // about 7.99.
    EXPECT_NEAR(mesh()->vertex({1, 2}).z, sinf(0.1f * pi * 4 + (o.x + o.y) * 0.01f) * 10, 1e-4);

    // A ripple lifts only what lies inside its radius.
    auto ripple = GXRipple3D::actionWithDuration(1, CGSize{4, 4}, CGPoint{0, 0}, 40, 1, 8);
    ripple->startWithTarget(layer.get());
    ripple->update(0.2f);
    EXPECT_FLOAT_EQ(mesh()->vertex({4, 4}).z, 0);
    const gxVertex3F near = mesh()->originalVertex({1, 0});  // 32 from the centre
    // The depth inside the radius drives both phase and strength. Here it is 40 - 32 = 8, so the
    // strength is (8 / 40)^2 = 0.04 and the height about 0.28. The far corner {4, 4} is 160 away
    // and stays at 0.
    const float inner = 40 - near.x;
    EXPECT_NEAR(mesh()->vertex({1, 0}).z, sinf(0.2f * pi * 2 + inner * 0.1f) * 8 * powf(inner / 40, 2), 1e-4);

    // Neighbouring tiles jump in opposite directions; a wave lifts a whole tile.
    auto jump = GXJumpTiles3D::actionWithDuration(1, CGSize{2, 2}, 1, 5);
    jump->startWithTarget(layer.get());
    // A quarter of a single jump is its peak, where the sine is 1, so tiles are at the full
    // amplitude of 5. The sign follows x + y: even is up, odd is down.
    jump->update(0.25f);
    EXPECT_NEAR(tiles()->tile({0, 0}).tr.z, 5, 1e-4);
    EXPECT_NEAR(tiles()->tile({1, 0}).bl.z, -5, 1e-4);
    EXPECT_NEAR(tiles()->tile({1, 1}).br.z, 5, 1e-4);
    auto tileWaves = GXWavesTiles3D::actionWithDuration(1, CGSize{2, 2}, 1, 5);
    tileWaves->startWithTarget(layer.get());
    tileWaves->update(0.4f);
    const gxQuad3 q = tiles()->tile({1, 0});
    EXPECT_NE(q.bl.z, 0);
    // Exact equality holds because one height applies to the whole tile; heights worked out per
    // corner would differ.
    EXPECT_EQ(q.tr.z, q.bl.z);

    // The vertical flip ends upside down: the bottom edge on top and the top edge at 0.
    auto flip = GXFlipY3D::actionWithDuration(1);
    flip->startWithTarget(layer.get());
    const float top = mesh()->originalVertex({1, 1}).y;
    flip->update(1);
    EXPECT_NEAR(mesh()->vertex({0, 0}).y, top, 1e-3);
    EXPECT_NEAR(mesh()->vertex({1, 1}).y, 0, 1e-3);
}

// The ramped effect and its reverse run through the action manager; the reverse ramps the
// effect running backwards.
TEST_F(GXEffectsTest, AmplitudeWrappersRunForwardsAndReversed) {
    constexpr float pi = 3.1415927f;
    auto waves = GXWaves3D::actionWithDuration(1, CGSize{4, 3}, 1, 10);
    auto accel = GXAccelAmplitude::actionWithAction(waves.get(), 1);
    layer->runAction(accel.get());
    // This step only starts the clock of the action and its 0.1 is not counted. The next step
    // therefore brings it to 0.5, not 0.6.
    director->scheduler()->update(0.1f);  // the first step is time 0
    director->scheduler()->update(0.5f);
    const gxVertex3F o = mesh()->originalVertex({2, 1});
    // The ramp with rate 1 scales the amplitude by the time, here 0.5. With the point at (64, 32)
    // the angle is pi + 0.96, which gives about -0.819 × 10 × 0.5 = -4.1.
    EXPECT_NEAR(mesh()->vertex({2, 1}).z, sinf(0.5f * pi * 2 + (o.x + o.y) * 0.01f) * 10 * 0.5f, 1e-3);
    // The running wrapper is taken off before its reverse is started by hand, so that one effect
    // at a time drives the layer's grid.
    layer->stopAllActions();

    auto reversed = base::dynamic_ref_cast<GXActionInterval>(accel->reverse());
    ASSERT_TRUE(reversed);
    reversed->startWithTarget(layer.get());
    reversed->update(0.25f);
    // Two times are at work: the waves run backwards and stand at 1 - 0.25 = 0.75, while the ramp
    // still grows forwards and stands at 0.25. The height is about -0.574 × 10 × 0.25 = -1.43.
    EXPECT_NEAR(mesh()->vertex({2, 1}).z, sinf(0.75f * pi * 2 + (o.x + o.y) * 0.01f) * 10 * 0.25f, 1e-3);
}
