// A decoded picture: RGBA8 pixels, top row first, with what its source says about alpha and colour;
// decoded from PNG, JPEG or GIF (first frame) and encoded to PNG or JPEG.
// Any thread; immutable once made. Shared by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"

namespace host {

// Where the alpha is and whether the colour is multiplied by it, as the platform's images say.
enum class ImageAlphaInfo {
    None,                // no alpha
    PremultipliedLast,   // RGBA, colour multiplied by alpha
    PremultipliedFirst,  // ARGB, colour multiplied by alpha
    Last,                // RGBA, straight
    First,               // ARGB, straight
    NoneSkipLast,        // RGBX: the fourth byte is padding
    NoneSkipFirst,       // XRGB
    Only,                // alpha alone
};

// The source's colour model; None marks a mask (alpha only), drawn as A8.
enum class ImageColorSpace { RGB, Gray, None };

enum class ImageFormat { Unknown, PNG, JPEG, GIF };

class Image : public base::Object {
public:
    // The largest image decoded or made: no side longer than a texture can be on the GL drivers we
    // run on, and no more pixel bytes (RGBA8) than we are willing to hold for one picture.
    static constexpr long MaximumSide = 16384;
    static constexpr size_t MaximumBytes = size_t(256) << 20;
    // Whether an image of that many pixels (any number, also a non-integral or huge one) is within both.
    [[nodiscard]] static bool isAllowedSize(double width, double height);

    // Decodes PNG, JPEG or GIF bytes (recognised by their signature). Null with a one-line reason in
    // *error for anything else, for truncated or corrupt data, and for sizes beyond the maximum.
    [[nodiscard]] static base::Ref<Image> imageWithData(const uint8_t* bytes, size_t size, std::string* error = nullptr);
    [[nodiscard]] static base::Ref<Image> imageWithData(const std::vector<uint8_t>& bytes, std::string* error = nullptr);
    [[nodiscard]] static base::Ref<Image> imageWithContentsOfFile(const std::string& path, std::string* error = nullptr);
    // An image over RGBA8 pixels (width × height × 4 bytes, top row first) laid out as info says
    // (RGBA order whatever the info). Null when the size does not match.
    [[nodiscard]] static base::Ref<Image> imageWithPixels(int width, int height, std::vector<uint8_t> rgba,
                                                        ImageAlphaInfo info,
                                                        ImageColorSpace space = ImageColorSpace::RGB);

    [[nodiscard]] static ImageFormat detectFormat(const uint8_t* bytes, size_t size);
    // The format whose signature the bytes begin like; fewer bytes than a signature (a download just
    // started) are compared as far as they go.
    [[nodiscard]] static ImageFormat formatBegunBy(const uint8_t* bytes, size_t size);

    [[nodiscard]] int width() const { return _width; }
    [[nodiscard]] int height() const { return _height; }
    [[nodiscard]] ImageAlphaInfo alphaInfo() const { return _alphaInfo; }
    [[nodiscard]] ImageColorSpace colorSpace() const { return _colorSpace; }
    // Whether the pixels carry alpha (premultiplied or straight, first or last, or alpha only).
    [[nodiscard]] bool hasAlpha() const;
    [[nodiscard]] bool isPremultiplied() const;
    // What the source held per pixel: 32 for RGBA, 24 for RGB, 16 for grey with alpha, 8 for grey.
    [[nodiscard]] int bitsPerPixel() const { return _bitsPerPixel; }
    [[nodiscard]] int bitsPerComponent() const { return 8; }
    [[nodiscard]] ImageFormat sourceFormat() const { return _sourceFormat; }

    // RGBA8 as the alpha info says; an image without alpha has 255 in every fourth byte.
    [[nodiscard]] const std::vector<uint8_t>& pixels() const { return _pixels; }
    // Colour multiplied by alpha (what drawing into a premultiplied-last bitmap gives).
    [[nodiscard]] std::vector<uint8_t> premultipliedPixels() const;
    // Colour divided by alpha again where it was premultiplied.
    [[nodiscard]] std::vector<uint8_t> straightPixels() const;
    // One alpha byte per pixel.
    [[nodiscard]] std::vector<uint8_t> alphaPixels() const;

    // Encodings; empty with a reason in *error on failure. JPEG has no alpha: colour is composed
    // over black as premultiplied data would show it. quality is 0 to 1.
    [[nodiscard]] std::vector<uint8_t> PNGRepresentation(std::string* error = nullptr) const;
    [[nodiscard]] std::vector<uint8_t> JPEGRepresentation(float quality, std::string* error = nullptr) const;

    // Writes the encoding to path through a temporary file renamed into place, so a reader never sees
    // half a file; through a link, the file it names. A pipe or a device at path gets the bytes written
    // into it instead. False with a reason in *error.
    [[nodiscard]] bool writePNG(const std::string& path, std::string* error = nullptr) const;
    [[nodiscard]] bool writeJPEG(const std::string& path, float quality, std::string* error = nullptr) const;

    Image(int width, int height, std::vector<uint8_t> pixels, ImageAlphaInfo info, ImageColorSpace space,
          int bitsPerPixel, ImageFormat source);

private:
    int _width;
    int _height;
    std::vector<uint8_t> _pixels;
    ImageAlphaInfo _alphaInfo;
    ImageColorSpace _colorSpace;
    int _bitsPerPixel;
    ImageFormat _sourceFormat;
};

}  // namespace host
