// Helpers of the picture targets. How many pixels the decoders would lay out for an input, read from the
// headers alone, to pass over large pictures while fuzzing: a few bytes may declare a picture of the
// largest allowed size (or a GIF of hundreds of frames on such a screen), which takes a decoder seconds
// to fill under the sanitizers, and a fuzzer that spends its time there finds nothing new. Replaying the
// kept inputs decodes every one, of any size. And a PNG's chunks with their checksums mended, which a
// fuzzer's changes break (the decoder refuses a chunk whose checksum is wrong before reading it).
#pragma once

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

// libjpeg's headers expect size_t and FILE to be declared before them.
#include <jpeglib.h>
#include <zlib.h>

#include "host/Image.h"

namespace fuzz {

// The pixels a fuzzed input's pictures may hold together: a picture of 512 x 512, or eight frames of 256 x 256.
constexpr double FuzzedPicturePixels = 512.0 * 512.0;

// Whether this is a fuzzing run, not a replay of the kept inputs (the build defines DARIR_FUZZING for the
// libFuzzer executables only).
#ifdef DARIR_FUZZING
constexpr bool fuzzing = true;
#else
constexpr bool fuzzing = false;
#endif

namespace detail {

inline double le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline double be32(const uint8_t* p) { return double(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | p[2] << 8 | p[3]); }

// A GIF's screen grown to hold every frame, once per frame and once more for the first frame alone,
// plus each frame's own raster: what the whole-file decoder, the frame reader and the animation hold.
// Read as laid out, or as giflib's whole-file reader reads the sub-blocks after an extension whose first
// sub-block is empty (as more of the extension's).
inline double gifPixels(const uint8_t* bytes, size_t size, bool asWholeFileReader) {
    if (size < 13) return 0;
    double width = le16(bytes + 6), height = le16(bytes + 8), rasters = 0, frames = 0;
    size_t at = 13;
    if (bytes[10] & 0x80) at += size_t(3) << ((bytes[10] & 7) + 1);
    const auto skipSubBlocks = [&] {
        for (size_t n = 1; n != 0 && at < size; at += n) n = bytes[at++];
    };
    while (at < size && (bytes[at] == 0x21 || bytes[at] == 0x2C)) {
        if (bytes[at++] == 0x21) {
            const size_t first = ++at;
            skipSubBlocks();
            if (asWholeFileReader && at == first + 1) skipSubBlocks();
            continue;
        }
        if (at + 9 > size) break;
        const double w = le16(bytes + at + 4), h = le16(bytes + at + 6);
        width = std::max(width, le16(bytes + at) + w);
        height = std::max(height, le16(bytes + at + 2) + h);
        rasters += w * h;
        ++frames;
        const uint8_t packed = bytes[at + 8];
        at += 9;
        if (packed & 0x80) at += size_t(3) << ((packed & 7) + 1);
        ++at;
        skipSubBlocks();
    }
    return width * height * (frames + 1) + rasters / 4;
}

// libpng takes some ancillary chunks whole, allocating their declared length before reading them.
inline double pngPixels(const uint8_t* bytes, size_t size) {
    if (size < 24) return 0;
    double longestChunk = 0;
    for (size_t at = 8; at + 8 <= size;) {
        const double length = be32(bytes + at);
        longestChunk = std::max(longestChunk, length);
        at += 12 + static_cast<size_t>(length);
    }
    return std::max(be32(bytes + 16) * be32(bytes + 20), longestChunk / 4);
}

inline double jpegPixels(const uint8_t* bytes, size_t size) {
    struct Errors {
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };
    jpeg_decompress_struct info{};
    Errors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = [](j_common_ptr common) { std::longjmp(reinterpret_cast<Errors*>(common->err)->jump, 1); };
    errors.base.emit_message = [](j_common_ptr, int) {};
    volatile double pixels = 0;
    jpeg_create_decompress(&info);
    if (!setjmp(errors.jump)) {
        jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) pixels = double(info.image_width) * info.image_height;
    }
    jpeg_destroy_decompress(&info);
    return pixels;
}

}  // namespace detail

// The pixels the headers declare: a PNG's or a JPEG's size (and a PNG's longest chunk, a byte counted as a
// quarter pixel), a GIF's screen and frames; 0 for anything else.
inline double declaredPicturePixels(const uint8_t* bytes, size_t size) {
    switch (host::Image::formatBegunBy(bytes, size)) {
        case host::ImageFormat::PNG: return detail::pngPixels(bytes, size);
        case host::ImageFormat::JPEG: return detail::jpegPixels(bytes, size);
        case host::ImageFormat::GIF:
            return std::max(detail::gifPixels(bytes, size, false), detail::gifPixels(bytes, size, true));
        case host::ImageFormat::Unknown: break;
    }
    return 0;
}

// Whether a picture target passes over the input: while fuzzing, pictures beyond FuzzedPicturePixels.
inline bool passOverLargePicture(const uint8_t* bytes, size_t size) {
    return fuzzing && declaredPicturePixels(bytes, size) > FuzzedPicturePixels;
}

// The bytes with every PNG chunk's checksum set to what its type and data give; nothing when the bytes are
// no PNG or no checksum was wrong. A chunk cut short by the end of the bytes is left as it is.
inline std::optional<std::vector<uint8_t>> withPNGChecksumsMended(const uint8_t* bytes, size_t size) {
    if (host::Image::formatBegunBy(bytes, size) != host::ImageFormat::PNG) return std::nullopt;
    std::vector<uint8_t> mended(bytes, bytes + size);
    bool changed = false;
    for (size_t at = 8; at + 12 <= size;) {
        const size_t length = static_cast<size_t>(detail::be32(bytes + at));
        if (length > size - at - 12) break;
        const auto crc = static_cast<uint32_t>(crc32(0, bytes + at + 4, static_cast<uInt>(length + 4)));
        const uint8_t written[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
        uint8_t* place = mended.data() + at + 8 + length;
        changed = changed || std::memcmp(place, written, 4) != 0;
        std::memcpy(place, written, 4);
        at += 12 + length;
    }
    if (!changed) return std::nullopt;
    return mended;
}

}  // namespace fuzz
