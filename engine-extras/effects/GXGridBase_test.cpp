/*
 * Exercises the grid meshes and the actions that move them against a real GL view. The first cases
 * build grids over a small texture and check layout, range handling and reuse. Later ones start
 * grid actions on a node and watch its grid slot being filled, kept or refused, then drive the
 * amplitude wrappers with a recording probe. The last compares rendered pixels with and without a
 * grid. State carries over within a case, above all the reuse count, so the order of steps there
 * matters.
 */
#include "engine-extras/effects/GXGridBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "base/value/Exception.h"
#include "engine-extras/effects/GXGridAction.h"
#include "engine-extras/render/GXRenderTexture.h"
#include "engine/director/GXDirector.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

class GXGridBaseTest : public gxtest::GLViewFixture {
protected:
    // The size is assigned before the base SetUp so that it is already in place when that runs.
    // The projection is set afterwards, on the shared director.
    void SetUp() override {
        width = 480;
        height = 320;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    }
    // A 64 × 32 texture in a 64 × 64 store, so flipped coordinates differ from plain ones.
    base::Ref<GXTexture2D> texture() {
        // Four bytes per RGBA8888 pixel. Only the size of the texture matters to the mesh cases,
        // so its contents are all zero.
        std::vector<uint8_t> zeros(64 * 64 * 4, 0);
        auto t = base::make<GXTexture2D>();
        return t->initWithData(zeros.data(), kGXPixelFormatRGBA8888, 64, 64, CGSize{64, 32}) ? t : nullptr;
    }
};

// Gives "name: reason" of a base::Exception thrown by f, or an empty string when f returns
// normally. Other exception types pass through and fail the test.
std::string raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const base::Exception& e) {
        return e.name() + ": " + e.reason();
    }
    return "";
}

}  // namespace

TEST_F(GXGridBaseTest, ScreenGridHasAPowerOfTwoTextureOfTheScreensContentSize) {
    auto grid = GXGrid3D::gridWithSize(CGSize{4, 2});
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->texture()->pixelsWide(), 512u);
    EXPECT_EQ(grid->texture()->pixelsHigh(), 512u);
    EXPECT_EQ(grid->texture()->contentSizeInPixels().width, 480);
    EXPECT_EQ(grid->texture()->contentSizeInPixels().height, 320);
    // The step divides the content size, not the 512 × 512 store: 480 / 4 = 120 and 320 / 2 = 160.
    EXPECT_FLOAT_EQ(grid->step().x, 120);
    EXPECT_FLOAT_EQ(grid->step().y, 160);
    EXPECT_FALSE(grid->active());
    // "Dimensions = 4x2" has 16 characters and the closing bracket makes 17, so the match has to
    // sit at the very end of the description.
    EXPECT_EQ(grid->description().find("Dimensions = 4x2"), grid->description().size() - 17);
}

TEST_F(GXGridBaseTest, MeshLayoutsAndFlippedTextureCoordinates) {
    auto t = texture();
    ASSERT_TRUE(t);
    auto grid = GXGrid3D::gridWithSize(CGSize{1, 1}, t.get(), false);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->vertices().size(), 4u);
    // With H = 1 the corners are numbered bottom-left 0, top-left 1, bottom-right 2, top-right 3.
    // The two triangles are therefore 0, 2, 1 and 2, 3, 1, sharing the diagonal from 2 to 1.
    EXPECT_EQ(grid->indices(), (std::vector<uint16_t>{0, 2, 1, 2, 3, 1}));
    const gxVertex3F corner = grid->vertex({1, 1});
    EXPECT_FLOAT_EQ(corner.x, 64);
    EXPECT_FLOAT_EQ(corner.y, 32);
    EXPECT_FLOAT_EQ(grid->texCoordinates()[0].v, 0);
    // The change rebuilds the mesh, so the coordinates are read again from the same grid.
    grid->setIsTextureFlipped(true);
    // Row 0 maps to the top of the image: 32 of 64 texture rows.
    EXPECT_FLOAT_EQ(grid->texCoordinates()[0].v, 0.5f);
    EXPECT_FLOAT_EQ(grid->texCoordinates()[1].v, 0);

    auto tiled = GXTiledGrid3D::gridWithSize(CGSize{2, 3}, t.get(), false);
    ASSERT_TRUE(tiled);
    ASSERT_EQ(tiled->tiles().size(), 6u);
    // Tile (1, 2) is element 1·3 + 2, its corners bottom-left, bottom-right, top-left, top-right.
    const gxQuad3 q = tiled->tiles()[5];
    // Each tile is 64 / 2 = 32 wide and 32 / 3 high, so tile (1, 2) spans x 32 to 64 and y 21.33
    // to 32.
    EXPECT_FLOAT_EQ(q.bl.x, 32);
    EXPECT_NEAR(q.bl.y, 32.0f / 3 * 2, 1e-4);
    EXPECT_FLOAT_EQ(q.tr.x, 64);
    EXPECT_NEAR(q.tr.y, 32, 1e-4);
    // Six indices per tile put those of the second tile at 6 to 11. They refer to its own vertices
    // 4 to 7, since tiles share none.
    EXPECT_EQ(std::vector<uint16_t>(tiled->indices().begin() + 6, tiled->indices().begin() + 12),
              (std::vector<uint16_t>{4, 5, 6, 5, 6, 7}));
}

