#include "engine-extras/tilemaps/GXTMXMapInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "engine-extras/tilemaps/testing/GXTMXTesting.h"

namespace {

const std::vector<uint32_t> kGIDs = {1, 0, 2 | kGXTMXTileHorizontalFlag, 3 | kGXTMXTileVerticalFlag,
                                     4 | kGXTMXTileDiagonalFlag | kGXTMXTileHorizontalFlag, 0};

// A 3 × 2 map of 32-pixel tiles with one layer of kGIDs in the given data element.
std::string mapWithData(const std::string& data, const std::string& layerAttributes = "") {
    return R"(<?xml version="1.0"?><map version="1.0" orientation="orthogonal" width="3" height="2" tilewidth="32" tileheight="32">
<tileset firstgid="1" name="t" tilewidth="32" tileheight="32"><image source="t.png" width="64" height="64"/></tileset>
<layer name="ground" width="3" height="2")" +
           layerAttributes + ">" + data + "</layer></map>";
}

void writeFile(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

// A map holding `count` copies of element, each with "#" replaced by its index, inside opening and closing.
std::string mapRepeating(size_t count, const std::string& element, const std::string& opening = "",
                         const std::string& closing = "") {
    const size_t mark = element.find('#');
    std::string xml = "<map>" + opening;
    for (size_t i = 0; i < count; ++i) {
        xml += mark == std::string::npos ? element
                                         : element.substr(0, mark) + std::to_string(i) + element.substr(mark + 1);
    }
    return xml + closing + "</map>";
}

}  // namespace

TEST(GXTMXMapInfo, ReadsTilesetsLayersObjectsAndProperties) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="isometric" width="10" height="10" tilewidth="32" tileheight="32">
 <properties><property name="music" value="party"/></properties>
 <tileset firstgid="1" name="ground" tilewidth="32" tileheight="32" spacing="2" margin="1">
  <tileoffset x="8" y="-16"/>
  <image source="art/ground.png" width="170" height="170"/>
  <tile id="0"><properties><property name="solid" value="yes"/></properties></tile>
  <tile id="3"><properties><property name="kind" value="water"/></properties></tile>
 </tileset>
 <tileset firstgid="26" name="deco" tilewidth="16" tileheight="16"><image source="deco.png"/></tileset>
 <layer name="plain" width="1" height="1"><data encoding="csv">1</data>
  <properties><property name="gx_vertexz" value="automatic"/></properties></layer>
 <layer name="half" width="1" height="1" opacity="0.5" visible="false" x="2" y="-1"><data encoding="csv">0</data></layer>
 <layer name="hidden" width="1" height="1" visible="0"><data encoding="csv">0</data></layer>
 <objectgroup name="spots" x="1" y="0">
  <properties><property name="layer" value="top"/></properties>
  <object name="cake" type="food" x="10" y="32" width="64" height="32"><properties><property name="slices" value="8"/></properties></object>
  <object name="path" x="0" y="0"><polyline points="0,0 10,10"/></object>
  <object name="rug" x="0" y="0"><polygon points="0,0 4,0 4,4"/></object>
 </objectgroup>
