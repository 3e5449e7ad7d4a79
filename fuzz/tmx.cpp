// TMX tile maps: XML with tilesets, layers of Base64 (raw, zlib, gzip) or CSV GIDs, objects and properties.
// The input up to its first NUL byte is the map; what follows it is the tileset file "t.tsx" beside
// the map, which a tileset element may name. Beside them lies "t.png", two 32 × 32 tiles. A map that
// reads is then built as a tiled map node, some of each layer's tiles are looked up, changed and
// removed, and the map is drawn.
#include <filesystem>
#include <fstream>

#include "engine-extras/tilemaps/GXTMXMapInfo.h"
#include "engine-extras/tilemaps/GXTMXTiledMap.h"
#include "engine-extras/tilemaps/testing/GXTMXTesting.h"
#include "engine/textures/GXTextureCache.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzView.h"

namespace {

namespace fs = std::filesystem;

// The folder beside the map: its tileset picture and, for this input, its tileset file.
const std::string& folderWithTileset(std::string_view tilesetFile) {
    static const std::string folder = [] {
        const fs::path path = fuzz::scratchFolder();
        if (!gxtmxtest::writeTilesetPNG((path / "t.png").string())) fuzz::fail("cannot write the tileset picture");
        return path.string();
    }();
    std::ofstream out(fs::path(folder) / "t.tsx", std::ios::binary | std::ios::trunc);
    out.write(tilesetFile.data(), static_cast<std::streamsize>(tilesetFile.size()));
    return folder;
}

void checkInfo(std::string_view xml, const std::string& folder, size_t size) {
    auto info = base::make<GXTMXMapInfo>();
    if (!info->initWithXML(xml, folder)) {
        if (info->error().empty()) fuzz::fail("a refusal without a reason");
        return;
    }
    uint64_t cells = 0;
    for (const auto& layer : info->layers()) {
        if (layer->cellCount() > kGXTMXMaxLayerCells) fuzz::fail("a layer past the cell limit");
        if (layer->tiles.size() != layer->cellCount()) fuzz::fail("a layer without one GID per cell");
        cells += layer->cellCount();
    }
    if (cells > kGXTMXMaxTotalCells) fuzz::fail("layers past the total cell limit");
    for (const auto& tileset : info->tilesets()) {
        // Whatever the image turns out to be, a rectangle never divides by zero.
        tileset->imageSize = CGSize{float(size % 300), 77};
        (void)tileset->rectForGID(uint32_t(size) * 2654435761u);
    }
}

// The first few cells of each layer: looked up as sprites, given the layer's first tile turned
// every way, and emptied.
void editLayers(GXTMXTiledMap& map) {
    GXArray* children = map.children();
    if (!children) return;
    for (base::Object* child : *children) {
        auto* layer = dynamic_cast<GXTMXLayer*>(child);
        if (!layer) fuzz::fail("a map child that is no layer");
        const CGSize size = layer->layerSize();
        const uint32_t firstGid = layer->tileset() ? layer->tileset()->firstGid : 1;
        for (uint32_t i = 0; i < 6 && i < uint64_t(size.width) * uint64_t(size.height); ++i) {
            const CGPoint cell{float(i % uint32_t(size.width)), float(i / uint32_t(size.width))};
            (void)layer->tileAt(cell);
            layer->setTileGID(firstGid, cell, kGXTMXTileDiagonalFlag * (i % 2) | kGXTMXTileHorizontalFlag * (i % 3 == 0));
            (void)layer->positionAt(cell);
            if (i % 2) layer->removeTileAt(cell);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::makeViewOnce();
    const std::string_view input = fuzz::text(data, size);
    const size_t nul = input.find('\0');
    const std::string_view xml = input.substr(0, nul);
    const std::string& folder = folderWithTileset(nul == std::string_view::npos ? "" : input.substr(nul + 1));
    checkInfo(xml, folder, size);
    std::string error;
    if (auto map = GXTMXTiledMap::tiledMapWithXML(xml, folder, &error)) {
        editLayers(*map);
        map->visit();
    } else if (error.empty()) {
        fuzz::fail("a map refused without a reason");
    }
    GXTextureCache::sharedTextureCache()->removeAllTextures();
    return 0;
}
