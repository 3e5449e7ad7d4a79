/*
 * Turns encoded image bytes into pictures and reworks pictures that are already decoded. The first
 * byte picks the path: a GIF has its frames decoded one by one and their delays summed, while
 * other bytes are decoded once and paired with the orientation found in their metadata. The later
 * functions take a finished picture and give back one with another scale, size or pixel layout,
 * some returning the same object when there is nothing to do. No state is kept between calls, so
 * they can be called in any order.
 */
#include "net/webimage/WIImageDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/text/Utf16.h"
#include "host/DeviceProfile.h"

using base::Ref;
using host::Image;
using host::ImageOrientation;
using host::Picture;

std::optional<std::string> wi_contentTypeForImageData(std::span<const uint8_t> data) {
    if (data.empty()) return std::nullopt;
    switch (data[0]) {
        case 0xFF: return "image/jpeg";
        case 0x89: return "image/png";
        case 0x47: return "image/gif";
        case 0x49:
        case 0x4D: return "image/tiff";
        case 0x52:
            // RIFF also wraps sound and video, so the form name at bytes 8 to 11 must match too;
            // bytes 4 to 7 hold a length and are skipped. The size test comes first because the
            // second memcmp reads up to byte 11.
            if (data.size() >= 12 && std::memcmp(data.data(), "RIFF", 4) == 0 &&
                std::memcmp(data.data() + 8, "WEBP", 4) == 0)
                return "image/webp";
            return std::nullopt;
        default: return std::nullopt;
    }
}

std::optional<std::string> contentTypeForImageData(std::span<const uint8_t> data) {
    return wi_contentTypeForImageData(data);
}

ImageOrientation wi_exifOrientationToiOSOrientation(int exifOrientation) {
    return host::imageOrientationFromEXIF(exifOrientation);
}

// Up stands for every failure here, so a caller cannot tell an upright image from one without
// readable metadata.
ImageOrientation wi_imageOrientationFromImageData(std::span<const uint8_t> data) {
    const auto source = host::ImageSource::create(data.data(), data.size());
    if (!source) return ImageOrientation::Up;
    const auto properties = source->propertiesAtIndex(0);
    if (!properties || !properties->orientation) return ImageOrientation::Up;
    return wi_exifOrientationToiOSOrientation(*properties->orientation);
}

Ref<Picture> wi_imageWithData(std::span<const uint8_t> data) {
    if (data.empty()) return nullptr;
    // An unrecognised type compares unequal and goes on to the general decoder, so formats missing
    // from the first-byte table still get a try.
    if (wi_contentTypeForImageData(data) == "image/gif") return wi_animatedGIFWithData(data);
    auto bitmap = Image::imageWithData(data.data(), data.size());
    if (!bitmap) return nullptr;
    return Picture::pictureWithImage(std::move(bitmap), 1, wi_imageOrientationFromImageData(data));
}

float wi_frameDurationAtIndex(size_t index, const host::ImageSource* source) {
    float duration = 0.1f;
    const auto properties = source ? source->propertiesAtIndex(index) : std::nullopt;
    if (properties) {
        // The unclamped delay wins whenever it is present, even at zero: it then ends up as 0.1
        // below, and gifDelayTime is not consulted.
        if (properties->gifUnclampedDelayTime) duration = static_cast<float>(*properties->gifUnclampedDelayTime);
        else if (properties->gifDelayTime) duration = static_cast<float>(*properties->gifDelayTime);
    }
    // Browsers and viewers treat very short delays as "as fast as possible" and slow them down.
    if (duration < 0.011f) duration = 0.1f;
    return duration;
}