</map>)";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(xml, "/res", &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->orientation(), GXTMXOrientationIso);
    EXPECT_EQ(info->mapSize().width, 10);
    EXPECT_EQ(info->tileSize().height, 32);
    EXPECT_EQ(info->properties().at("music").asString(), "party");

    ASSERT_EQ(info->tilesets().size(), 2u);
    GXTMXTilesetInfo* ground = info->tilesets()[0].get();
    EXPECT_EQ(ground->name, "ground");
    EXPECT_EQ(ground->sourceImage, "/res/art/ground.png");
    EXPECT_EQ(ground->spacing, 2u);
    EXPECT_EQ(ground->margin, 1u);
    EXPECT_FLOAT_EQ(ground->tileAnchorPoint().x, 0.25f);
    EXPECT_FLOAT_EQ(ground->tileAnchorPoint().y, -0.5f);
    EXPECT_EQ(info->tilesets()[1]->firstGid, 26u);
    // Tile properties are keyed by GID: the tileset's first GID plus the tile's id.
    EXPECT_EQ(info->tileProperties().at(1).at("solid").asString(), "yes");
    EXPECT_EQ(info->tileProperties().at(4).at("kind").asString(), "water");

    ASSERT_EQ(info->layers().size(), 3u);
    const GXTMXLayerInfo* plain = info->layers()[0].get();
    EXPECT_EQ(plain->opacity, 255);
    EXPECT_TRUE(plain->visible);
    EXPECT_EQ(plain->properties.at("gx_vertexz").asString(), "automatic");
    const GXTMXLayerInfo* half = info->layers()[1].get();
    EXPECT_EQ(half->opacity, 127);
    EXPECT_TRUE(half->visible) << "only \"0\" hides a layer";
    EXPECT_EQ(half->offset.x, 2);
    EXPECT_EQ(half->offset.y, -1);
    EXPECT_FALSE(info->layers()[2]->visible);

    ASSERT_EQ(info->objectGroups().size(), 1u);
    const GXTMXObjectGroup* spots = info->objectGroups()[0].get();
    EXPECT_EQ(spots->positionOffset.x, 32);
    EXPECT_EQ(spots->propertyNamed("layer").asString(), "top");
    const base::Value* cake = spots->objectNamed("cake");
    ASSERT_TRUE(cake);
    EXPECT_EQ((*cake)["type"].asString(), "food");
    EXPECT_EQ((*cake)["width"].asString(), "64");
    EXPECT_EQ((*cake)["x"].integerValue(), 42);
    // The y axis turns upward and measures to the object's lower edge: 320 - 32 - 32.
    EXPECT_EQ((*cake)["y"].integerValue(), 256);
    EXPECT_EQ((*cake)["slices"].asString(), "8");
    EXPECT_EQ((*spots->objectNamed("path"))["polylinePoints"].asString(), "0,0 10,10");
    EXPECT_EQ((*spots->objectNamed("rug"))["polygonPoints"].asString(), "0,0 4,0 4,4");
    EXPECT_EQ(spots->objectNamed("nobody"), nullptr);
}

// A property belongs to the element holding it: those of a tileset or an image layer (which keep no
// properties of their own) do not overwrite the map's, and a layer's do not reach the map.
TEST(GXTMXMapInfo, PropertiesBelongToTheElementHoldingThem) {
    const std::string xml = R"(<map width="1" height="1" tilewidth="32" tileheight="32">
 <properties><property name="music" value="party"/></properties>
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32">
  <properties><property name="music" value="drums"/></properties>
  <image source="t.png" width="64" height="64"/>
  <tile id="0"><properties><property name="solid" value="yes"/></properties></tile>
 </tileset>
 <imagelayer name="sky"><properties><property name="music" value="wind"/></properties></imagelayer>
 <layer name="ground" width="1" height="1"><properties><property name="depth" value="1"/></properties>
  <data encoding="csv">1</data></layer>
 <object name="stray"><properties><property name="music" value="lost"/></properties></object>
</map>)";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(xml, "", &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->properties().size(), 1u);
    EXPECT_EQ(info->properties().at("music").asString(), "party");
    EXPECT_EQ(info->tileProperties().at(1).at("solid").asString(), "yes");
    EXPECT_EQ(info->tileProperties().at(1).size(), 1u);
    ASSERT_EQ(info->layers().size(), 1u);
    EXPECT_EQ(info->layers()[0]->properties.at("depth").asString(), "1");
    EXPECT_EQ(info->layers()[0]->properties.size(), 1u);
}

// A broken map may open a record inside another's element: the holder's properties still go to the holder,
// even when the record opened inside it is a group with no objects yet.
TEST(GXTMXMapInfo, PropertiesSkipRecordsOpenedInsideTheirHolder) {
    const std::string xml = R"(<map width="1" height="1" tilewidth="32" tileheight="32">
 <objectgroup name="spots"><object name="cake"><objectgroup name="inner"/>
  <properties><property name="slices" value="8"/></properties></object></objectgroup>
 <layer name="ground" width="0" height="0"><layer name="inner" width="0" height="0"/>
  <properties><property name="depth" value="1"/></properties></layer>
</map>)";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(xml, "", &error);
    ASSERT_TRUE(info) << error;
    ASSERT_EQ(info->objectGroups().size(), 2u);
    EXPECT_EQ((*info->objectGroups()[0]->objectNamed("cake"))["slices"].asString(), "8");
    EXPECT_TRUE(info->objectGroups()[1]->objects.empty());
    ASSERT_EQ(info->layers().size(), 2u);
    EXPECT_EQ(info->layers()[0]->properties.at("depth").asString(), "1");
    EXPECT_TRUE(info->layers()[1]->properties.empty());
}

