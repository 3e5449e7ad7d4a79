// Downloaded pictures as web images and promo tiles get them: decoded (a GIF as an animation, anything
// else turned as its EXIF says), drawn ready on a retina screen, at the scale the cache key names, and
// scaled and cropped to a tile's size frame by frame. The bytes also arrive at a progressive download in
// three pieces under a length the server stated, which shows the rows that have arrived on the way and
// ends with the picture once. A PNG whose checksums are wrong is decoded again with them mended; while
// fuzzing, large pictures are passed over (FuzzPictures.h).
#include <cmath>

#include "base/net/URLResponse.h"
#include "base/thread/RunLoop.h"
#include "fuzz/FuzzPictures.h"
#include "fuzz/FuzzSupport.h"
#include "host/DeviceProfile.h"
#include "net/webimage/WIImageDecoding.h"
#include "net/webimage/WIWebImageDownloaderOperation.h"

namespace {

void checkPicture(const base::Ref<host::Picture>& picture) {
    const host::Size size = picture->size();
    if (!(size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height)))
        fuzz::fail("a picture of no size");
    for (const auto& frame : picture->images())
        if (!frame || frame->isAnimated()) fuzz::fail("a frame that is no still picture");
}

void download(std::span<const uint8_t> bytes) {
    const auto url = base::URL::fromString("http://example.com/promo@2x.png");
    int finished = 0;
    auto operation = base::make<WIWebImageDownloaderOperation>();
    operation->initWithRequest(
        base::URLRequest(url), WIWebImageDownloadProgressiveDownload, nullptr,
        [&finished](base::Ref<host::Picture> image, const base::Data*, const base::Error&, bool done) {
            if (image) checkPicture(image);
            finished += done;
        },
        nullptr);
    auto response = base::make<base::HTTPURLResponse>(
        *url, 200, "HTTP/1.1", base::HTTPHeaders{{"Content-Length", std::to_string(bytes.size())}});
    operation->connectionDidReceiveResponse(nullptr, response.get());
    const size_t third = bytes.size() / 3;
    for (const auto piece : {bytes.first(third), bytes.subspan(third, third), bytes.subspan(2 * third)})
        operation->connectionDidReceiveData(nullptr, base::Data(piece.begin(), piece.end()));
    operation->connectionDidFinishLoading(nullptr);
    if (finished != 1) fuzz::fail("a download that did not finish once");
    // The notifications the operation posts wait for a turn of the main loop, holding the operation.
    base::RunLoop::main()->runOnce(0);
}

void decode(std::span<const uint8_t> bytes) {
    (void)wi_contentTypeForImageData(bytes);
    download(bytes);
    const base::Ref<host::Picture> picture = wi_imageWithData(bytes);
    if (!picture) return;
    checkPicture(picture);
    checkPicture(decodedImageWithImage(picture));
    const auto scaled = WIImageWithScaleFromKey("http://example.com/promo@2x.png", picture);
    checkPicture(scaled);
    if (auto tile = wi_animatedImageByScalingAndCroppingToSize(scaled, {40, 30})) checkPicture(tile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool retina = [] {
        host::DeviceProfile::setCurrent(*host::DeviceProfile::named("phone-retina"));
        return true;
    }();
    (void)retina;
    if (fuzz::passOverLargePicture(data, size)) return 0;
    decode({data, size});
    if (const auto mended = fuzz::withPNGChecksumsMended(data, size)) decode(*mended);
    return 0;
}