Ref<Picture> wi_animatedGIFWithData(std::span<const uint8_t> data) {
    if (data.empty()) return nullptr;
    const auto source = host::ImageSource::create(data.data(), data.size());
    const size_t count = source ? source->count() : 0;
    // A source that could not be created counts as 0 frames and takes this way too.
    if (count <= 1) return Picture::pictureWithImage(Image::imageWithData(data.data(), data.size()));
    const float scale = host::DeviceProfile::current().scale;
    std::vector<Ref<Picture>> frames;
    double total = 0;
    for (size_t i = 0; i < count; ++i) {
        auto bitmap = source->imageAtIndex(i);
        // A frame that fails to decode is dropped along with its time: three frames of 0.05 s with
        // a bad middle one play for 0.1 s. The others keep their own index i, so each delay still
        // belongs to its frame.
        if (!bitmap) continue;
        total += wi_frameDurationAtIndex(i, source.get());
        frames.push_back(Picture::pictureWithImage(std::move(bitmap), scale));
    }
    if (total == 0) total = 0.1 * static_cast<double>(count);
    return Picture::animatedPictureWithFrames(std::move(frames), total);
}

namespace {

Ref<Picture> gifResource(const std::string& name) {
    const auto path = base::Bundle::mainBundle()->pathForResource(name, "gif");
    if (path.empty()) return nullptr;
    const auto data = base::FileManager::readFile(path);
    return data ? wi_animatedGIFWithData(*data) : nullptr;
}

}  // namespace

// Every scale above 1 asks for the @2x file, 3 included, and a missing or unreadable one falls
// through to the plain name.
Ref<Picture> wi_animatedGIFNamed(const std::string& name) {
    if (host::DeviceProfile::current().scale > 1.0f) {
        if (auto retina = gifResource(name + "@2x")) return retina;
    }
    if (auto plain = gifResource(name)) return plain;
    // The named-image lookup: the bare name as a resource of any image type.
    for (const char* type : {"png", "jpg", "gif"}) {
        const auto path = base::Bundle::mainBundle()->pathForResource(name, type);
        if (path.empty()) continue;
        // A file that exists but does not decode does not end the search; the next type is tried.
        if (auto bitmap = Image::imageWithContentsOfFile(path.string())) return Picture::pictureWithImage(bitmap);
    }
    return nullptr;
}

namespace {

// Draws src (premultiplied RGBA) into dst (premultiplied RGBA, dw × dh) at the rectangle x, y, w, h in
// dst pixels, source over, sampling the nearest source pixel.
void drawScaled(const std::vector<uint8_t>& src, int sw, int sh, std::vector<uint8_t>& dst, int dw, int dh, double x,
                double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    // Rounding outwards takes in pixels the rectangle covers in part, and the limits to 0 and dw
    // crop whatever hangs outside dst, such as a negative x.
    const int x0 = std::max(0, static_cast<int>(std::floor(x))), x1 = std::min(dw, static_cast<int>(std::ceil(x + w)));
    const int y0 = std::max(0, static_cast<int>(std::floor(y))), y1 = std::min(dh, static_cast<int>(std::ceil(y + h)));
    for (int py = y0; py < y1; ++py) {
        // Samples at the pixel's centre. Across, with x = -25, w = 100 and sw = 100, px 23 gives
        // 23.5 + 25 = 48.5, so source column 48. The clamp catches edge pixels whose centre lies
        // just outside the rectangle.
        const int sy = std::clamp(static_cast<int>((py + 0.5 - y) * sh / h), 0, sh - 1);
        for (int px = x0; px < x1; ++px) {
            const int sx = std::clamp(static_cast<int>((px + 0.5 - x) * sw / w), 0, sw - 1);
            const uint8_t* s = &src[(static_cast<size_t>(sy) * sw + sx) * 4];
            uint8_t* d = &dst[(static_cast<size_t>(py) * dw + px) * 4];
            // Premultiplied colour never exceeds its alpha, which keeps the sum within a byte: 128
            // at alpha 128 over 255 gives 128 + (255 * 127 + 127) / 255 = 128 + 127 = 255.
            // Straight alpha here could wrap around.
            const unsigned inverse = 255 - s[3];
            for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>(s[c] + (d[c] * inverse + 127) / 255);
        }
    }
}

}  // namespace

