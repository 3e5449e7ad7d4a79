#include "engine-extras/tilemaps/GXTMXTiledMap.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "engine-extras/tilemaps/testing/GXTMXTesting.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

namespace {

constexpr uint32_t H = kGXTMXTileHorizontalFlag, V = kGXTMXTileVerticalFlag, D = kGXTMXTileDiagonalFlag;

class GXTMXTiledMapTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        width = 128;
        height = 96;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        ASSERT_TRUE(gxtmxtest::writeTilesetPNG((folder / "tiles.png").string()));
    }
    void TearDown() override {
        GLViewFixture::TearDown();
        GXTextureCache::purgeSharedTextureCache();
    }

    // A map of the two-tile picture (tiles 32 × tileHeight) with the given layers.
    base::Ref<GXTMXTiledMap> map(const std::string& orientation, int w, int h, int tileW, int tileH,
                                 const std::string& layers, std::string* error = nullptr) {
        const std::string xml = "<map orientation=\"" + orientation + "\" width=\"" + std::to_string(w) +
                                "\" height=\"" + std::to_string(h) + "\" tilewidth=\"" + std::to_string(tileW) +
                                "\" tileheight=\"" + std::to_string(tileH) +
                                "\"><tileset firstgid=\"1\" name=\"t\" tilewidth=\"32\" tileheight=\"" +
                                std::to_string(tileH) + "\"><image source=\"tiles.png\"/></tileset>" + layers +
                                "</map>";
        std::string reason;
        auto result = GXTMXTiledMap::tiledMapWithXML(xml, folder.path().string(), &reason);
        EXPECT_TRUE(result || error) << reason;
        if (error) *error = reason;
        return result;
    }
    // A layer element; attributes and children (properties) are added as given.
    static std::string layer(const std::string& name, int w, int h, const std::vector<uint32_t>& gids,
                             const std::string& attributes = "", const std::string& children = "",
                             const std::string& encoding = "zlib") {
        return "<layer name=\"" + name + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) +
               "\"" + attributes + ">" + children + gxtmxtest::dataElement(gids, encoding) + "</layer>";
    }
    static std::string vertexZ(const std::string& value) {
        return "<properties><property name=\"gx_vertexz\" value=\"" + value + "\"/></properties>";
    }
    static std::vector<uint32_t> filled(int count, uint32_t gid) { return std::vector<uint32_t>(size_t(count), gid); }

    // The frame of the map on screen.
    base::Ref<host::Image> show(GXNode* node) {
        auto scene = GXScene::node();
        scene->addChild(node);
        GXDirector::sharedDirector()->runWithScene(scene.get());
        GXDirector::sharedDirector()->drawScene();
        return host::Screenshot::imageOfSurface(*view->surface());
    }
    long offFromGolden(const host::Image& image, const std::string& name) {
        return gxtest::goldenPixelsDiffering(image.pixels(), int(width), int(height),
                                             std::string(GX_TILEMAPS_TESTDATA) + "/" + name + ".png");
    }

    base::testing::TemporaryDirectory folder;
};

// The colour at (x, y) of a screenshot, y measured from the top.
std::vector<int> colourAt(const host::Image& image, int x, int y) {
    const uint8_t* p = image.pixels().data() + (size_t(y) * size_t(image.width()) + size_t(x)) * 4;
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST_F(GXTMXTiledMapTest, CellPositionsPerOrientation) {
    const struct {
        const char* orientation;
        int tileW, tileH;
        CGPoint cell, position;
    } cases[] = {
        {"orthogonal", 32, 32, {0, 0}, {0, 288}},
        {"orthogonal", 32, 32, {3, 9}, {96, 0}},
        {"isometric", 64, 32, {0, 0}, {288, 288}},
        {"isometric", 64, 32, {2, 1}, {320, 240}},
        {"hexagonal", 32, 32, {1, 0}, {24, 272}},
        {"hexagonal", 32, 32, {2, 0}, {48, 288}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.orientation) + " " + std::to_string(int(c.cell.x)) + "," + std::to_string(int(c.cell.y)));
        auto tiled = map(c.orientation, 10, 10, c.tileW, c.tileH, layer("l", 10, 10, filled(100, 0)));
        ASSERT_TRUE(tiled);
        const CGPoint at = tiled->layerNamed("l")->positionAt(c.cell);
        EXPECT_FLOAT_EQ(at.x, c.position.x);
        EXPECT_FLOAT_EQ(at.y, c.position.y);
    }
}