TEST_F(GXGridBaseTest, OutOfRangeGridPointsAndImpossibleSizesAreRefused) {
    auto t = texture();
    auto grid = GXGrid3D::gridWithSize(CGSize{2, 2}, t.get(), false);
    // In a 2 × 2 grid the points run from 0 to 2, so x = 3 is outside: the write is dropped and
    // the read answers zeros instead of the 9 just passed.
    grid->setVertex({3, 0}, gxVertex3F{9, 9, 9});
    EXPECT_FLOAT_EQ(grid->vertex({3, 0}).x, 0);
    EXPECT_FALSE(GXGrid3D::gridWithSize(CGSize{0, 2}, t.get(), false));
    EXPECT_FALSE(GXGrid3D::gridWithSize(CGSize{1.5f, 2}, t.get(), false));
    // More vertices than 16-bit indices reach: four per tile, or one per grid point when shared.
    EXPECT_FALSE(GXTiledGrid3D::gridWithSize(CGSize{200, 200}, t.get(), false));
    // Just over the limit: 129 · 128 · 4 = 66048 vertices, while 16-bit indices reach 65536.
    EXPECT_FALSE(GXTiledGrid3D::gridWithSize(CGSize{129, 128}, t.get(), false));
    // The same size fits when corners are shared, with 130 · 129 = 16770 vertices. The highest
    // index must then be 16769, which shows that the last vertex is used and none beyond it.
    auto shared = GXGrid3D::gridWithSize(CGSize{129, 128}, t.get(), false);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->vertices().size(), 130u * 129u);
    EXPECT_EQ(*std::max_element(shared->indices().begin(), shared->indices().end()), 130 * 129 - 1);
    // Sharing has its limit too: 257 · 257 = 66049 vertices.
    EXPECT_FALSE(GXGrid3D::gridWithSize(CGSize{256, 256}, t.get(), false));
}

TEST_F(GXGridBaseTest, ReuseCopiesTheDeformedMeshWhileCountsRemain) {
    auto grid = GXGrid3D::gridWithSize(CGSize{1, 1}, texture().get(), false);
    grid->setVertex({0, 0}, gxVertex3F{1, 2, 3});
    grid->reuse();
    EXPECT_FLOAT_EQ(grid->originalVertex({0, 0}).z, 0) << "no count, no copy";
    grid->setReuseGrid(2);
    // The copy makes the moved vertex the new original and uses up one count, from 2 to 1.
    grid->reuse();
    EXPECT_FLOAT_EQ(grid->originalVertex({0, 0}).z, 3);
    EXPECT_EQ(grid->reuseGrid(), 1);
}

