// Downloaded pictures as web images and promo tiles get them: decoded (a GIF as an animation, anything
// else turned as its EXIF says), drawn ready on a retina screen, at the scale the cache key names, and
// scaled and cropped to a tile's size frame by frame.
#include <cmath>

#include "fuzz/FuzzSupport.h"
#include "host/DeviceProfile.h"
#include "net/webimage/WIImageDecoding.h"

namespace {

void checkPicture(const base::Ref<host::Picture>& picture) {
    const host::Size size = picture->size();
    if (!(size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height)))
        fuzz::fail("a picture of no size");
    for (const auto& frame : picture->images())
        if (!frame || frame->isAnimated()) fuzz::fail("a frame that is no still picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool retina = [] {
        host::DeviceProfile::setCurrent(*host::DeviceProfile::named("phone-retina"));
        return true;
    }();
    (void)retina;
    const std::span<const uint8_t> bytes(data, size);
    (void)wi_contentTypeForImageData(bytes);
    const base::Ref<host::Picture> picture = wi_imageWithData(bytes);
    if (!picture) return 0;
    checkPicture(picture);
    checkPicture(decodedImageWithImage(picture));
    const auto scaled = WIImageWithScaleFromKey("http://example.com/promo@2x.png", picture);
    checkPicture(scaled);
    if (auto tile = wi_animatedImageByScalingAndCroppingToSize(scaled, {40, 30})) checkPicture(tile);
    return 0;
}
