// Cairo helpers shared by the views' drawing: colours, rounded rectangles, pictures placed by a
// content mode, and the premultiplied pixels of a cairo image surface as a host::Image.
// Main thread (the picture surface cache is not locked).
#pragma once

#include <cairo.h>

#include "base/core/Ref.h"
#include "host/Color.h"
#include "host/Geometry.h"
#include "host/Image.h"
#include "host/Picture.h"
#include "host/View.h"

namespace host {

// Corners of a rounded rectangle, as the platform's bits.
enum RectCorner : unsigned {
    RectCornerTopLeft = 1,
    RectCornerTopRight = 2,
    RectCornerBottomLeft = 4,
    RectCornerBottomRight = 8,
    RectCornerAllCorners = 15,
};

void setSourceColor(cairo_t* cr, const Color& color);
// Adds a rectangle with the given corners rounded by radius (clamped to half the shorter side).
void addRoundedRect(cairo_t* cr, const Rect& rect, float radius, unsigned corners = RectCornerAllCorners);

// Where content of size lands in bounds under mode.
[[nodiscard]] Rect placeContent(Size content, const Rect& bounds, ContentMode mode);
// Draws picture (its orientation applied) scaled into rect, with the context's clip; a resizable
// picture in nine parts (host/ResizableDrawing.h).
void drawPicture(cairo_t* cr, const Picture& picture, const Rect& rect);
// The picture's bitmap as a cairo surface (premultiplied ARGB32), cached while the bitmap lives.
// Borrowed: valid until the next call. Null for a null bitmap.
[[nodiscard]] cairo_surface_t* surfaceOfImage(const Image* image);

// The pixels of an ARGB32 image surface as premultiplied RGBA, top row first.
[[nodiscard]] base::Ref<Image> imageOfSurface(cairo_surface_t* surface);

// Blurs an A8 (or the alpha of an ARGB32) image surface with three box passes approximating a
// gaussian of the given standard deviation in pixels.
void blurSurfaceAlpha(cairo_surface_t* surface, float sigma);
// Three box passes of boxSize pixels (odd; even sizes grow by one) over every channel of an ARGB32
// image surface, rows then columns each time, edges extended. Running sums keep the cost independent of
// the size, which a convolution filter's per-tap cost is not.
void boxBlurSurface(cairo_surface_t* surface, int boxSize);

}  // namespace host
