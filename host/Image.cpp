/*
 * Turns encoded files or raw RGBA bytes into images and back into PNG or JPEG. Loading runs from
 * the file through signature detection to the matching decoder; saving runs from the pixels
 * through an encoder to an atomic file write. The pixels are handled as four bytes each, and the
 * alpha info tells whether colours are already multiplied by alpha, which decides the conversion
 * each encoder needs. Failures come back as null, an empty vector or false, with a reason for
 * callers that pass an error string.
 */
#include "host/Image.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "base/fs/FileManager.h"
#include "base/value/Error.h"
#include "host/detail/ImageCodecs.h"

namespace host {

namespace {

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

}  // namespace

// Takes the pixels as they are, without checking their count against the size; imageWithPixels
// checks that before it gets here.
Image::Image(int width, int height, std::vector<uint8_t> pixels, ImageAlphaInfo info, ImageColorSpace space,
             int bitsPerPixel, ImageFormat source)
    : _width(width),
      _height(height),
      _pixels(std::move(pixels)),
      _alphaInfo(info),
      _colorSpace(space),
      _bitsPerPixel(bitsPerPixel),
      _sourceFormat(source) {}

namespace {

// The format whose signature the bytes begin with; with `partial`, bytes shorter than a signature match
// as far as they go.
ImageFormat formatOfSignature(const uint8_t* bytes, size_t size, bool partial) {
    // Each string_view takes its length from the literal up to the first zero byte, so a signature
    // containing one would be cut short here.
    static constexpr std::pair<std::string_view, ImageFormat> kSignatures[] = {
        {"\x89PNG\r\n\x1a\n", ImageFormat::PNG},
        {"\xFF\xD8\xFF", ImageFormat::JPEG},
        {"GIF87a", ImageFormat::GIF},
        {"GIF89a", ImageFormat::GIF},
    };
    // An empty input must stop here: with partial set, comparing zero bytes would match the first
    // entry and report PNG.
    if (!bytes || size == 0) return ImageFormat::Unknown;
    for (const auto& [signature, format] : kSignatures) {
        if (size < signature.size() && !partial) continue;
        // Compares the shorter of the two lengths. With partial, the four bytes GIF8 already count
        // as GIF; without it, such short input was skipped above.
        if (std::memcmp(bytes, signature.data(), std::min(size, signature.size())) == 0) return format;
    }
    return ImageFormat::Unknown;
}

}  // namespace

ImageFormat Image::detectFormat(const uint8_t* bytes, size_t size) { return formatOfSignature(bytes, size, false); }

ImageFormat Image::formatBegunBy(const uint8_t* bytes, size_t size) { return formatOfSignature(bytes, size, true); }

base::Ref<Image> Image::imageWithData(const uint8_t* bytes, size_t size, std::string* error) {
    if (!bytes || size == 0) {
        setError(error, "no image data");
        return nullptr;
    }
    // Running out of memory while decoding becomes an ordinary failure, so a huge image does not
    // end the caller with an exception.
    try {
        switch (detectFormat(bytes, size)) {
            case ImageFormat::PNG: return detail::decodePNG(bytes, size, error);
            case ImageFormat::JPEG: return detail::decodeJPEG(bytes, size, error);
            case ImageFormat::GIF: return detail::decodeGIF(bytes, size, error);
            // Leaves the switch for the error text at the end.
            case ImageFormat::Unknown: break;
        }
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory for the image");
        return nullptr;
    }
    setError(error, "not a PNG, JPEG or GIF image");
    return nullptr;
}

base::Ref<Image> Image::imageWithData(const std::vector<uint8_t>& bytes, std::string* error) {
    return imageWithData(bytes.data(), bytes.size(), error);
}

base::Ref<Image> Image::imageWithContentsOfFile(const std::string& path, std::string* error) {
    base::Error failure;
    const std::optional<base::Data> bytes = base::FileManager::readFile(path, &failure);
    if (!bytes) {
        setError(error, "cannot read " + path + ": " + failure.localizedDescription());
        return nullptr;
    }
    // The reason goes into a local first, so that the path can be put in front of it.
    std::string why;
    auto image = imageWithData(*bytes, &why);
    if (!image) setError(error, path + ": " + why);
    return image;
}

base::Ref<Image> Image::imageWithPixels(int width, int height, std::vector<uint8_t> rgba, ImageAlphaInfo info,
                                       ImageColorSpace space) {
    // Zero stands for a size that is not allowed. Otherwise the buffer must fit exactly: 2 x 3
    // pixels take 24 bytes.
    const size_t expected = detail::rgbaByteCount(width, height);
    if (expected == 0 || rgba.size() != expected) return nullptr;
    // Only the reported depth varies; the buffer holds four bytes a pixel whatever the colour
    // space. Gray reports 8 bits, or 16 with alpha info other than None.
    int bits = 32;
    if (space == ImageColorSpace::Gray) bits = info == ImageAlphaInfo::None ? 8 : 16;
    if (space == ImageColorSpace::None) bits = 8;
    return base::make<Image>(width, height, std::move(rgba), info, space, bits, ImageFormat::Unknown);
}

bool Image::isAllowedSize(double width, double height) {
    // Written so that NaN fails every test.
    if (!(width >= 1 && height >= 1 && width <= MaximumSide && height <= MaximumSide)) return false;
    // Multiplied as doubles, so the product cannot overflow an integer before it is compared.
    return width * height * 4 <= static_cast<double>(MaximumBytes);
}

bool Image::hasAlpha() const {
    switch (_alphaInfo) {
        case ImageAlphaInfo::PremultipliedLast:
        case ImageAlphaInfo::PremultipliedFirst:
        case ImageAlphaInfo::Last:
        case ImageAlphaInfo::First:
        case ImageAlphaInfo::Only: return true;
        // Whatever is not listed counts as opaque: alphaPixels then gives 255 and
        // premultipliedPixels leaves the colours alone.
        default: return false;
    }
}

bool Image::isPremultiplied() const {
    return _alphaInfo == ImageAlphaInfo::PremultipliedLast || _alphaInfo == ImageAlphaInfo::PremultipliedFirst;
}

std::vector<uint8_t> Image::premultipliedPixels() const {
    std::vector<uint8_t> out = _pixels;
    if (isPremultiplied() || !hasAlpha()) return out;
    // Through a pointer: a texture of millions of pixels goes through here on every load.
    uint8_t* p = out.data();
    // The end is rounded down to whole pixels, so the pointer meets it exactly.
    for (uint8_t* end = p + out.size() / 4 * 4; p != end; p += 4) {
        const unsigned a = p[3];
        // Adding 127 rounds to the nearest value: 201 at alpha 128 is 25728 / 255, about 100.9,
        // and becomes 101 rather than 100.
        for (size_t c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 127) / 255);
    }
    return out;
}

