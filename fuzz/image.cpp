// Image files (PNG, JPEG, GIF): decoded whole, as a source of frames, and as rows that have arrived. A
// download in progress sees a source over the first half of the bytes, and asks whether a GIF is whole.
// A PNG whose checksums are wrong is decoded again with them mended; while fuzzing, large pictures are
// passed over (FuzzPictures.h).
#include "fuzz/FuzzPictures.h"
#include "fuzz/FuzzSupport.h"
#include "host/Image.h"
#include "host/ImageSource.h"
#include "host/detail/ImageCodecs.h"

namespace {

void readSource(const uint8_t* data, size_t size) {
    if (auto source = host::ImageSource::create(data, size)) {
        const size_t count = source->count();
        for (size_t i = 0; i < count && i < 4; ++i) (void)source->imageAtIndex(i);
        (void)source->propertiesAtIndex(0);
    }
}

void decode(const uint8_t* data, size_t size) {
    std::string error;
    if (auto image = host::Image::imageWithData(data, size, &error)) {
        if (static_cast<size_t>(image->width()) * image->height() * 4 != image->pixels().size()) fuzz::fail("pixels of another size");
    } else if (error.empty()) {
        fuzz::fail("a failure without a reason");
    }
    readSource(data, size);
    readSource(data, size / 2);
    (void)host::ImageSource::isWholeGIF(data, size);
    (void)host::detail::decodePartialPNG(data, size);
    (void)host::detail::decodePartialJPEG(data, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz::passOverLargePicture(data, size)) return 0;
    decode(data, size);
    if (const auto mended = fuzz::withPNGChecksumsMended(data, size)) decode(mended->data(), mended->size());
    return 0;
}