TEST_F(GXTMXTiledMapTest, LayersPropertiesAndAutomaticVertexZ) {
    const std::string layers = layer("floor", 10, 10, filled(100, 2), "", vertexZ("automatic")) +
                               layer("gone", 10, 10, filled(100, 1), " visible=\"0\"") +
                               layer("fixed", 10, 10, filled(100, 0)) + layer("deep", 1, 1, {0}, "", vertexZ("-7"));
    auto tiled = map("orthogonal", 10, 10, 32, 32, layers);
    ASSERT_TRUE(tiled);
    // The hidden layer makes no child and leaves no gap in the tags.
    ASSERT_EQ(tiled->childrenCount(), 3u);
    EXPECT_EQ(tiled->layerNamed("gone"), nullptr);
    EXPECT_EQ(tiled->getChildByTag(1), tiled->layerNamed("fixed"));
    EXPECT_EQ(tiled->layerNamed("fixed")->zOrder(), 1);
    EXPECT_EQ(tiled->contentSize().width, 320);
    GXTMXLayer* floor = tiled->layerNamed("floor");
    EXPECT_TRUE(floor->useAutomaticVertexZ());
    EXPECT_EQ(floor->vertexZForPos(CGPoint{4, 9}), -1);
    EXPECT_EQ(floor->vertexZForPos(CGPoint{4, 0}), -10);
    EXPECT_EQ(floor->textureAtlas()->totalQuads(), 100u);
    EXPECT_EQ(tiled->layerNamed("deep")->vertexZForPos(CGPoint{0, 0}), -7);
    // A layer with no tile has no tileset and no quads.
    EXPECT_EQ(tiled->layerNamed("fixed")->tileset(), nullptr);
    EXPECT_EQ(tiled->layerNamed("fixed")->textureAtlas()->totalQuads(), 0u);
}

// The alpha-test program is shared: each layer draws with its own threshold, whatever another layer
// (or a clipping node) set on the program since.
TEST_F(GXTMXTiledMapTest, EachAutomaticLayerDrawsWithItsOwnAlphaThreshold) {
    auto withAlpha = [](const std::string& value) {
        return "<properties><property name=\"gx_vertexz\" value=\"automatic\"/><property name=\"gx_alpha_func\" "
               "value=\"" + value + "\"/></properties>";
    };
    auto tiled = map("orthogonal", 1, 1, 32, 32,
                     layer("low", 1, 1, {1}, "", withAlpha("0.25")) + layer("high", 1, 1, {1}, "", withAlpha("0.75")));
    ASSERT_TRUE(tiled);
    for (const auto& [name, threshold] : {std::pair{"low", 0.25f}, std::pair{"high", 0.75f}, std::pair{"low", 0.25f}}) {
        GXTMXLayer* l = tiled->layerNamed(name);
        l->draw();
        GXGLProgram* program = l->shaderProgram();
        ASSERT_TRUE(program);
        GLfloat value = -1;
        glGetUniformfv(program->program(), program->uniformLocationForName(kGXUniformAlphaTestValue), &value);
        EXPECT_FLOAT_EQ(value, threshold) << name;
    }
}