// A tile's collision shapes, in the tile's own pixels, are no object group of the map's: they join none of its
// groups, nor do their points or properties reach the map's objects, while the tile keeps its properties.
TEST(GXTMXMapInfo, ATilesCollisionShapesAreNoneOfTheMapsGroups) {
    const std::string xml = R"(<map width="10" height="10" tilewidth="32" tileheight="32">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32"><image source="t.png" width="64" height="64"/>
  <tile id="0"><properties><property name="solid" value="yes"/></properties>
   <objectgroup draworder="index"><object id="1" name="box" x="2" y="3" width="28" height="29">
    <properties><property name="shape" value="box"/></properties></object></objectgroup></tile>
 </tileset>
 <objectgroup name="spots"><object name="cake" x="10" y="32" width="64" height="32"/></objectgroup>
 <tileset firstgid="5" name="late" tilewidth="32" tileheight="32"><image source="t.png" width="64" height="64"/>
  <tile id="1"><objectgroup><object name="ramp" x="0" y="0"><polygon points="0,0 32,32 0,32"/>
   <properties><property name="slope" value="45"/></properties></object></objectgroup>
   <properties><property name="kind" value="ramp"/></properties></tile>
 </tileset>
</map>)";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(xml, "", &error);
    ASSERT_TRUE(info) << error;
    ASSERT_EQ(info->objectGroups().size(), 1u);
    const GXTMXObjectGroup* spots = info->objectGroups()[0].get();
    EXPECT_EQ(spots->groupName, "spots");
    ASSERT_EQ(spots->objects.size(), 1u);
    const base::Value& cake = spots->objects[0];
    EXPECT_EQ(cake["name"].asString(), "cake");
    EXPECT_EQ(cake["y"].integerValue(), 256);
    EXPECT_FALSE(cake.contains("polygonPoints"));
    EXPECT_FALSE(cake.contains("slope"));
    EXPECT_EQ(info->tileProperties().at(1).size(), 1u);
    EXPECT_EQ(info->tileProperties().at(1).at("solid").asString(), "yes");
    EXPECT_EQ(info->tileProperties().at(6).size(), 1u);
    EXPECT_EQ(info->tileProperties().at(6).at("kind").asString(), "ramp");
}

// The picture of an image layer is its own, and so is a tile's in a tileset of single pictures: neither replaces
// the image of the tileset before it, nor gives one to a tileset that has none.
TEST(GXTMXMapInfo, PicturesOfImageLayersAndOfSingleTilesAreNoTilesets) {
    const std::string xml = R"(<map width="1" height="1" tilewidth="32" tileheight="32">
 <tileset firstgid="1" name="t" tilewidth="32" tileheight="32"><image source="t.png" width="64" height="64"/>
  <tile id="1"><image source="own.png" width="32" height="32"/></tile></tileset>
 <imagelayer name="sky"><image source="sky.png" width="320" height="240"/></imagelayer>
 <tileset firstgid="5" name="pictures" tilewidth="48" tileheight="48">
  <tile id="0"><image source="cup.png" width="48" height="40"/></tile>
  <tile id="1"><image source="plate.png" width="48" height="48"/></tile></tileset>
 <layer name="ground" width="1" height="1"><data encoding="csv">1</data></layer>
</map>)";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(xml, "res", &error);
    ASSERT_TRUE(info) << error;
    ASSERT_EQ(info->tilesets().size(), 2u);
    EXPECT_EQ(info->tilesets()[0]->sourceImage, "res/t.png");
    EXPECT_EQ(info->tilesets()[1]->sourceImage, "");
}

// Turning y upward at the largest sizes a map may give would overflow: the object stays far up.
TEST(GXTMXMapInfo, AnObjectAtTheSizeLimitsKeepsItsSide) {
    const std::string big = "2147483647", least = "-2147483648";
    const std::string xml = "<map width=\"" + big + "\" height=\"" + big + "\" tilewidth=\"" + big +
                            "\" tileheight=\"" + big + "\"><objectgroup y=\"" + least + "\"><object name=\"far\" y=\"" +
                            least + "\" height=\"" + least + "\"/></objectgroup></map>";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(xml, "", &error);
    ASSERT_TRUE(info) << error;
    EXPECT_GT((*info->objectGroups()[0]->objectNamed("far"))["y"].integerValue(), int64_t(1) << 62);
}

