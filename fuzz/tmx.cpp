// TMX tile maps: XML with tilesets, layers of Base64 (raw, zlib, gzip) or CSV GIDs, objects and properties.
#include "engine-extras/tilemaps/GXTMXMapInfo.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto info = base::make<GXTMXMapInfo>();
    // Tileset files are looked for in a folder that does not exist.
    if (!info->initWithXML(fuzz::text(data, size), "/nonexistent-darir-fuzz")) {
        if (info->error().empty()) fuzz::fail("a refusal without a reason");
        return 0;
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
    return 0;
}