Ref<Picture> wi_animatedImageByScalingAndCroppingToSize(const Ref<Picture>& image, host::Size size) {
    if (!image) return nullptr;
    const host::Size own = image->size();
    if (own == size || size.width <= 0 || size.height <= 0) return image;
    const double widthFactor = size.width / own.width, heightFactor = size.height / own.height;
    // The larger factor fills both sides, leaving the other to overflow evenly: 100 × 50 into 50 ×
    // 50 has factors 0.5 and 1, so it stays 100 wide and starts at x = -25.
    const double factor = std::max(widthFactor, heightFactor);
    const double scaledW = own.width * factor, scaledH = own.height * factor;
    double originX = 0, originY = 0;
    if (widthFactor > heightFactor) originY = (size.height - scaledH) * 0.5;
    else if (heightFactor > widthFactor) originX = (size.width - scaledW) * 0.5;

    const float scale = host::DeviceProfile::current().scale;
    // The size is in points and the canvas in pixels, so the origin and scaled size passed to
    // drawScaled are multiplied by the same scale.
    const int dw = static_cast<int>(std::lround(size.width * scale)), dh = static_cast<int>(std::lround(size.height * scale));
    // Starts fully transparent and outlives the loop, so transparent parts of a frame show the
    // frames before it.
    std::vector<uint8_t> canvas(static_cast<size_t>(dw) * dh * 4, 0);
    std::vector<Ref<Picture>> snapshots;
    // A still picture is treated as a single frame and so also comes back through
    // animatedPictureWithFrames.
    std::vector<Ref<Picture>> frames = image->isAnimated() ? image->images() : std::vector<Ref<Picture>>{image};
    // Frames are drawn over each other without clearing, as one context would keep them.
    for (const auto& frame : frames) {
        const Image& bitmap = *frame->bitmap();
        drawScaled(bitmap.premultipliedPixels(), bitmap.width(), bitmap.height(), canvas, dw, dh, originX * scale,
                   originY * scale, scaledW * scale, scaledH * scale);
        auto snapshot = Image::imageWithPixels(dw, dh, canvas, host::ImageAlphaInfo::PremultipliedLast);
        snapshots.push_back(Picture::pictureWithImage(std::move(snapshot), scale));
    }
    return Picture::animatedPictureWithFrames(std::move(snapshots), image->duration());
}

Ref<Picture> decodedImageWithImage(const Ref<Picture>& image) {
    if (!image || image->isAnimated()) return image;
    const Image& bitmap = *image->bitmap();
    if (bitmap.colorSpace() == host::ImageColorSpace::None) return image;
    Ref<Image> decoded;
    // Without alpha there is nothing to multiply in, so the pixels are passed as they are.
    if (!bitmap.hasAlpha()) {
        decoded = Image::imageWithPixels(bitmap.width(), bitmap.height(), bitmap.pixels(),
                                         host::ImageAlphaInfo::NoneSkipFirst);
    } else {
        decoded = Image::imageWithPixels(bitmap.width(), bitmap.height(), bitmap.premultipliedPixels(),
                                         host::ImageAlphaInfo::PremultipliedFirst);
    }
    if (!decoded) return image;
    // The pixels are not turned, so the orientation has to travel along with the scale.
    return Picture::pictureWithImage(std::move(decoded), image->scale(), image->orientation());
}

// Each frame goes through this same function with the same key, so an animation ends up with one
// scale throughout, and its duration is carried over.
Ref<Picture> WIImageWithScaleFromKey(const std::string& key, const Ref<Picture>& image) {
    if (!image) return nullptr;
    if (image->isAnimated()) {
        std::vector<Ref<Picture>> frames;
        for (const auto& frame : image->images()) frames.push_back(WIImageWithScaleFromKey(key, frame));
        return Picture::animatedPictureWithFrames(std::move(frames), image->duration());
    }
    float scale = 1.0f;
    if (base::utf16Length(key) >= 8) {
        if (key.find("@2x.") != std::string::npos) scale = 2.0f;
        if (key.find("@3x.") != std::string::npos) scale = 3.0f;
    }
    return Picture::pictureWithImage(image->bitmap(), scale, image->orientation());
}