TEST_F(GXGridBaseTest, AbstractPartsRaise) {
    auto base = base::make<GXGridBase>();
    EXPECT_EQ(raised([&] { base->blit(); }), "GridBase: Abstract class needs implementation");
    // Initialising the bare base class raises as well, because setting up a grid includes building
    // its mesh.
    EXPECT_EQ(raised([&] { base->initWithSize(CGSize{1, 1}, texture().get(), false); }),
              "GridBase: Abstract class needs implementation");
    auto action = GXGridAction::actionWithDuration(1, CGSize{1, 1});
    auto node = GXNode::node();
    EXPECT_EQ(raised([&] { action->startWithTarget(node.get()); }), "GridBase: Abstract class needs implementation");
    auto effect = GXGrid3DAction::actionWithDuration(1, CGSize{1, 1});
    EXPECT_EQ(raised([&] { effect->setAmplitudeRate(1); }), "IntervalAction (Amplitude): Abstract class needs implementation");
}

TEST_F(GXGridBaseTest, GridActionsInstallReplaceReuseAndStopGrids) {
    auto node = GXNode::node();
    GXGrid3DAction::actionWithDuration(1, CGSize{2, 2})->startWithTarget(node.get());
    auto* first = dynamic_cast<GXGrid3D*>(node->grid());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->active());

    // Without a reuse count the next action brings its own grid.
    const base::Ref<GXNodeGrid> keep = first;
    GXGrid3DAction::actionWithDuration(1, CGSize{2, 2})->startWithTarget(node.get());
    EXPECT_NE(node->grid(), first);
    EXPECT_FALSE(first->active());

    auto* second = dynamic_cast<GXGrid3D*>(node->grid());
    GXReuseGrid::actionWithTimes(1)->startWithTarget(node.get());
    EXPECT_EQ(second->reuseGrid(), 1);
    second->setVertex({1, 1}, gxVertex3F{0, 0, 7});
    // Same mesh type and size with one count left: the node keeps its grid, the deformed vertex
    // becomes the original and the count drops to 0.
    GXGrid3DAction::actionWithDuration(1, CGSize{2, 2})->startWithTarget(node.get());
    EXPECT_EQ(node->grid(), second);
    EXPECT_FLOAT_EQ(second->originalVertex({1, 1}).z, 7);
    EXPECT_EQ(second->reuseGrid(), 0);

    second->setReuseGrid(1);
    // Reuse needs both the same size and the same kind of mesh. The two refusals leave the count
    // at 1, which the last check of this case relies on.
    EXPECT_EQ(raised([&] { GXGrid3DAction::actionWithDuration(1, CGSize{3, 2})->startWithTarget(node.get()); }),
              "GridBase: Cannot reuse grid");
    EXPECT_EQ(raised([&] { GXTiledGrid3DAction::actionWithDuration(1, CGSize{2, 2})->startWithTarget(node.get()); }),
              "GridBase: Cannot reuse grid");

    GXStopGrid::action()->startWithTarget(node.get());
    EXPECT_FALSE(second->active());
    GXReuseGrid::actionWithTimes(3)->startWithTarget(node.get());
    EXPECT_EQ(second->reuseGrid(), 1) << "an inactive grid is not reused";
}

