// Pictures of what a GL surface shows: the last presented frame as an image or a PNG file.
// Main thread (the surface's context is made current).
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "host/GLSurface.h"
#include "host/Image.h"

namespace host {

class Screenshot {
public:
    // The frame with premultiplied alpha when the surface has alpha, else opaque. Null when the
    // surface cannot be read.
    [[nodiscard]] static base::Ref<Image> imageOfSurface(GLSurface& surface);
    // Writes it as a PNG of the frame's size in pixels. False with a reason in *error.
    [[nodiscard]] static bool writePNG(GLSurface& surface, const std::string& path, std::string* error = nullptr);
    // Writes a frame imageOfSurface gave. Screenshots are looked at, not kept or sent: they are compressed for speed
    // (several times faster, larger files, the same pixels).
    [[nodiscard]] static bool writePNG(const Image& frame, const std::string& path, std::string* error = nullptr);
};

}  // namespace host
