// The decoders and encoders behind Image, one per file format. Any thread; no shared state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "host/Image.h"

namespace host::detail {

// Each returns null (or empty) with a one-line reason in *error.
base::Ref<Image> decodePNG(const uint8_t* bytes, size_t size, std::string* error);
base::Ref<Image> decodeJPEG(const uint8_t* bytes, size_t size, std::string* error);
base::Ref<Image> decodeGIF(const uint8_t* bytes, size_t size, std::string* error);

// libpng's full reader fed everything at once: straight RGBA8 top row first, colours in sRGB from
// the file's gamma as the simplified reader gives them. complete once the file's end was read.
struct PNGRows {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool anyRow = false, complete = false;
    std::string error;
};
PNGRows readPNGProgressively(const uint8_t* bytes, size_t size);

// The rows of a truncated file that have arrived, on a canvas of the full size (transparent below
// them); null when no row can be read yet. A whole file decodes completely.
base::Ref<Image> decodePartialPNG(const uint8_t* bytes, size_t size);
base::Ref<Image> decodePartialJPEG(const uint8_t* bytes, size_t size);

// The most frames and extension blocks together a GIF's frames are read from.
constexpr size_t MaximumGIFBlocks = size_t(1) << 16;
// Whether reading every frame of a GIF stays within bounds: each frame's own extent an allowed
// size, all frames' rasters plus one RGBA canvas per frame within four times Image::MaximumBytes, and
// at most MaximumGIFBlocks frames and extension blocks together (each costs the decoder and the
// animation a few hundred bytes whatever its pixels, for a few bytes of file).
// Walks the blocks without decoding, as giflib's whole-file reader reads them (frames after an
// extension whose first sub-block is empty included); a damaged file is left to the decoder to refuse.
bool gifFramesWithinBounds(const uint8_t* bytes, size_t size, std::string* error);
// Whether GIF bytes run through their blocks to the trailer that ends the file (bytes that stopped early do not).
bool gifReachesTrailer(const uint8_t* bytes, size_t size);

// rgba: straight RGBA8, top row first. fast: unfiltered and less deflated, several times faster to write and larger
// (for pictures looked at once, such as screenshots); the pixels are the same.
std::vector<uint8_t> encodePNG(const uint8_t* rgba, int width, int height, bool fast, std::string* error);
// The image as a PNG (Image::PNGRepresentation, or fast as above).
std::vector<uint8_t> imagePNG(const Image& image, bool fast, std::string* error);
// Writes an encoding to path as Image's writers do (see Image::writePNG).
bool writeImageFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);
// rgb: RGB8, top row first.
std::vector<uint8_t> encodeJPEG(const uint8_t* rgb, int width, int height, int quality, std::string* error);

// width × height × 4 when Image::isAllowedSize; 0 when not.
size_t rgbaByteCount(long width, long height);
// "<format> of W x H pixels is beyond the largest image (…)".
std::string sizeError(const char* format, long width, long height);

}  // namespace host::detail
