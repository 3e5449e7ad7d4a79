// TGA images: uncompressed and run-length, from a file.
#include "engine/support/GXTGALoader.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size);
    const auto image = loadTgaFile(file.path().c_str());
    if (!image) fuzz::fail("no record");
    const size_t expected = image->status == kTgaLoaded
                                ? size_t(image->width) * size_t(image->height) * size_t(image->bytesPerPixel())
                                : 0;
    if (image->pixels.size() != expected) fuzz::fail("a pixel buffer that is not width * height * depth");
    if (image->status == kTgaLoaded && image->rowsTopDown) fuzz::fail("rows left top-down");
    return 0;
}
