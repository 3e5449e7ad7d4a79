/*
 * Builds small images in memory, so the tests need no image files on disk. PNG and JPEG go through
 * host::Image from a plain RGBA buffer filled here, while GIF frames are written line by line with
 * giflib, which hands its encoded bytes back through a write callback. Nothing is kept between
 * calls.
 */
#include "net/webimage/testing/WITestImages.h"

#include <gif_lib.h>

#include <cstring>

#include "host/Image.h"

namespace witest {

namespace {

std::vector<uint8_t> solid(int width, int height, uint8_t alpha) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200, rgba[i + 1] = 100, rgba[i + 2] = 50, rgba[i + 3] = alpha;
    }
    return rgba;
}

// giflib calls this with each run of encoded bytes. UserData is the vector given to EGifOpen, and
// returning size reports a full write; a different count would be taken as a write error.
int writeToVector(GifFileType* gif, const GifByteType* bytes, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + size);
    return size;
}

}  // namespace

std::vector<uint8_t> png(int width, int height, bool alpha) {
    auto image = host::Image::imageWithPixels(width, height, solid(width, height, alpha ? 128 : 255),
                                              alpha ? host::ImageAlphaInfo::Last : host::ImageAlphaInfo::None);
    return image->PNGRepresentation();
}

std::vector<uint8_t> jpeg(int width, int height, int orientation) {
    auto image = host::Image::imageWithPixels(width, height, solid(width, height, 255), host::ImageAlphaInfo::None);
    std::vector<uint8_t> bytes = image->JPEGRepresentation(0.9f);
    if (orientation < 1 || orientation > 8) return bytes;
    // APP1: "Exif\0\0", a big-endian TIFF header and IFD0 with the one orientation entry.
    const uint8_t tiff[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                            0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0};
    // The two zeros after the FF E1 marker hold the place of the segment length, known only once
    // the TIFF part is appended.
    std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    segment.insert(segment.end(), tiff, tiff + sizeof tiff);
    // The length field counts itself but not the marker: 10 bytes here plus 26 of TIFF make 36, so
    // 34 is stored, high byte first.
    const size_t length = segment.size() - 2;
    segment[2] = static_cast<uint8_t>(length >> 8), segment[3] = static_cast<uint8_t>(length);
    // Offset 2 is just past the start-of-image marker, which has to stay first in the file.
    bytes.insert(bytes.begin() + 2, segment.begin(), segment.end());
    return bytes;
}

std::vector<uint8_t> detailedJpeg(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    // Each channel steps at its own rate, so neighbouring pixels differ and the JPEG compresses
    // poorly: red starts 0, 28, 56 and green 0, 52, 104.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(i * 7 % 251), rgba[i + 1] = static_cast<uint8_t>(i * 13 % 241);
        rgba[i + 2] = static_cast<uint8_t>(i / 3 % 199), rgba[i + 3] = 255;
    }
    return host::Image::imageWithPixels(width, height, rgba, host::ImageAlphaInfo::None)->JPEGRepresentation(0.9f);
}

std::vector<uint8_t> gif(int width, int height, const std::vector<int>& delays) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, writeToVector, &error);
    GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(file, width, height, 2, 0, map);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (size_t f = 0; f < delays.size(); ++f) {
        // A delay of 0 still gets a control block. The block must come before the image
        // descriptor, because it applies to the image that follows it.
        if (delays[f] >= 0) {
            GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, delays[f], NO_TRANSPARENT_COLOR};
            GifByteType extension[4];
            EGifGCBToExtension(&control, extension);
            EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        }
        EGifPutImageDesc(file, 0, 0, width, height, false, nullptr);
        // Frames cycle through colour indexes 1 to 3: red, green, blue, then red again for the
        // fourth. Index 0, black, is not drawn.
        std::memset(line.data(), static_cast<int>(1 + f % 3), line.size());
        for (int y = 0; y < height; ++y) EGifPutLine(file, line.data(), width);
    }
    // Closing writes the GIF trailer, so out is complete only after this call. The map is freed
    // separately because giflib works on its own copy.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace witest
