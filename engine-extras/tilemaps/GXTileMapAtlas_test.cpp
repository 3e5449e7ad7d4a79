#include "engine-extras/tilemaps/GXTileMapAtlas.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/Exception.h"
#include "engine-extras/tilemaps/testing/GXTMXTesting.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

namespace {

// An uncompressed TGA of the given depth, rows bottom-up; cells hold (r, g, b) and alpha 255.
void writeTGA(const std::string& path, int width, int height, const std::vector<gxColor3B>& cells, int bits = 24) {
    std::vector<uint8_t> bytes = {0, 0, uint8_t(bits == 8 ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
                                  uint8_t(bits), 0};
    for (const gxColor3B& c : cells) {
        if (bits == 8) {
            bytes.push_back(c.r);
            continue;
        }
        bytes.insert(bytes.end(), {c.b, c.g, c.r});
        if (bits == 32) bytes.push_back(255);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class GXTileMapAtlasTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        width = 96;
        height = 64;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        sheet = (folder / "tiles.png").string();
        ASSERT_TRUE(gxtmxtest::writeTilesetPNG(sheet));
    }
    void TearDown() override {
        GLViewFixture::TearDown();
        GXTextureCache::purgeSharedTextureCache();
    }
    std::string mapFile(int w, int h, const std::vector<gxColor3B>& cells, int bits = 24) {
        const std::string path = (folder / ("map" + std::to_string(++maps) + ".tga")).string();
        writeTGA(path, w, h, cells, bits);
        return path;
    }

    base::testing::TemporaryDirectory folder;
    std::string sheet;
    int maps = 0;
};

}  // namespace

// A 6 × 4 map of 16-point cells over the eight cells of the two-tile sheet: red 1 is the sheet's
// second cell (green), 4 the first of its lower row (blue); red 0 leaves the cell empty.
TEST_F(GXTileMapAtlasTest, GoldenFrameAndCellValues) {
    std::vector<gxColor3B> cells;
    for (int i = 0; i < 24; ++i) cells.push_back(gxColor3B{uint8_t(i % 8), uint8_t(i), 9});
    auto atlas = GXTileMapAtlas::tileMapAtlasWithTileFile(sheet, mapFile(6, 4, cells), 16, 16);
    ASSERT_TRUE(atlas);
    EXPECT_EQ(atlas->itemsToRender(), 21);
    EXPECT_EQ(atlas->contentSize().width, 96);
    // Green and blue are kept but do not choose the picture.
    const gxColor3B cell = atlas->tileAt(CGPoint{3, 1});
    EXPECT_EQ(cell.r, 1);
    EXPECT_EQ(cell.g, 9);
    EXPECT_EQ(cell.b, 9);

    auto scene = GXScene::node();
    scene->addChild(atlas.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_TILEMAPS_TESTDATA) + "/tga_map.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height), path);
    ASSERT_GE(off, 0) << path;
    EXPECT_LE(off, 8) << off << " pixels differ";
}

TEST_F(GXTileMapAtlasTest, OnlyNonEmptyCellsChange) {
    // Cells (0, 0) and (1, 1) have tiles; quads are numbered column by column.
    auto atlas = GXTileMapAtlas::tileMapAtlasWithTileFile(sheet, mapFile(2, 2, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {4, 0, 0}}),
                                                          16, 16);
    ASSERT_TRUE(atlas);
    GXTextureAtlas* quads = atlas->textureAtlas();
    EXPECT_FLOAT_EQ(quads->quads()[1].bl.vertices.x, 16);
    EXPECT_FLOAT_EQ(quads->quads()[1].bl.vertices.y, 16);

    atlas->setTile(gxColor3B{5, 1, 2}, CGPoint{1, 0});  // empty: stays empty
    EXPECT_EQ(atlas->tileAt(CGPoint{1, 0}).r, 0);
    const float before = quads->quads()[1].bl.texCoords.u;
    atlas->setTile(gxColor3B{5, 1, 2}, CGPoint{1, 1});
    EXPECT_EQ(atlas->tileAt(CGPoint{1, 1}).r, 5);
    EXPECT_NE(quads->quads()[1].bl.texCoords.u, before);
    // Tile 0 empties a cell: its quad draws nothing, and the cell takes a tile again later.
    atlas->setTile(gxColor3B{0, 0, 0}, CGPoint{1, 1});
    EXPECT_EQ(atlas->tileAt(CGPoint{1, 1}).r, 0);
    for (const gxV3F_C4B_T2F* v : {&quads->quads()[1].bl, &quads->quads()[1].tr}) {
        EXPECT_FLOAT_EQ(v->vertices.x, 0);
        EXPECT_FLOAT_EQ(v->vertices.y, 0);
    }
    atlas->setTile(gxColor3B{5, 1, 2}, CGPoint{1, 1});
    EXPECT_EQ(atlas->tileAt(CGPoint{1, 1}).r, 5);
    EXPECT_FLOAT_EQ(quads->quads()[1].tr.vertices.x, 32);
    EXPECT_NE(quads->quads()[1].bl.texCoords.u, before);
    // Cells outside the map read as empty and are not written.
    atlas->setTile(gxColor3B{1, 1, 1}, CGPoint{2, 0});
    EXPECT_EQ(atlas->tileAt(CGPoint{-1, 0}).r, 0);
    EXPECT_EQ(atlas->tileAt(CGPoint{0, 7}).r, 0);
    // A released map is drawn as it was and reads and writes nothing.
    atlas->releaseMap();
    EXPECT_EQ(atlas->tileAt(CGPoint{1, 1}).r, 0);
    atlas->setTile(gxColor3B{7, 0, 0}, CGPoint{1, 1});
    EXPECT_EQ(quads->totalQuads(), 2u);
    EXPECT_NE(quads->quads()[1].bl.texCoords.u, before);

    auto empty = GXTileMapAtlas::tileMapAtlasWithTileFile(sheet, mapFile(2, 1, {{0, 3, 3}, {0, 0, 0}}), 16, 16);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->textureAtlas()->capacity(), 0u);
    EXPECT_EQ(empty->quadsToDraw(), 0u);
}

TEST_F(GXTileMapAtlasTest, MapsThatCannotBeReadRaise) {
    const std::string grey = mapFile(2, 1, {{1, 0, 0}, {2, 0, 0}}, 8);
    const std::string wide = mapFile(2, 1, {{1, 0, 0}, {2, 0, 0}}, 32);
    EXPECT_TRUE(GXTileMapAtlas::tileMapAtlasWithTileFile(sheet, wide, 16, 16));
    for (const std::string& map : {(folder / "absent.tga").string(), grey}) {
        SCOPED_TRACE(map);
        try {
            (void)GXTileMapAtlas::tileMapAtlasWithTileFile(sheet, map, 16, 16);
            ADD_FAILURE() << "no exception";
        } catch (const base::Exception& e) {
            EXPECT_EQ(e.name(), "TileMapAtlasLoadTGA");
            EXPECT_EQ(e.reason(), "TileMapAtas cannot load TGA file");
        }
    }
}
