#include "host/ResizableDrawing.h"

#include <array>
#include <cmath>

#include "host/Drawing.h"

namespace host {

namespace {

// One of the three parts along an axis: where it lies in the source (pixels) and the destination
// (points), and whether it is the middle part that stretches or tiles.
struct Span {
    int source0, sourceLength;
    double dest0, destLength;
    bool middle;
};

// A cap, the middle, the other cap. Caps are whole pixels within the source; both shrink in
// proportion where the destination is shorter than the two together.
std::array<Span, 3> spansOf(int sourcePixels, double scale, double capStart, double capEnd, double dest0,
                            double destLength) {
    double a = capStart * scale, b = capEnd * scale;
    if (a + b > sourcePixels) {
        const double k = sourcePixels / (a + b);
        a *= k, b *= k;
    }
    const int start = int(std::lround(a)), end = std::min(int(std::lround(b)), sourcePixels - start);
    double destStart = start / scale, destEnd = end / scale;
    if (destStart + destEnd > destLength) {
        const double k = destStart + destEnd > 0 ? destLength / (destStart + destEnd) : 0;
        destStart *= k, destEnd *= k;
    }
    return {{{0, start, dest0, destStart, false},
             {start, sourcePixels - start - end, dest0 + destStart, destLength - destStart - destEnd, true},
             {sourcePixels - end, end, dest0 + destLength - destEnd, destEnd, false}}};
}

// The picture's pixels upright (its orientation applied), owned by the caller.
cairo_surface_t* uprightSurface(const Picture& picture) {
    const Image& bitmap = *picture.bitmap();
    cairo_surface_t* pixels = surfaceOfImage(&bitmap);
    if (picture.orientation() == ImageOrientation::Up) return cairo_surface_reference(pixels);
    const Size size = Picture::pictureWithImage(picture.bitmap(), 1, picture.orientation())->size();
    cairo_surface_t* upright = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
    cairo_t* cr = cairo_create(upright);
    drawPicture(cr, *Picture::pictureWithImage(picture.bitmap(), 1, picture.orientation()), {{0, 0}, size});
    cairo_destroy(cr);
    return upright;
}

// A copy of a part of the source, so that stretching pads and tiling repeats with its own pixels only.
cairo_surface_t* partOf(cairo_surface_t* source, const Span& x, const Span& y) {
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x.sourceLength, y.sourceLength);
    cairo_t* cr = cairo_create(part);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, -x.source0, -y.source0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return part;
}

}  // namespace

void drawResizablePicture(cairo_t* cr, const Picture& picture, const Rect& rect) {
    if (!picture.isResizable()) {
        drawPicture(cr, picture, rect);
        return;
    }
    if (!picture.bitmap() || picture.bitmap()->width() <= 0 || picture.bitmap()->height() <= 0 || rect.isEmpty()) return;
    cairo_surface_t* source = uprightSurface(picture);
    const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
    const double scale = picture.scale();
    const EdgeInsets caps = picture.capInsets();
    const auto columns = spansOf(width, scale, caps.left, caps.right, rect.origin.x, rect.size.width);
    const auto rows = spansOf(height, scale, caps.top, caps.bottom, rect.origin.y, rect.size.height);
    const bool tile = picture.resizingMode() == ImageResizingMode::Tile;
    cairo_save(cr);
    // Parts meet on whole device pixels: antialiased edges would leave a faint seam between them.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    for (const Span& y : rows) {
        for (const Span& x : columns) {
            if (x.sourceLength <= 0 || y.sourceLength <= 0 || x.destLength <= 0 || y.destLength <= 0) continue;
            cairo_surface_t* part = partOf(source, x, y);
            cairo_save(cr);
            cairo_rectangle(cr, x.dest0, y.dest0, x.destLength, y.destLength);
            cairo_clip(cr);
            cairo_translate(cr, x.dest0, y.dest0);
            // Caps and stretched parts fill their place; tiled parts repeat at the picture's scale.
            cairo_scale(cr, tile && x.middle ? 1 / scale : x.destLength / x.sourceLength,
                        tile && y.middle ? 1 / scale : y.destLength / y.sourceLength);
            cairo_set_source_surface(cr, part, 0, 0);
            cairo_pattern_set_extend(cairo_get_source(cr), tile && (x.middle || y.middle) ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_surface_destroy(part);
        }
    }
    cairo_restore(cr);
    cairo_surface_destroy(source);
}

}  // namespace host