TEST_F(GXTMXTiledMapTest, EditingCellsKeepsQuadsAndTileSpritesInStep) {
    // Cells 0, 1 and 3 of a 2 × 2 layer have tiles; 2 is empty.
    auto tiled = map("orthogonal", 2, 2, 32, 32, layer("l", 2, 2, {1, 2, 0, 1}));
    ASSERT_TRUE(tiled);
    GXTMXLayer* l = tiled->layerNamed("l");
    GXTextureAtlas* atlas = l->textureAtlas();
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{0, 1, 3}));

    GXSprite* last = l->tileAt(CGPoint{1, 1});
    ASSERT_TRUE(last);
    EXPECT_EQ(l->tileAt(CGPoint{1, 1}), last);
    EXPECT_EQ(last->atlasIndex(), 2u);
    EXPECT_EQ(l->tileAt(CGPoint{0, 1}), nullptr);
    EXPECT_EQ(l->tileAt(CGPoint{5, 5}), nullptr);

    // The same GID and flags change nothing.
    const gxV3F_C4B_T2F_Quad before = atlas->quads()[1];
    l->setTileGID(2, CGPoint{1, 0});
    EXPECT_EQ(std::memcmp(&before, &atlas->quads()[1], sizeof before), 0);

    // Filling the empty cell puts its quad in cell order and moves the later sprite up.
    l->setTileGID(2, CGPoint{0, 1});
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(atlas->totalQuads(), 4u);
    EXPECT_EQ(last->atlasIndex(), 3u);
    EXPECT_EQ(l->tileGIDAt(CGPoint{0, 1}), 2u);

    // Emptying a cell takes its quad away and moves the later sprite down.
    l->setTileGID(0, CGPoint{0, 0});
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(atlas->totalQuads(), 3u);
    EXPECT_EQ(last->atlasIndex(), 2u);

    // Changing a cell with a sprite changes the sprite's picture; flags come back with the GID.
    l->setTileGID(2, CGPoint{1, 1}, V);
    uint32_t flags = 0;
    EXPECT_EQ(l->tileGIDAt(CGPoint{1, 1}, &flags), 2u);
    EXPECT_EQ(flags, V);
    EXPECT_TRUE(last->flipY());
    EXPECT_FLOAT_EQ(last->textureRect().origin.x, 32);
    // Taking the flags away again turns the sprite back.
    l->setTileGID(2, CGPoint{1, 1});
    EXPECT_EQ(l->tileGIDAt(CGPoint{1, 1}, &flags), 2u);
    EXPECT_EQ(flags, 0u);
    EXPECT_FALSE(last->flipY());

    // Removing the sprite empties its cell.
    l->removeChild(last, true);
    EXPECT_EQ(l->tileGIDAt(CGPoint{1, 1}), 0u);
    EXPECT_EQ(atlas->totalQuads(), 2u);

    // GIDs outside the tileset and cells outside the layer are not taken.
    l->setTileGID(9, CGPoint{0, 0});
    l->setTileGID(1, CGPoint{2, 0});
    EXPECT_EQ(l->tileGIDAt(CGPoint{0, 0}), 0u);
    EXPECT_EQ(atlas->totalQuads(), 2u);

    // A released layer is drawn as it was; its cells read as empty and take no change.
    l->releaseMap();
    EXPECT_EQ(l->tileGIDAt(CGPoint{1, 0}), 0u);
    EXPECT_EQ(l->tileAt(CGPoint{1, 0}), nullptr);
    l->setTileGID(1, CGPoint{1, 0});
    l->removeTileAt(CGPoint{0, 1});
    EXPECT_EQ(atlas->totalQuads(), 2u);
}

