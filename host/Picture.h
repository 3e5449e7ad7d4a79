// An image as views show it: a decoded bitmap with its scale (pixels per point) and orientation, or an
// animation of such pictures with a total duration. Any thread; immutable once made. Shared by reference.
#pragma once

#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Geometry.h"
#include "host/Image.h"

namespace host {

// The platform's image orientations, with their values.
enum class ImageOrientation {
    Up = 0,
    Down = 1,
    Left = 2,
    Right = 3,
    UpMirrored = 4,
    DownMirrored = 5,
    LeftMirrored = 6,
    RightMirrored = 7,
};

// How a resizable picture fills the parts between its caps, with the platform's values.
enum class ImageResizingMode {
    Tile = 0,
    Stretch = 1,
};

// The orientation an EXIF orientation value (1-8) asks for; Up for any other value.
[[nodiscard]] ImageOrientation imageOrientationFromEXIF(int exifOrientation);

class Picture : public base::Object {
public:
    // Null when bitmap is null; a scale that is no positive finite number counts as 1.
    [[nodiscard]] static base::Ref<Picture> pictureWithImage(base::Ref<Image> bitmap, float scale = 1,
                                                            ImageOrientation orientation = ImageOrientation::Up);
    // An animation; its own bitmap, scale and orientation are those of the first frame. Null without frames.
    [[nodiscard]] static base::Ref<Picture> animatedPictureWithFrames(std::vector<base::Ref<Picture>> frames,
                                                                     double duration);

    [[nodiscard]] const base::Ref<Image>& bitmap() const { return _bitmap; }
    [[nodiscard]] float scale() const { return _scale; }
    [[nodiscard]] ImageOrientation orientation() const { return _orientation; }
    // In points: pixels divided by the scale, width and height swapped for the left and right orientations.
    [[nodiscard]] Size size() const;

    [[nodiscard]] bool isAnimated() const { return !_frames.empty(); }
    // The frames of an animation; empty for a still picture.
    [[nodiscard]] const std::vector<base::Ref<Picture>>& images() const { return _frames; }
    // Seconds for one pass of the animation; 0 for a still picture.
    [[nodiscard]] double duration() const { return _duration; }

    // A picture of the same pixels (and frames, each made resizable alike) that, drawn larger or smaller
    // than it is, keeps its caps (the insets, in points: corners unscaled) and stretches or tiles the
    // edges and the centre.
    // Negative or non-finite insets count as 0.
    [[nodiscard]] base::Ref<Picture> resizableImageWithCapInsets(EdgeInsets capInsets,
                                                                 ImageResizingMode mode = ImageResizingMode::Tile) const;
    [[nodiscard]] bool isResizable() const { return _resizable; }
    // Zero insets and tiling for a picture not made resizable.
    [[nodiscard]] EdgeInsets capInsets() const { return _capInsets; }
    [[nodiscard]] ImageResizingMode resizingMode() const { return _resizingMode; }

    Picture(base::Ref<Image> bitmap, float scale, ImageOrientation orientation,
            std::vector<base::Ref<Picture>> frames = {}, double duration = 0);

private:
    base::Ref<Image> _bitmap;
    float _scale;
    ImageOrientation _orientation;
    std::vector<base::Ref<Picture>> _frames;
    double _duration;
    bool _resizable = false;
    EdgeInsets _capInsets;
    ImageResizingMode _resizingMode = ImageResizingMode::Tile;
};

}  // namespace host
