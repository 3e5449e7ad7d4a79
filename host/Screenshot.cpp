#include "host/Screenshot.h"

namespace host {

base::Ref<Image> Screenshot::imageOfSurface(GLSurface& surface) {
    std::vector<uint8_t> pixels = surface.lastFrame();
    if (pixels.empty()) return nullptr;
    const ImageAlphaInfo info = surface.bits().alpha > 0 ? ImageAlphaInfo::PremultipliedLast : ImageAlphaInfo::NoneSkipLast;
    return Image::imageWithPixels(surface.lastFrameWidth(), surface.lastFrameHeight(), std::move(pixels), info);
}

bool Screenshot::writePNG(GLSurface& surface, const std::string& path, std::string* error) {
    base::Ref<Image> image = imageOfSurface(surface);
    if (!image) {
        if (error) *error = "cannot read the surface's pixels";
        return false;
    }
    return image->writePNG(path, error);
}

}  // namespace host
