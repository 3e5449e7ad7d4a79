#include "net/http/HNImage.h"

#include <algorithm>
#include <iterator>

#include "host/ImageSource.h"

using base::Ref;

namespace {

constexpr long kMaximumInflatedPixels = 1024L * 1024L;

// Bits per component the source holds: the PNG header's bit depth, 8 for everything else.
int sourceBitsPerComponent(const base::Data& data) {
    static constexpr uint8_t kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() > 24 && std::equal(std::begin(kPNGSignature), std::end(kPNGSignature), data.begin()))
        return data[24];
    return 8;
}

// Viewers treat a missing or very short delay as "as fast as possible" and slow it down to 0.1 s.
double frameDelay(const host::ImageSource& source, size_t index) {
    const auto properties = source.propertiesAtIndex(index);
    const double delay = properties && properties->gifDelayTime ? *properties->gifDelayTime : 0;
    return delay < 0.011 ? 0.1 : delay;
}

Ref<HNImage> animation(const host::ImageSource& source, float scale) {
    std::vector<Ref<host::Picture>> frames;
    double duration = 0;
    for (size_t i = 0; i < source.count(); ++i) {
        auto frame = host::Picture::pictureWithImage(source.imageAtIndex(i), scale);
        if (!frame) continue;
        frames.push_back(std::move(frame));
        duration += frameDelay(source, i);
    }
    if (frames.empty()) return nullptr;
    return base::make<HNImage>(std::move(frames), duration);
}

host::ImageOrientation fileOrientation(const host::ImageSource* source) {
    const auto properties = source ? source->propertiesAtIndex(0) : std::nullopt;
    return properties && properties->orientation ? host::imageOrientationFromEXIF(*properties->orientation)
                                                 : host::ImageOrientation::Up;
}

}  // namespace

// The list is copied, not moved: arguments are built in no set order, and the first frame is read.
HNImage::HNImage(const std::vector<Ref<host::Picture>>& frames, double duration)
    : Picture(frames.front()->bitmap(), frames.front()->scale(), frames.front()->orientation(), frames, duration) {}

Ref<HNImage> HNImageFromDataAtScale(const base::Data& data, float scale) {
    // Only GIF frames and JPEG orientations need a source (which copies the bytes).
    const auto format = host::Image::detectFormat(data.data(), data.size());
    const auto source = format == host::ImageFormat::GIF || format == host::ImageFormat::JPEG
                            ? host::ImageSource::create(data)
                            : nullptr;
    if (source && format == host::ImageFormat::GIF && source->count() > 1) return animation(*source, scale);
    auto bitmap = host::Image::imageWithData(data);
    if (!bitmap) return nullptr;
    return base::make<HNImage>(std::move(bitmap), scale, fileOrientation(source.get()), false);
}

Ref<HNImage> HNInflatedImageFromResponse(base::URLResponse*, const base::Data* data, float scale) {
    if (!data || data->empty()) return nullptr;
    // Our decoders give RGB for every source, a CMYK JPEG's inks converted, so the decoded bitmap is
    // what the device RGB bitmap is drawn from whatever the response's type.
    auto decoded = HNImageFromDataAtScale(*data, scale);
    if (!decoded || decoded->isAnimated()) return decoded;
    const host::Image& image = *decoded->bitmap();
    if (static_cast<long>(image.width()) * image.height() > kMaximumInflatedPixels || sourceBitsPerComponent(*data) > 8)
        return decoded;
    const auto info = image.hasAlpha() ? host::ImageAlphaInfo::PremultipliedLast : host::ImageAlphaInfo::NoneSkipLast;
    auto inflated = host::Image::imageWithPixels(image.width(), image.height(), image.premultipliedPixels(), info);
    if (!inflated) return decoded;
    return base::make<HNImage>(std::move(inflated), decoded->scale(), decoded->orientation(), true);
}