TEST_F(GXGridBaseTest, AmplitudeWrappersRampTheEffectAndCopyIt) {
    // Records the last amplitude rate passed to it. It starts at -1, which no case expects, so a
    // wrapper that forwards nothing is noticed.
    struct Probe : GXGrid3DAction {
        float rate = -1;
        void setAmplitudeRate(float r) override { rate = r; }
    };
    // The lambdas capture nothing and so convert to plain function pointers, which lets one table
    // hold three wrapper types. Accel-deccel peaks at the middle and falls back: 1 at 0.5, 0.5 at
    // 0.75 and 0 at the end.
    const struct {
        const char* name;
        base::Ref<GXAmplitudeWrapper> (*make)(GXActionInterval*);
        float time, factor;
    } cases[] = {
        {"accel", [](GXActionInterval* a) -> base::Ref<GXAmplitudeWrapper> { return GXAccelAmplitude::actionWithAction(a, 1); }, 0.5f, 0.5f},
        {"deccel", [](GXActionInterval* a) -> base::Ref<GXAmplitudeWrapper> { return GXDeccelAmplitude::actionWithAction(a, 1); }, 1, 0},
        {"accel-deccel mid", [](GXActionInterval* a) -> base::Ref<GXAmplitudeWrapper> { return GXAccelDeccelAmplitude::actionWithAction(a, 1); }, 0.5f, 1},
        {"accel-deccel 3/4", [](GXActionInterval* a) -> base::Ref<GXAmplitudeWrapper> { return GXAccelDeccelAmplitude::actionWithAction(a, 1); }, 0.75f, 0.5f},
        {"accel-deccel end", [](GXActionInterval* a) -> base::Ref<GXAmplitudeWrapper> { return GXAccelDeccelAmplitude::actionWithAction(a, 1); }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto probe = base::make<Probe>();
        probe->initWithDuration(1, CGSize{1, 1});
        auto wrapper = c.make(probe.get());
        wrapper->update(c.time);
        EXPECT_FLOAT_EQ(probe->rate, c.factor);
    }
    auto wrapper = GXDeccelAmplitude::actionWithAction(GXGrid3DAction::actionWithDuration(1, CGSize{2, 2}).get(), 3);
    wrapper->setRate(2);
    auto copy = base::dynamic_ref_cast<GXDeccelAmplitude>(wrapper->copy());
    ASSERT_TRUE(copy);
    ASSERT_TRUE(copy->inner());
    // The copy must own a separate inner action, while the rate set after creation and the
    // duration carry over.
    EXPECT_NE(copy->inner(), wrapper->inner());
    EXPECT_FLOAT_EQ(copy->rate(), 2);
    EXPECT_FLOAT_EQ(copy->duration(), 3);
}

// A node with a grid drawn into a render texture smaller than the window shows there as it would
// without the grid, and puts back the texture's viewport and projection for the nodes drawn after it
// (the window's stretched those over the texture).
TEST_F(GXGridBaseTest, GridInARenderTextureDrawsIntoTheTexturesViewportAndProjection) {
    for (const GXDirectorProjection projection : {kGXDirectorProjection2D, kGXDirectorProjection3D}) {
        SCOPED_TRACE(projection);
        GXDirector::sharedDirector()->setProjection(projection);
        const auto drawn = [](bool withGrid) {
            auto rt = GXRenderTexture::renderTextureWithWidth(64, 32);
            auto gridded = GXLayerColor::layerWithColor(gxColor4B{0, 255, 0, 255}, 24, 16);
            auto after = GXLayerColor::layerWithColor(gxColor4B{0, 0, 255, 255}, 8, 8);
            after->setPosition(CGPoint{40, 20});
            auto grid = GXGrid3D::gridWithSize(CGSize{1, 1});
            // The grid is attached in both runs and only its active flag differs, so any
            // difference in pixels comes from drawing through the grid.
            grid->setActive(withGrid);
            gridded->setGrid(grid.get());
            rt->beginWithClear(1, 0, 0, 1);
            std::array<GLint, 4> viewport{}, viewportAfter{};
            mxMat4 projectionBefore{}, projectionAfter{};
            // Read after the render texture has begun, so these are the texture's own values and
            // not the window's.
            glGetIntegerv(GL_VIEWPORT, viewport.data());
            matrixGet(MX_PROJECTION, &projectionBefore);
            gridded->visit();
            glGetIntegerv(GL_VIEWPORT, viewportAfter.data());
            matrixGet(MX_PROJECTION, &projectionAfter);
            EXPECT_EQ(viewportAfter, viewport);
            // Compared byte for byte: a matrix that is merely close to the earlier one fails.
            EXPECT_EQ(0, std::memcmp(&projectionBefore, &projectionAfter, sizeof projectionBefore));
            // Drawn after the gridded node and clear of its 24 × 16 area, so a viewport or
            // projection left wrong would displace it in the image.
            after->visit();
            rt->end();
            return rt->newCGImage();
        };
        const auto plain = drawn(false);
        const auto gridded = drawn(true);
        ASSERT_TRUE(plain && gridded);
        EXPECT_EQ(gxtest::pixelsDiffering(gridded->pixels(), plain->pixels(), 8), 0u);
    }
}
