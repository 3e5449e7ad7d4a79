// A decoded response image with its scale, and the two ways the image serializer makes one.
// Any thread; immutable once made. Shared by reference.
#pragma once

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLResponse.h"
#include "base/value/Value.h"
#include "host/Image.h"

class HNImage : public base::Object {
public:
    HNImage(base::Ref<host::Image> image, float scale, bool inflated)
        : _image(std::move(image)), _scale(scale), _inflated(inflated) {}

    [[nodiscard]] const base::Ref<host::Image>& image() const { return _image; }
    // Pixels per point.
    [[nodiscard]] float scale() const { return _scale; }
    // Whether the pixels were redrawn into a premultiplied bitmap ready for drawing.
    [[nodiscard]] bool isInflated() const { return _inflated; }

private:
    base::Ref<host::Image> _image;
    float _scale;
    bool _inflated;
};

// The image decoded from the bytes at the scale; null for bytes that are no image.
[[nodiscard]] base::Ref<HNImage> HNImageFromDataAtScale(const base::Data& data, float scale);
// The same, redrawn premultiplied unless it is bigger than 1024 × 1024 pixels or has more than 8
// bits per component (then returned as decoded); null for no bytes or bytes that are no image.
[[nodiscard]] base::Ref<HNImage> HNInflatedImageFromResponse(base::URLResponse* response, const base::Data* data, float scale);
