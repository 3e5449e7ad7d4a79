/*
 * Turns a surface's last frame into an image, encodes that as PNG bytes and writes them to a file;
 * an empty or null result stops the later steps.
 */
#include "host/Screenshot.h"

#include "host/detail/ImageCodecs.h"

namespace host {

base::Ref<Image> Screenshot::imageOfSurface(GLSurface& surface) {
    std::vector<uint8_t> pixels = surface.lastFrame();
    if (pixels.empty()) return nullptr;
    // With no alpha bits the fourth byte carries no opacity, so it is skipped rather than read as
    // transparency.
    const ImageAlphaInfo info = surface.bits().alpha > 0 ? ImageAlphaInfo::PremultipliedLast : ImageAlphaInfo::NoneSkipLast;
    return Image::imageWithPixels(surface.lastFrameWidth(), surface.lastFrameHeight(), std::move(pixels), info);
}

bool Screenshot::writePNG(GLSurface& surface, const std::string& path, std::string* error) {
    base::Ref<Image> image = imageOfSurface(surface);
    if (!image) {
        if (error) *error = "cannot read the surface's pixels";
        return false;
    }
    return writePNG(*image, path, error);
}

bool Screenshot::writePNG(const Image& frame, const std::string& path, std::string* error) {
    const std::vector<uint8_t> bytes = detail::imagePNG(frame, true, error);
    // No bytes means encoding failed: the path is then left untouched.
    return !bytes.empty() && detail::writeImageFile(path, bytes, error);
}

}  // namespace host
