// Turning bytes into ready-to-draw pictures: type detection by the first byte, decoding with EXIF
// orientation and animated GIFs, the scale a cache key names, and forced decoding off the main thread.
// Any thread; stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/core/Ref.h"
#include "host/Geometry.h"
#include "host/ImageSource.h"
#include "host/Picture.h"

// The MIME type the first byte names ("image/jpeg", "image/png", "image/gif", "image/tiff",
// "image/webp"), or nothing.
[[nodiscard]] std::optional<std::string> wi_contentTypeForImageData(std::span<const uint8_t> data);
// Older name of wi_contentTypeForImageData.
[[nodiscard]] std::optional<std::string> contentTypeForImageData(std::span<const uint8_t> data);

// A GIF becomes an animation; anything else a still picture of scale 1 turned as its EXIF says.
// Null for no bytes or bytes that are no image.
[[nodiscard]] base::Ref<host::Picture> wi_imageWithData(std::span<const uint8_t> data);
[[nodiscard]] host::ImageOrientation wi_imageOrientationFromImageData(std::span<const uint8_t> data);
// EXIF 1-8 to the orientation; anything else is Up.
[[nodiscard]] host::ImageOrientation wi_exifOrientationToiOSOrientation(int exifOrientation);

// Several frames give an animation at the screen's scale (0.1 s a frame when the file gives no
// time at all); one frame gives a still picture.
[[nodiscard]] base::Ref<host::Picture> wi_animatedGIFWithData(std::span<const uint8_t> data);
// Seconds: the frame's delay, 0.1 when it has none or one below 0.011.
[[nodiscard]] float wi_frameDurationAtIndex(size_t index, const host::ImageSource* source);
// "<name>@2x.gif" on retina screens, else "<name>.gif", from the main bundle; then the bare name.
[[nodiscard]] base::Ref<host::Picture> wi_animatedGIFNamed(const std::string& name);
// The frames scaled to fill size (in points) and cropped around the centre.
[[nodiscard]] base::Ref<host::Picture> wi_animatedImageByScalingAndCroppingToSize(const base::Ref<host::Picture>& image,
                                                                                 host::Size size);

// A still picture redrawn into a bitmap ready to draw (alpha premultiplied, or none); animations and
// masks come back unchanged.
[[nodiscard]] base::Ref<host::Picture> decodedImageWithImage(const base::Ref<host::Picture>& image);

// The picture at the scale its key names: 3 for "@3x.", 2 for "@2x.", else 1; keys under 8 characters
// always give 1. Frames of an animation are rescaled one by one.
[[nodiscard]] base::Ref<host::Picture> WIImageWithScaleFromKey(const std::string& key,
                                                              const base::Ref<host::Picture>& image);
