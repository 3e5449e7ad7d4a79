// A grid map drawn from a TGA map image: each pixel is one cell, its red byte the index of the
// tile-sheet cell shown there (0 = empty), one quad per non-empty cell. Main thread only. Owns the
// map image until releaseMap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/core/Ref.h"
#include "engine-extras/labels/GXAtlasNode.h"
#include "engine/math/GXTypes.h"
#include "engine/support/GXTGALoader.h"

class GXTileMapAtlas : public GXAtlasNode {
public:
    // Raises "TileMapAtlasLoadTGA" when the map cannot be loaded or is not a 24- or 32-bit image;
    // null when the tile sheet cannot be loaded or the atlas cannot hold the map's tiles.
    static base::Ref<GXTileMapAtlas> tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                              int32_t tileWidth, int32_t tileHeight);

    bool initWithTileFile(const std::string& tile, const std::string& mapFile, int32_t tileWidth,
                          int32_t tileHeight);
    void loadTGAfile(const std::string& file);
    void calculateItemsToRender();
    void updateAtlasValues() override;
    void updateAtlasValueAt(CGPoint cell, gxColor3B value, uint32_t index);

    // Cells are (x, y), row 0 at the bottom. setTile changes only a cell that had a tile when the map
    // was read (an empty one has no quad); tile 0 empties it, and it may take a tile again. A cell
    // outside the map reads as (0, 0, 0) and is not written.
    void setTile(gxColor3B tile, CGPoint cell);
    [[nodiscard]] gxColor3B tileAt(CGPoint cell) const;
    // Frees the map image; afterwards no cell may be read or changed.
    void releaseMap();

    [[nodiscard]] const sImageTGA* tgaInfo() const { return _tgaInfo.get(); }
    [[nodiscard]] int32_t itemsToRender() const { return _itemsToRender; }

private:
    // Byte offset of the cell in the map's pixels, or false outside the map.
    bool cellOffset(CGPoint cell, size_t* offset) const;

    std::unique_ptr<sImageTGA> _tgaInfo;
    // Packed cell (x in the high half) to quad index.
    std::unordered_map<uint64_t, uint32_t> _posToAtlasIndex;
    int32_t _itemsToRender = 0;
};
