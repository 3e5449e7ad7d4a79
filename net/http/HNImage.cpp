#include "net/http/HNImage.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr long kMaximumInflatedPixels = 1024L * 1024L;

// Bits per component the source holds: the PNG header's bit depth, 8 for everything else.
int sourceBitsPerComponent(const base::Data& data) {
    static constexpr uint8_t kPNGSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (data.size() > 24 && std::equal(std::begin(kPNGSignature), std::end(kPNGSignature), data.begin()))
        return data[24];
    return 8;
}

}  // namespace

base::Ref<HNImage> HNImageFromDataAtScale(const base::Data& data, float scale) {
    auto image = host::Image::imageWithData(data);
    if (!image) return nullptr;
    return base::make<HNImage>(std::move(image), scale, false);
}

base::Ref<HNImage> HNInflatedImageFromResponse(base::URLResponse* response, const base::Data* data, float scale) {
    if (!data || data->empty()) return nullptr;
    auto decoded = HNImageFromDataAtScale(*data, scale);
    if (!decoded) return nullptr;
    const host::Image& image = *decoded->image();
    if (static_cast<long>(image.width()) * image.height() > kMaximumInflatedPixels || sourceBitsPerComponent(*data) > 8)
        return decoded;
    const auto info = image.hasAlpha() ? host::ImageAlphaInfo::PremultipliedLast : host::ImageAlphaInfo::NoneSkipLast;
    auto inflated = host::Image::imageWithPixels(image.width(), image.height(), image.premultipliedPixels(), info);
    if (!inflated) return decoded;
    return base::make<HNImage>(std::move(inflated), scale, true);
}
