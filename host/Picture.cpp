#include "host/Picture.h"

#include <cmath>

namespace host {

ImageOrientation imageOrientationFromEXIF(int exifOrientation) {
    switch (exifOrientation) {
        case 2: return ImageOrientation::UpMirrored;
        case 3: return ImageOrientation::Down;
        case 4: return ImageOrientation::DownMirrored;
        case 5: return ImageOrientation::LeftMirrored;
        case 6: return ImageOrientation::Right;
        case 7: return ImageOrientation::RightMirrored;
        case 8: return ImageOrientation::Left;
        default: return ImageOrientation::Up;
    }
}

Picture::Picture(base::Ref<Image> bitmap, float scale, ImageOrientation orientation,
                 std::vector<base::Ref<Picture>> frames, double duration)
    : _bitmap(std::move(bitmap)),
      _scale(std::isfinite(scale) && scale > 0 ? scale : 1),
      _orientation(orientation),
      _frames(std::move(frames)),
      _duration(duration) {}

base::Ref<Picture> Picture::pictureWithImage(base::Ref<Image> bitmap, float scale, ImageOrientation orientation) {
    if (!bitmap) return nullptr;
    return base::make<Picture>(std::move(bitmap), scale, orientation);
}

base::Ref<Picture> Picture::animatedPictureWithFrames(std::vector<base::Ref<Picture>> frames, double duration) {
    if (frames.empty() || !frames.front()) return nullptr;
    const Picture& first = *frames.front();
    return base::make<Picture>(first.bitmap(), first.scale(), first.orientation(), std::move(frames), duration);
}

base::Ref<Picture> Picture::resizableImageWithCapInsets(EdgeInsets capInsets, ImageResizingMode mode) const {
    auto clean = [](float inset) { return std::isfinite(inset) && inset > 0 ? inset : 0.f; };
    // Each frame too: an image view shows an animation's frames one by one.
    std::vector<base::Ref<Picture>> frames;
    for (const auto& frame : _frames) {
        frames.push_back(frame ? frame->resizableImageWithCapInsets(capInsets, mode) : frame);
    }
    auto made = base::make<Picture>(_bitmap, _scale, _orientation, std::move(frames), _duration);
    made->_resizable = true;
    made->_capInsets = {clean(capInsets.top), clean(capInsets.left), clean(capInsets.bottom), clean(capInsets.right)};
    made->_resizingMode = mode == ImageResizingMode::Stretch ? ImageResizingMode::Stretch : ImageResizingMode::Tile;
    return made;
}

Size Picture::size() const {
    if (!_bitmap) return {};
    const float w = static_cast<float>(_bitmap->width()) / _scale;
    const float h = static_cast<float>(_bitmap->height()) / _scale;
    switch (_orientation) {
        case ImageOrientation::Left:
        case ImageOrientation::Right:
        case ImageOrientation::LeftMirrored:
        case ImageOrientation::RightMirrored:
            return {h, w};
        default:
            return {w, h};
    }
}

}  // namespace host
