// PNG through libpng's simplified interface, which reports errors without longjmp into our frames.
#include <png.h>

#include <cstring>
#include <memory>

#include "host/detail/ImageCodecs.h"

namespace host::detail {

base::Ref<Image> decodePNG(const uint8_t* bytes, size_t size, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) {
        if (error) *error = std::string("corrupt PNG: ") + image.message;
        return nullptr;
    }
    const png_uint_32 sourceFormat = image.format;
    const size_t count = rgbaByteCount(image.width, image.height);
    if (count == 0) {
        png_image_free(&image);
        if (error) *error = sizeError("PNG", image.width, image.height);
        return nullptr;
    }
    std::vector<uint8_t> pixels;
    // The simplified reader combines the passes of a 16-bit interlaced file wrongly (every other row
    // comes out wrong); the full reader does not. IHDR follows the signature: bit depth at byte 24,
    // interlace method at 28.
    if (size > 28 && bytes[24] == 16 && bytes[28] != 0) {
        png_image_free(&image);
        PNGRows rows = readPNGProgressively(bytes, size);
        if (!rows.complete) {
            if (error) *error = "corrupt PNG: " + (rows.error.empty() ? std::string("cut short") : rows.error);
            return nullptr;
        }
        pixels = std::move(rows.pixels);
    } else {
        image.format = PNG_FORMAT_RGBA;  // straight alpha, 8 bits per channel
        // A 16-bit file without gamma information holds sRGB values like any other picture; taken as
        // linear, its colours would come out far too bright. (begin_read clears the flags.)
        image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
        pixels.resize(count);
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            if (error) *error = std::string("corrupt PNG: ") + image.message;
            png_image_free(&image);
            return nullptr;
        }
    }
    const bool alpha = sourceFormat & PNG_FORMAT_FLAG_ALPHA;
    const bool colour = sourceFormat & PNG_FORMAT_FLAG_COLOR;
    const ImageColorSpace space = colour ? ImageColorSpace::RGB : ImageColorSpace::Gray;
    const int bits = (colour ? 24 : 8) + (alpha ? 8 : 0);
    return base::make<Image>(static_cast<int>(image.width), static_cast<int>(image.height), std::move(pixels),
                             alpha ? ImageAlphaInfo::Last : ImageAlphaInfo::None, space, bits, ImageFormat::PNG);
}

std::vector<uint8_t> encodePNG(const uint8_t* rgba, int width, int height, bool fast, std::string* error) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    if (fast) image.flags |= PNG_IMAGE_FLAG_FAST;
    // Compressed once, into room for the largest outcome, and not a first time only to learn the size. The room is
    // left uninitialised (only what the encoder writes is read) and only the bytes written are kept.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    const std::unique_ptr<uint8_t[]> room(new uint8_t[size]);
    if (!png_image_write_to_memory(&image, room.get(), &size, 0, rgba, 0, nullptr)) {
        if (error) *error = std::string("cannot encode PNG: ") + image.message;
        return {};
    }
    return std::vector<uint8_t>(room.get(), room.get() + size);
}

}  // namespace host::detail