TEST(GXTMXMapInfo, EveryLayerEncodingGivesTheSameGIDsWithTheirFlags) {
    for (const char* encoding : {"base64", "zlib", "gzip", "csv"}) {
        SCOPED_TRACE(encoding);
        std::string error;
        auto info = GXTMXMapInfo::formatWithXML(mapWithData(gxtmxtest::dataElement(kGIDs, encoding)), "", &error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(info->layers()[0]->tiles, kGIDs);
    }
    // Layers of one map may each use their own encoding.
    const std::string mixed = R"(<map width="3" height="2" tilewidth="32" tileheight="32">
<layer name="a" width="3" height="2">)" + gxtmxtest::dataElement(kGIDs, "zlib") +
                              R"(</layer><layer name="b" width="3" height="2">)" +
                              gxtmxtest::dataElement(kGIDs, "base64") + "</layer></map>";
    std::string error;
    auto info = GXTMXMapInfo::formatWithXML(mixed, "", &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->layers()[1]->tiles, kGIDs);
}

TEST(GXTMXMapInfo, TileRectanglesStepOverMarginAndSpacing) {
    GXTMXTilesetInfo tileset;
    tileset.firstGid = 1;
    tileset.tileSize = CGSize{32, 32};
    tileset.margin = 1;
    tileset.spacing = 2;
    tileset.imageSize = CGSize{170, 104};
    EXPECT_EQ(tileset.columns(), 5u);  // (170 - 2 + 2) / 34
    EXPECT_EQ(tileset.tileCount(), 15u);
    const CGRect rect = tileset.rectForGID(8 | kGXTMXTileHorizontalFlag);
    EXPECT_EQ(rect.origin.x, 69);
    EXPECT_EQ(rect.origin.y, 35);
    EXPECT_EQ(rect.size.width, 32);
    // An image narrower than one tile holds none, and no rectangle divides by zero.
    tileset.imageSize = CGSize{20, 20};
    EXPECT_EQ(tileset.tileCount(), 0u);
    EXPECT_EQ(tileset.rectForGID(3).origin.x, 1);
}

TEST(GXTMXMapInfo, HostileAndBrokenMapsAreRefusedWithAReason) {
    const std::vector<uint8_t> manyZeros(1 << 20, 0);
    const std::string bomb = "<data encoding=\"base64\" compression=\"zlib\">" +
                             base::base64Encode(gxtmxtest::deflated(manyZeros, 15)) + "</data>";
    std::string layers = "<map>";
    for (uint32_t i = 0; i <= kGXTMXMaxLayers; ++i) layers += "<layer/>";  // each would become a node
    layers += "</map>";
    const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE map [<!ENTITY a "aaaaaaaaaa">
<!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]>
<map width="1" height="1"><properties><property name="x" value="&c;"/></properties></map>)";
    const struct {
        const char* name;
        std::string xml;
        const char* reason;  // a piece of the error
    } cases[] = {
        {"not XML", "<map><layer></map>", "malformed XML"},
        {"entity expansion", laughs, "entity declarations"},
        {"external entity", R"(<!DOCTYPE map [<!ENTITY x SYSTEM "/etc/passwd">]><map>&x;</map>)",
         "entity declarations"},
        {"negative map size", R"(<map width="-3" height="2"/>)", "negative"},
        {"huge layer", R"(<map><layer name="big" width="100000" height="100000"/></map>)", "cells"},
        {"too many layers", layers, "layers"},
        // Each of these is a few bytes of XML making a record many times larger.
        {"too many tilesets", mapRepeating(kGXTMXMaxTilesets + 1, "<tileset/>"), "tilesets"},
        {"too many object groups", mapRepeating(kGXTMXMaxObjectGroups + 1, "<objectgroup/>"), "object groups"},
        {"too many objects", mapRepeating(kGXTMXMaxObjects + 1, "<object/>", "<objectgroup>", "</objectgroup>"),
         "objects"},
        {"too many objects across groups",
         mapRepeating(kGXTMXMaxObjects / 2 + 1, "<objectgroup><object/><object/></objectgroup>"), "objects"},
        {"too many tiles", mapRepeating(kGXTMXMaxTiles + 1, "<tile id=\"#\"/>", "<tileset>", "</tileset>"), "tiles"},
        {"too many properties", mapRepeating(kGXTMXMaxProperties + 1, "<property name=\"#\"/>"), "properties"},
        {"too many cells together",
         R"(<map><layer width="2048" height="2048"/><layer width="2048" height="2048"/><layer width="2048" height="2048"/>
<layer width="2048" height="2048"/><layer width="2048" height="2048"/></map>)",
         "together"},
        {"short data", mapWithData(gxtmxtest::dataElement({1, 2, 3}, "base64")), "expected 24"},
        {"long data", mapWithData(gxtmxtest::dataElement({1, 2, 3, 4, 5, 6, 7}, "gzip")), "inflate"},
        {"decompression bomb", mapWithData(bomb), "inflate"},
        {"broken zlib", mapWithData("<data encoding=\"base64\" compression=\"zlib\">AAAAAAAA</data>"), "inflate"},
        {"not Base64", mapWithData("<data encoding=\"base64\">!!!</data>"), "Base64"},
        {"unknown compression", mapWithData("<data encoding=\"base64\" compression=\"lzma\">AAAA</data>"), "lzma"},
        {"CSV too short", mapWithData(gxtmxtest::dataElement({1, 2}, "csv")), "holds 2 GIDs, expected 6"},
        {"CSV not numbers", mapWithData("<data encoding=\"csv\">1,2,x,4,5,6</data>"), "CSV"},
        {"CSV past 32 bits", mapWithData("<data encoding=\"csv\">1,2,3,4,5,4294967296</data>"), "CSV"},
        {"XML tiles", mapWithData("<data><tile gid=\"1\"/></data>"), "no tile data"},
        {"no data", mapWithData(""), "no tile data"},
        {"two data elements",
         mapWithData(gxtmxtest::dataElement(kGIDs, "csv") + gxtmxtest::dataElement(kGIDs, "csv")), "more than one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = base::make<GXTMXMapInfo>();
        EXPECT_FALSE(info->initWithXML(c.xml, ""));
        EXPECT_NE(info->error().find(c.reason), std::string::npos) << info->error();
    }
}

