// A decoded response image: a picture with its scale and the orientation its file asks for, or an
// animation of frames with their durations; and the two ways the image serializer makes one.
// Any thread; immutable once made. Shared by reference.
#pragma once

#include <vector>

#include "base/core/Ref.h"
#include "base/net/URLResponse.h"
#include "base/value/Value.h"
#include "host/Image.h"
#include "host/Picture.h"

class HNImage : public host::Picture {
public:
    // A still image.
    HNImage(base::Ref<host::Image> bitmap, float scale, host::ImageOrientation orientation, bool inflated)
        : Picture(std::move(bitmap), scale, orientation), _inflated(inflated) {}
    // An animation: the frames in order (at least one) and the seconds one pass takes.
    HNImage(const std::vector<base::Ref<host::Picture>>& frames, double duration);

    // The first frame's bitmap for an animation.
    [[nodiscard]] const base::Ref<host::Image>& image() const { return bitmap(); }
    // Whether the pixels were redrawn into a premultiplied bitmap ready for drawing.
    [[nodiscard]] bool isInflated() const { return _inflated; }

private:
    bool _inflated = false;
};

// The image decoded from the bytes: a GIF of several frames as an animation (each frame shown for the
// delay its file gives, 0.1 s when it gives none or less than 0.011 s), anything else as one image with
// the file's EXIF orientation. Every frame at the scale. Null for bytes that are no image.
[[nodiscard]] base::Ref<HNImage> HNImageFromDataAtScale(const base::Data& data, float scale);
// The same, redrawn premultiplied into device RGB unless it is animated, bigger than 1024 × 1024 pixels
// or has more than 8 bits per component (then returned as decoded); null for no bytes or bytes that are
// no image. A CMYK JPEG is drawn from its colours converted to RGB.
[[nodiscard]] base::Ref<HNImage> HNInflatedImageFromResponse(base::URLResponse* response, const base::Data* data, float scale);
