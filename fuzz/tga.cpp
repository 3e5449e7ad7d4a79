// TGA images: uncompressed and run-length, from a file. One that loads is also read as a tile map
// atlas's map over "t.png", two 32 × 32 tiles, and a few of its cells are read and changed.
#include "base/value/Exception.h"
#include "engine-extras/tilemaps/GXTileMapAtlas.h"
#include "engine-extras/tilemaps/testing/GXTMXTesting.h"
#include "engine/support/GXTGALoader.h"
#include "engine/textures/GXTextureCache.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzView.h"

namespace {

// The initializer of the static runs on the first call only, so one sheet is written per process
// and later inputs reuse its path.
const std::string& tileSheet() {
    static const std::string path = [] {
        const std::string made = (fuzz::scratchFolder() / "t.png").string();
        if (!gxtmxtest::writeTilesetPNG(made)) fuzz::fail("cannot write the tile sheet");
        return made;
    }();
    return path;
}

// The atlas loads the map from the path by itself; the decoded image only supplies the depth and
// the bounds for choosing cells.
void readAsAtlas(const sImageTGA& image, const std::string& path) {
    fuzz::makeViewOnce();
    base::Ref<GXTileMapAtlas> atlas;
    try {
        atlas = GXTileMapAtlas::tileMapAtlasWithTileFile(tileSheet(), path, 32, 32);
    } catch (const base::Exception&) {
        // Only other depths, such as 8 or 16 bits, may be refused with an exception.
        if (image.bitsPerPixel == 24 || image.bitsPerPixel == 32) fuzz::fail("a map of 24 or 32 bits refused");
        return;
    }
    if (!atlas) return;
    for (int i = 0; i < 4; ++i) {
        // An 8 × 4 map gives the cells (0,0), (7,0), (2,3) and (7,3).
        const CGPoint cell{float(i % 2 ? image.width - 1 : i), float(i < 2 ? 0 : image.height - 1)};
        const gxColor3B tile = atlas->tileAt(cell);
        // The cast wraps a red of 255 round to 0.
        atlas->setTile(gxColor3B{uint8_t(tile.r + 1), tile.g, tile.b}, cell);
    }
    GXTextureCache::sharedTextureCache()->removeAllTextures();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size);
    const auto image = loadTgaFile(file.path().c_str());
    if (!image) fuzz::fail("no record");
    // An 8 × 4 image of 3 bytes per pixel must hold 96 bytes; one that did not load must hold
    // none. Widening each factor first keeps the product out of int arithmetic.
    const size_t expected = image->status == kTgaLoaded
                                ? size_t(image->width) * size_t(image->height) * size_t(image->bytesPerPixel())
                                : 0;
    if (image->pixels.size() != expected) fuzz::fail("a pixel buffer that is not width * height * depth");
    if (image->status == kTgaLoaded && image->rowsTopDown) fuzz::fail("rows left top-down");
    if (image->status == kTgaLoaded) readAsAtlas(*image, file.path());
    return 0;
}