TEST(GXTMXMapInfo, ExternalTilesetsAreReadBesideTheMapButNeverNestMore) {
    base::testing::TemporaryDirectory folder;
    writeFile(folder / "tiles.tsx",
              R"(<tileset name="ext" tilewidth="16" tileheight="16"><image source="pics/ext.png"/>
<tile id="2"><properties><property name="p" value="v"/></properties></tile></tileset>)");
    writeFile(folder / "map.tmx", R"(<map width="1" height="1" tilewidth="16" tileheight="16">
<tileset firstgid="5" source="tiles.tsx"/><layer name="l" width="1" height="1"><data encoding="csv">5</data></layer></map>)");
    std::string error;
    auto info = GXTMXMapInfo::formatWithTMXFile((folder / "map.tmx").string(), &error);
    ASSERT_TRUE(info) << error;
    ASSERT_EQ(info->tilesets().size(), 1u);
    EXPECT_EQ(info->tilesets()[0]->firstGid, 5u);
    EXPECT_EQ(info->tilesets()[0]->sourceImage, (folder / "pics/ext.png").string());
    EXPECT_EQ(info->tileProperties().at(7).at("p").asString(), "v");

    // A tileset file that names itself would recurse for ever.
    writeFile(folder / "loop.tsx", R"(<tileset firstgid="1" source="loop.tsx"/>)");
    writeFile(folder / "loop.tmx", R"(<map><tileset firstgid="1" source="loop.tsx"/></map>)");
    EXPECT_FALSE(GXTMXMapInfo::formatWithTMXFile((folder / "loop.tmx").string(), &error));
    EXPECT_NE(error.find("names another tileset file"), std::string::npos) << error;

    EXPECT_FALSE(GXTMXMapInfo::formatWithTMXFile((folder / "absent.tmx").string(), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
    // A file too large is refused by its size, before anything of it is read (this one holds 3 GiB of holes).
    writeFile(folder / "vast.tmx", "<map/>");
    std::filesystem::resize_file(folder / "vast.tmx", 3ull << 30);
    EXPECT_FALSE(GXTMXMapInfo::formatWithTMXFile((folder / "vast.tmx").string(), &error));
    EXPECT_NE(error.find("is larger than"), std::string::npos) << error;
    writeFile(folder / "lost.tmx", R"(<map><tileset firstgid="1" source="gone.tsx"/></map>)");
    EXPECT_FALSE(GXTMXMapInfo::formatWithTMXFile((folder / "lost.tmx").string(), &error));
    EXPECT_NE(error.find("gone.tsx"), std::string::npos) << error;
}