// A tile sprite's z orders it among the layer's children only: the layer's quads stay in cell
// order, so the cells edited afterwards still find their own quads.
TEST_F(GXTMXTiledMapTest, ReorderingATileSpriteKeepsEveryCellOnItsQuad) {
    const std::vector<uint32_t> wanted = {2, 1, 1 | H, 1, 0, 1, 2, 2};
    auto made = map("orthogonal", 4, 2, 32, 32, layer("l", 4, 2, wanted));
    auto edited = map("orthogonal", 4, 2, 32, 32, layer("l", 4, 2, filled(8, 1)));
    ASSERT_TRUE(made && edited);
    GXTMXLayer* l = edited->layerNamed("l");
    GXSprite* last = l->tileAt(CGPoint{3, 1});
    GXSprite* second = l->tileAt(CGPoint{1, 0});
    ASSERT_TRUE(last && second);
    const std::vector<gxV3F_C4B_T2F_Quad> quads(l->textureAtlas()->quads(), l->textureAtlas()->quads() + 8);

    auto scene = GXScene::node();
    scene->addChild(made.get());
    scene->addChild(edited.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    auto frameOf = [&](GXNode* shown) {
        made->setVisible(shown == made.get());
        edited->setVisible(shown == edited.get());
        GXDirector::sharedDirector()->drawScene();
        return host::Screenshot::imageOfSurface(*view->surface());
    };

    last->setZOrder(-1);
    l->reorderChild(second, 100);
    ASSERT_TRUE(frameOf(edited.get()));  // drawing sorts the children
    EXPECT_EQ(last->zOrder(), -1);
    EXPECT_EQ(l->children()->objectAtIndex(0), last) << "the children are sorted by their z";
    EXPECT_EQ(last->atlasIndex(), 7u);
    EXPECT_EQ(second->atlasIndex(), 1u);
    for (uint32_t i = 0; i < quads.size(); ++i)
        EXPECT_EQ(std::memcmp(&quads[i], &l->textureAtlas()->quads()[i], sizeof quads[i]), 0) << "quad " << i;

    for (uint32_t i = 0; i < wanted.size(); ++i) {
        l->setTileGID(wanted[i] & kGXFlippedMask, CGPoint{float(i % 4), float(i / 4)}, wanted[i] & kGXFlipedAll);
    }
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{0, 1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(last->atlasIndex(), 6u);
    l->removeChild(last, true);
    l->setTileGID(2, CGPoint{3, 1});
    const base::Ref<host::Image> wantedFrame = frameOf(made.get());
    const base::Ref<host::Image> editedFrame = frameOf(edited.get());
    ASSERT_TRUE(wantedFrame && editedFrame);
    EXPECT_EQ(gxtest::pixelsDiffering(wantedFrame->pixels(), editedFrame->pixels()), 0u);
}

TEST_F(GXTMXTiledMapTest, RemovingAllTileSpritesEmptiesOnlyTheirCells) {
    auto tiled = map("orthogonal", 2, 2, 32, 32, layer("l", 2, 2, {1, 2, 0, 1}));
    ASSERT_TRUE(tiled);
    GXTMXLayer* l = tiled->layerNamed("l");
    ASSERT_TRUE(l->tileAt(CGPoint{1, 0}));
    const gxV3F_C4B_T2F_Quad kept = l->textureAtlas()->quads()[2];

    l->removeAllChildren();
    EXPECT_EQ(l->childrenCount(), 0u);
    EXPECT_EQ(l->tileGIDAt(CGPoint{1, 0}), 0u);
    EXPECT_EQ(l->tileGIDAt(CGPoint{0, 0}), 1u);
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{0, 3}));
    ASSERT_EQ(l->textureAtlas()->totalQuads(), 2u);
    EXPECT_EQ(std::memcmp(&kept, &l->textureAtlas()->quads()[1], sizeof kept), 0);

    // The cells left keep taking edits in step with their quads.
    l->setTileGID(2, CGPoint{1, 1});
    EXPECT_EQ(l->textureAtlas()->totalQuads(), 2u);
    l->setTileGID(2, CGPoint{1, 0});
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(l->textureAtlas()->totalQuads(), 3u);
}

