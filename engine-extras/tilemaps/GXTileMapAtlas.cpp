/*
 * Builds one textured quad per non-empty pixel of a map image and lets single cells be changed
 * later. Initialisation loads the map, counts its tiles, sizes the atlas by that count, then fills
 * the quads and records which quad belongs to which cell. Later edits go through that record, so
 * they rewrite a quad in place and never add one. Reads and edits share one bounds check, which
 * also fails once the map is released.
 */
#include "engine-extras/tilemaps/GXTileMapAtlas.h"

#include <cmath>

#include "base/value/Exception.h"
#include "engine/director/GXDirector.h"
#include "engine/support/GXFileUtils.h"

namespace {

// Widening x before the shift keeps its bits, since shifting a 32-bit value by 32 is undefined.
// Cell (2, 3) gives 0x0000000200000003.
uint64_t cellKey(uint32_t x, uint32_t y) { return uint64_t(x) << 32 | y; }

}  // namespace

base::Ref<GXTileMapAtlas> GXTileMapAtlas::tileMapAtlasWithTileFile(const std::string& tile, const std::string& mapFile,
                                                                   int32_t tileWidth, int32_t tileHeight) {
    auto atlas = base::make<GXTileMapAtlas>();
    return atlas->initWithTileFile(tile, mapFile, tileWidth, tileHeight) ? atlas : nullptr;
}

bool GXTileMapAtlas::initWithTileFile(const std::string& tile, const std::string& mapFile, int32_t tileWidth,
                                      int32_t tileHeight) {
    // The map comes first because its tile count is the capacity passed to the base initialiser. A
    // bad map therefore raises even when the tile size is also invalid.
    loadTGAfile(mapFile);
    calculateItemsToRender();
    if (tileWidth <= 0 || tileHeight <= 0) return false;
    if (!GXAtlasNode::initWithTileFile(tile, uint32_t(tileWidth), uint32_t(tileHeight), uint32_t(_itemsToRender)))
        return false;
    _posToAtlasIndex.reserve(size_t(_itemsToRender));
    updateAtlasValues();
    setContentSize(CGSize{float(_tgaInfo->width) * float(_itemWidth), float(_tgaInfo->height) * float(_itemHeight)});
    return true;
}

void GXTileMapAtlas::loadTGAfile(const std::string& file) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(file);
    // The image stays local until it passes the check, so a raise leaves any earlier map in place.
    std::unique_ptr<sImageTGA> image = loadTgaFile(path.c_str());
    // Cells are read as R, G, B bytes, which only 24- and 32-bit images hold.
    if (!image || image->status != kTgaLoaded || (image->bitsPerPixel != 24 && image->bitsPerPixel != 32))
        base::Exception::raise("TileMapAtlasLoadTGA", "TileMapAtas cannot load TGA file");
    _tgaInfo = std::move(image);
}

void GXTileMapAtlas::calculateItemsToRender() {
    _itemsToRender = 0;
    if (!_tgaInfo) return;
    const size_t stride = size_t(_tgaInfo->bytesPerPixel());
    // Steps one whole pixel at a time, so only red bytes are tested; green and blue never make a
    // cell count.
    for (size_t offset = 0; offset < _tgaInfo->pixels.size(); offset += stride) {
        if (_tgaInfo->pixels[offset] != 0) ++_itemsToRender;
    }
}

bool GXTileMapAtlas::cellOffset(CGPoint cell, size_t* offset) const {
    if (!_tgaInfo) return false;
    const double x = std::trunc(double(cell.x)), y = std::trunc(double(cell.y));
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    // Truncation comes first, so -0.5 counts as cell 0. In a 24-bit map 6 cells wide, cell (3, 1)
    // lies at (3 + 1 * 6) * 3 = 27.
    if (!(x >= 0 && y >= 0 && x < _tgaInfo->width && y < _tgaInfo->height)) return false;
    *offset = (size_t(x) + size_t(y) * size_t(_tgaInfo->width)) * size_t(_tgaInfo->bytesPerPixel());
    return true;
}

