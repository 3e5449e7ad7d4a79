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

// The rows of a truncated file that have arrived, on a canvas of the full size (transparent below
// them); null when no row can be read yet. A whole file decodes completely.
base::Ref<Image> decodePartialPNG(const uint8_t* bytes, size_t size);
base::Ref<Image> decodePartialJPEG(const uint8_t* bytes, size_t size);

// rgba: straight RGBA8, top row first.
std::vector<uint8_t> encodePNG(const uint8_t* rgba, int width, int height, std::string* error);
// rgb: RGB8, top row first.
std::vector<uint8_t> encodeJPEG(const uint8_t* rgb, int width, int height, int quality, std::string* error);

// width × height × 4 without overflow and within what we are willing to hold; 0 when not.
size_t rgbaByteCount(long width, long height);

}  // namespace host::detail