TEST_F(GXTMXTiledMapTest, FlagBitsOnAnEmptyCellLeaveItEmpty) {
    auto tiled = map("orthogonal", 2, 1, 32, 32, layer("l", 2, 1, {H | V, 1}));
    ASSERT_TRUE(tiled);
    GXTMXLayer* l = tiled->layerNamed("l");
    EXPECT_EQ(l->atlasIndexArray(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(l->textureAtlas()->totalQuads(), 1u);
    uint32_t flags = 1;
    EXPECT_EQ(l->tileGIDAt(CGPoint{0, 0}, &flags), 0u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(l->tileAt(CGPoint{0, 0}), nullptr);
}

TEST_F(GXTMXTiledMapTest, MapsWithTilesOutsideTheirTilesetAreRefused) {
    const struct {
        const char* name;
        std::vector<uint32_t> gids;
        const char* reason;
    } cases[] = {
        {"past the last tile", {1, 3}, "outside tileset"},
        {"far past with flags", {0x1FFFFFFF | H, 1}, "outside tileset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(map("orthogonal", 2, 1, 32, 32, layer("l", 2, 1, c.gids), &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(GXTMXTiledMap::tiledMapWithXML(
        R"(<map width="1" height="1"><tileset firstgid="1" tilewidth="8" tileheight="8"><image source="none.png"/></tileset>
<layer name="l" width="1" height="1"><data encoding="csv">1</data></layer></map>)",
        folder.path().string(), &error));
    EXPECT_NE(error.find("none.png"), std::string::npos) << error;
    // A tileset of single pictures has no picture of its own to cut tiles from.
    EXPECT_FALSE(GXTMXTiledMap::tiledMapWithXML(
        R"(<map width="1" height="1"><tileset firstgid="1" name="pictures" tilewidth="32" tileheight="32">
<tile id="0"><image source="tiles.png"/></tile><tile id="1"><image source="tiles.png"/></tile></tileset>
<layer name="l" width="1" height="1"><data encoding="csv">2</data></layer></map>)",
        folder.path().string(), &error));
    EXPECT_NE(error.find("tileset \"pictures\" of layer \"l\" has no picture"), std::string::npos) << error;
}

// A layer takes the last tileset, in the map's order, that starts at or below its largest tile;
// the tile numbers are read without their flag bits. Each tileset holds two tiles.
TEST_F(GXTMXTiledMapTest, ALayerTakesTheLastTilesetStartingAtOrBelowItsLargestTile) {
    const auto tileset = [](const char* name, int firstGid) {
        return "<tileset firstgid=\"" + std::to_string(firstGid) + "\" name=\"" + name +
               "\" tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\"/></tileset>";
    };
    const std::string ordered = tileset("z", 0) + tileset("a", 1) + tileset("b", 3) + tileset("c", 5);
    const std::string unordered = tileset("a", 1) + tileset("c", 5) + tileset("b", 3);
    const struct {
        const char* name;
        const std::string& tilesets;
        std::vector<uint32_t> gids;
        const char* chosen;  // null: no tileset
        bool refused;        // a tile of the layer lies outside the chosen tileset
    } cases[] = {
        {"first tileset", ordered, {1, 0}, "a", false},
        {"middle tileset", ordered, {4, 3}, "b", false},
        {"last tileset, flipped", ordered, {5 | H, 6 | D}, "c", false},
        {"flag bits alone do not raise the choice", ordered, {H | V, 3}, "b", false},
        {"flag bits alone count as tile 0", ordered, {H | V, 0}, "z", false},
        {"empty layer", ordered, {0, 0}, nullptr, false},
        {"the largest tile decides", ordered, {1, 5}, "c", true},
        {"last in the map's order, not by first tile", unordered, {5, 0}, "b", true},
        {"below every later tileset", unordered, {2, 1}, "a", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = R"(<map orientation="orthogonal" width="2" height="1" tilewidth="32" tileheight="32">)" +
                                c.tilesets + layer("l", 2, 1, c.gids) + "</map>";
        std::string error;
        auto tiled = GXTMXTiledMap::tiledMapWithXML(xml, folder.path().string(), &error);
        if (c.refused) {
            EXPECT_FALSE(tiled);
            EXPECT_NE(error.find("outside tileset \"" + std::string(c.chosen) + "\""), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(tiled) << error;
        const GXTMXTilesetInfo* chosen = tiled->layerNamed("l")->tileset();
        if (!c.chosen) {
            EXPECT_EQ(chosen, nullptr);
        } else {
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->name, c.chosen);
        }
    }
}

// The quartered tile plain, flipped across, flipped down, and turned by the diagonal flag with each
// mix of the others, then the framed tile; a second, offset layer above mixes them with an empty cell.
TEST_F(GXTMXTiledMapTest, OrthogonalGoldenFrameShowsEveryFlip) {
    const std::vector<uint32_t> gids = {1, 1 | H, 1 | V, 1 | D | H, 1 | D | V, 1 | D | H | V, 1 | D, 2,
                                        2, 0, 1, 2};
    // The second layer is lifted two rows by its offset, to the top of the map.
    auto tiled = map("orthogonal", 4, 3, 32, 32,
                     layer("a", 4, 2, {gids.begin(), gids.begin() + 8}, "", "", "gzip") +
                         layer("b", 4, 1, {gids.begin() + 8, gids.end()}, " y=\"-2\"", "", "csv"));
    ASSERT_TRUE(tiled);
    auto image = show(tiled.get());
    ASSERT_TRUE(image);
    // The top-left quarter of each turned tile shows the quarter a diagonal flip brings there.
    const struct {
        int column, row;
        std::vector<int> colour;
    } quarters[] = {
        {0, 0, {220, 0, 0}},   {1, 0, {0, 200, 0}},   {2, 0, {0, 0, 220}},  {3, 0, {0, 0, 220}},
        {0, 1, {0, 200, 0}},   {1, 1, {230, 210, 0}}, {2, 1, {220, 0, 0}},
    };
    for (const auto& q : quarters) {
        SCOPED_TRACE(std::to_string(q.column) + "," + std::to_string(q.row));
        EXPECT_EQ(colourAt(*image, q.column * 32 + 8, 32 + q.row * 32 + 8), q.colour);
    }
    const long off = offFromGolden(*image, "orthogonal_flips");
    ASSERT_GE(off, 0);
    EXPECT_LE(off, 8) << off << " pixels differ";
}

// Asking for the sprite of a cell does not change its picture: flips, turns and all.
TEST_F(GXTMXTiledMapTest, TileSpritesKeepTheirCellsPicture) {
    const std::vector<uint32_t> gids = {1, 1 | H, 1 | V, 1 | D | H, 1 | D | V, 1 | D | H | V, 1 | D, 2,
                                        2, 0, 1, 2};
    auto tiled = map("orthogonal", 4, 3, 32, 32,
                     layer("a", 4, 2, {gids.begin(), gids.begin() + 8}) +
                         layer("b", 4, 1, {gids.begin() + 8, gids.end()}, " y=\"-2\""));
    ASSERT_TRUE(tiled);
    for (const char* name : {"a", "b"}) {
        GXTMXLayer* l = tiled->layerNamed(name);
        for (int y = 0; y < int(l->layerSize().height); ++y) {
            for (int x = 0; x < 4; ++x) (void)l->tileAt(CGPoint{float(x), float(y)});
        }
    }
    EXPECT_TRUE(tiled->layerNamed("a")->tileAt(CGPoint{2, 0})->flipY());
    const long off = offFromGolden(*show(tiled.get()), "orthogonal_flips");
    ASSERT_GE(off, 0);
    EXPECT_LE(off, 8) << off << " pixels differ";
}

TEST_F(GXTMXTiledMapTest, IsometricGoldenFrame) {
    std::vector<uint32_t> gids;
    for (int i = 0; i < 16; ++i) gids.push_back(uint32_t(1 + i % 4));
    auto tiled = map("isometric", 4, 4, 32, 16, layer("iso", 4, 4, gids));
    ASSERT_TRUE(tiled);
    const long off = offFromGolden(*show(tiled.get()), "isometric");
    ASSERT_GE(off, 0);
    EXPECT_LE(off, 8) << off << " pixels differ";
}

// Cells changed one by one (new pictures, flags, a cell with a sprite emptied) show what a map
// made with those cells shows.
TEST_F(GXTMXTiledMapTest, EditedCellsLookLikeAMapMadeWithThem) {
    const std::vector<uint32_t> wanted = {1, 1 | H, 1 | V, 1 | D | H, 1 | D | V, 1 | D | H | V, 1 | D, 0};
    auto made = map("orthogonal", 4, 2, 32, 32, layer("l", 4, 2, wanted));
    auto edited = map("orthogonal", 4, 2, 32, 32, layer("l", 4, 2, filled(8, 2)));
    ASSERT_TRUE(made && edited);
    GXTMXLayer* l = edited->layerNamed("l");
    ASSERT_TRUE(l->tileAt(CGPoint{3, 1}));
    for (uint32_t i = 0; i < wanted.size(); ++i) {
        const CGPoint cell{float(i % 4), float(i / 4)};
        l->setTileGID(wanted[i] & kGXFlippedMask, cell, wanted[i] & kGXFlipedAll);
        uint32_t flags = 0;
        EXPECT_EQ(l->tileGIDAt(cell, &flags) | flags, wanted[i]) << i;
    }
    EXPECT_EQ(l->textureAtlas()->totalQuads(), 7u);
    EXPECT_EQ(l->childrenCount(), 0u) << "the emptied cell's sprite is gone";

    auto scene = GXScene::node();
    scene->addChild(made.get());
    scene->addChild(edited.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    std::vector<base::Ref<host::Image>> frames;
    for (GXNode* shown : {made.get(), edited.get()}) {
        made->setVisible(shown == made.get());
        edited->setVisible(shown == edited.get());
        GXDirector::sharedDirector()->drawScene();
        frames.push_back(host::Screenshot::imageOfSurface(*view->surface()));
        ASSERT_TRUE(frames.back());
    }
    EXPECT_EQ(gxtest::pixelsDiffering(frames[0]->pixels(), frames[1]->pixels()), 0u);
}

// A map read from its file finds its tileset picture beside it and answers for its own
// properties, object groups and tiles; a file that is not there is refused with the reason.
TEST_F(GXTMXTiledMapTest, MapFromAFileAnswersItsPropertiesGroupsAndTiles) {
    std::ofstream(folder / "party.tmx") << R"(<map width="2" height="1" tilewidth="32" tileheight="32">
 <properties><property name="music" value="party"/></properties>
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32"><image source="tiles.png"/>
  <tile id="1"><properties><property name="kind" value="frame"/></properties></tile></tileset>
 <layer name="l" width="2" height="1"><data encoding="csv">1,2</data></layer>
 <objectgroup name="spots"><object name="cake" x="3" y="4"/></objectgroup>
</map>)";
    std::string error;
    auto tiled = GXTMXTiledMap::tiledMapWithTMXFile((folder / "party.tmx").string(), &error);
    ASSERT_TRUE(tiled) << error;
    EXPECT_EQ(tiled->layerNamed("l")->textureAtlas()->totalQuads(), 2u);
    EXPECT_EQ(tiled->propertyNamed("music").asString(), "party");
    EXPECT_TRUE(tiled->propertyNamed("none").isNull());
    ASSERT_TRUE(tiled->objectGroupNamed("spots"));
    EXPECT_TRUE(tiled->objectGroupNamed("spots")->objectNamed("cake"));
    EXPECT_EQ(tiled->objectGroupNamed("none"), nullptr);
    ASSERT_TRUE(tiled->propertiesForGID(2));
    EXPECT_EQ(tiled->propertiesForGID(2)->at("kind").asString(), "frame");
    EXPECT_EQ(tiled->propertiesForGID(1), nullptr);

    EXPECT_FALSE(GXTMXTiledMap::tiledMapWithTMXFile((folder / "absent.tmx").string(), &error));
    EXPECT_NE(error.find("absent.tmx"), std::string::npos) << error;
}