std::vector<uint8_t> Image::straightPixels() const {
    std::vector<uint8_t> out = _pixels;
    if (!isPremultiplied()) return out;
    for (size_t i = 0; i + 3 < out.size(); i += 4) {
        const unsigned a = out[i + 3];
        if (a == 255) continue;  // divided by one: as it is (every pixel of an opaque frame)
        for (size_t c = 0; c < 3; ++c) {
            // Undoes the multiplication, rounded: 101 at alpha 128 gives 25819 / 128, so 201
            // again. At alpha 0 the colour is lost and dividing is impossible, so it becomes
            // black.
            const unsigned v = a == 0 ? 0 : (out[i + c] * 255 + a / 2) / a;
            // A colour larger than its alpha would overflow the byte: 200 at alpha 100 comes to
            // 510 and is held at 255.
            out[i + c] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    return out;
}

std::vector<uint8_t> Image::alphaPixels() const {
    std::vector<uint8_t> out(_pixels.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) out[i] = hasAlpha() ? _pixels[i * 4 + 3] : 255;
    return out;
}

std::vector<uint8_t> Image::PNGRepresentation(std::string* error) const {
    return detail::imagePNG(*this, false, error);
}

std::vector<uint8_t> Image::JPEGRepresentation(float quality, std::string* error) const {
    try {
        // JPEG stores no alpha, so the premultiplied colours are used: transparent parts look as
        // they would over black.
        const std::vector<uint8_t> shown = premultipliedPixels();
        std::vector<uint8_t> rgb(static_cast<size_t>(_width) * static_cast<size_t>(_height) * 3);
        // Steps four bytes in the source for three in the target, dropping each alpha byte.
        for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) std::memcpy(&rgb[j], &shown[i], 3);
        // Quality is held between 0 and 1, then scaled to a rounded whole number up to 100: 0.5
        // becomes 50.
        const float q = quality < 0 ? 0 : quality > 1 ? 1 : quality;
        return detail::encodeJPEG(rgb.data(), _width, _height, static_cast<int>(q * 100 + 0.5f), error);
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory to encode the image");
        return {};
    }
}

bool Image::writePNG(const std::string& path, std::string* error) const {
    // Empty bytes mean that encoding failed, and then no file is written.
    const std::vector<uint8_t> bytes = PNGRepresentation(error);
    return !bytes.empty() && detail::writeImageFile(path, bytes, error);
}

bool Image::writeJPEG(const std::string& path, float quality, std::string* error) const {
    const std::vector<uint8_t> bytes = JPEGRepresentation(quality, error);
    return !bytes.empty() && detail::writeImageFile(path, bytes, error);
}

namespace detail {

std::vector<uint8_t> imagePNG(const Image& image, bool fast, std::string* error) {
    // Covers the straight copy as well as the encoder, since both may allocate a buffer as large
    // as the image.
    try {
        // Pixels that are straight already are encoded as they stand, not from a copy.
        const int width = image.width(), height = image.height();
        if (!image.isPremultiplied()) return encodePNG(image.pixels().data(), width, height, fast, error);
        const std::vector<uint8_t> straight = image.straightPixels();
        return encodePNG(straight.data(), width, height, fast, error);
    } catch (const std::bad_alloc&) {
        setError(error, "not enough memory to encode the image");
        return {};
    }
}

// Through the file manager's atomic write, which also writes into a pipe or a device and through links.
bool writeImageFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    base::Error failure;
    if (base::FileManager::writeAtomically(path, bytes, &failure)) return true;
    setError(error, "cannot write " + path + ": " + failure.localizedDescription());
    return false;
}

// The size is checked before multiplying, so the product stays within the byte limit; zero means
// refused.
size_t rgbaByteCount(long width, long height) {
    if (!Image::isAllowedSize(static_cast<double>(width), static_cast<double>(height))) return 0;
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

std::string sizeError(const char* format, long width, long height) {
    // The shift by 20 turns bytes into MiB.
    return std::string(format) + " of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is beyond the largest image (" + std::to_string(Image::MaximumSide) + " pixels a side, " +
           std::to_string(Image::MaximumBytes >> 20) + " MiB)";
}

}  // namespace detail

}  // namespace host