void GXTileMapAtlas::updateAtlasValues() {
    if (!_tgaInfo || !_textureAtlas) return;
    int32_t total = 0;
    // Quads are numbered column by column.
    for (int32_t x = 0; x < _tgaInfo->width; ++x) {
        // The bound on total keeps quad numbers below the count the atlas was sized with.
        for (int32_t y = 0; y < _tgaInfo->height && total < _itemsToRender; ++y) {
            size_t offset = 0;
            cellOffset(CGPoint{float(x), float(y)}, &offset);
            const uint8_t* bytes = _tgaInfo->pixels.data() + offset;
            if (bytes[0] == 0) continue;
            updateAtlasValueAt(CGPoint{float(x), float(y)}, gxColor3B{bytes[0], bytes[1], bytes[2]}, uint32_t(total));
            _posToAtlasIndex[cellKey(uint32_t(x), uint32_t(y))] = uint32_t(total);
            ++total;
        }
    }
}

void GXTileMapAtlas::updateAtlasValueAt(CGPoint cell, gxColor3B value, uint32_t index) {
    GXTexture2D* sheet = texture();
    // A zero row length would divide by zero below, and an index past the capacity has no quad to
    // write.
    if (!sheet || _itemsPerRow == 0 || index >= _textureAtlas->capacity()) return;
    if (value.r == 0) {
        // Tile 0 is no tile: the cell's quad collapses and draws nothing.
        gxV3F_C4B_T2F_Quad empty{};
        _textureAtlas->updateQuad(&empty, index);
        return;
    }
    // With 4 tiles per row, red 5 is column 1, row 1.
    const uint32_t column = value.r % _itemsPerRow;
    const uint32_t row = value.r / _itemsPerRow;
    const float scale = GXDirector::sharedDirector()->contentScaleFactor();
    const float textureWide = float(sheet->pixelsWide()), textureHigh = float(sheet->pixelsHigh());
    // Tile sizes are scaled to pixels to match the texture's size. On a 64 × 32 sheet with
    // 16-point tiles at scale 1, red 5 spans 0.25 to 0.5 across and 0.5 to 1 down.
    const float itemWidthInPixels = float(_itemWidth) * scale, itemHeightInPixels = float(_itemHeight) * scale;
    const float left = float(column) * itemWidthInPixels / textureWide;
    const float right = left + itemWidthInPixels / textureWide;
    const float top = float(row) * itemHeightInPixels / textureHigh;
    const float bottom = top + itemHeightInPixels / textureHigh;
    // Whole 64-bit cell numbers keep the products from overflowing 32 bits.
    const auto x = int64_t(cell.x), y = int64_t(cell.y);
    const auto w = int64_t(_itemWidth), h = int64_t(_itemHeight);
    const float x0 = float(x * w), x1 = float(x * w + w), y0 = float(y * h), y1 = float(y * h + h);
    const gxColor4B colour{_displayedColor.r, _displayedColor.g, _displayedColor.b, _displayedOpacity};
    gxV3F_C4B_T2F_Quad quad{};
    quad.bl = {{x0, y0, 0}, colour, {left, bottom}};
    quad.br = {{x1, y0, 0}, colour, {right, bottom}};
    quad.tl = {{x0, y1, 0}, colour, {left, top}};
    quad.tr = {{x1, y1, 0}, colour, {right, top}};
    _textureAtlas->updateQuad(&quad, index);
}

void GXTileMapAtlas::setTile(gxColor3B tile, CGPoint cell) {
    size_t offset = 0;
    // This must precede the unsigned casts below, which are undefined for values such as -1.
    if (!cellOffset(cell, &offset)) return;
    // Only a cell that had a tile when the map was read has a quad; one emptied since keeps it.
    const auto found = _posToAtlasIndex.find(cellKey(uint32_t(cell.x), uint32_t(cell.y)));
    if (found == _posToAtlasIndex.end()) return;
    uint8_t* bytes = _tgaInfo->pixels.data() + offset;
    bytes[0] = tile.r;
    bytes[1] = tile.g;
    bytes[2] = tile.b;
    updateAtlasValueAt(cell, tile, found->second);
}

gxColor3B GXTileMapAtlas::tileAt(CGPoint cell) const {
    size_t offset = 0;
    // Black also stands for a cell outside the map, so callers cannot tell the two apart.
    if (!cellOffset(cell, &offset)) return gxColor3B{0, 0, 0};
    const uint8_t* bytes = _tgaInfo->pixels.data() + offset;
    return gxColor3B{bytes[0], bytes[1], bytes[2]};
}

void GXTileMapAtlas::releaseMap() {
    _tgaInfo.reset();
    _posToAtlasIndex = {};
}
