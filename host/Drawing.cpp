/*
 * Draws colours, rounded rectangles and pictures through cairo, and moves pixels between Image's
 * RGBA bytes and cairo's native-endian ARGB words. A plain picture goes through surfaceOfImage(),
 * which converts its bitmap once and keeps the surface in a process-wide cache, and is then mapped
 * onto the target rectangle by its orientation. The blurs work directly on surface memory with one
 * shared box pass, and each access to that memory is bracketed by cairo's flush and, after
 * writing, mark-dirty calls.
 */
#include "host/Drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/ResizableDrawing.h"

namespace host {

void setSourceColor(cairo_t* cr, const Color& c) { cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha); }

void addRoundedRect(cairo_t* cr, const Rect& r, float radius, unsigned corners) {
    // A radius of 30 on a 40x20 rectangle becomes 10, so opposite arcs meet but never cross.
    radius = std::clamp(radius, 0.f, std::min(r.size.width, r.size.height) / 2);
    if (radius <= 0 || corners == 0) {
        cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
        return;
    }
    const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
    auto corner = [&](unsigned bit, double cx, double cy, double a0, double x, double y) {
        if (corners & bit) cairo_arc(cr, cx, cy, radius, a0, a0 + M_PI / 2);
        else cairo_line_to(cr, x, y);
    };
    // Without a fresh subpath, the first arc would be joined by a line to whatever point the
    // caller's path ended at.
    cairo_new_sub_path(cr);
    // The corners run clockwise with y pointing down. Cairo joins each arc to the previous point
    // by a straight line, which forms the sides, so this order must be kept.
    corner(RectCornerTopRight, x1 - radius, y0 + radius, -M_PI / 2, x1, y0);
    corner(RectCornerBottomRight, x1 - radius, y1 - radius, 0, x1, y1);
    corner(RectCornerBottomLeft, x0 + radius, y1 - radius, M_PI / 2, x0, y1);
    corner(RectCornerTopLeft, x0 + radius, y0 + radius, M_PI, x0, y0);
    cairo_close_path(cr);
}

// The result may be larger than the bounds; nothing is clipped here. Content of 100x50 in 200x200
// bounds at the origin scales by 2 to fit, giving 200x100 at (0, 50), and by 4 to fill, giving
// 400x200 at (-100, 0).
Rect placeContent(Size content, const Rect& b, ContentMode mode) {
    const float w = content.width, h = content.height;
    const float bx = b.origin.x, by = b.origin.y, bw = b.size.width, bh = b.size.height;
    switch (mode) {
        case ContentMode::ScaleToFill:
        case ContentMode::Redraw: return b;
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // Empty content has no aspect ratio and would divide by zero, so it takes the whole
            // bounds.
            if (w <= 0 || h <= 0) return b;
            const float sx = bw / w, sy = bh / h;
            const float s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
            return {{bx + (bw - w * s) / 2, by + (bh - h * s) / 2}, {w * s, h * s}};
        }
        case ContentMode::Center: return {{bx + (bw - w) / 2, by + (bh - h) / 2}, content};
        case ContentMode::Top: return {{bx + (bw - w) / 2, by}, content};
        case ContentMode::Bottom: return {{bx + (bw - w) / 2, by + bh - h}, content};
        case ContentMode::Left: return {{bx, by + (bh - h) / 2}, content};
        case ContentMode::Right: return {{bx + bw - w, by + (bh - h) / 2}, content};
        case ContentMode::TopLeft: return {{bx, by}, content};
        case ContentMode::TopRight: return {{bx + bw - w, by}, content};
        case ContentMode::BottomLeft: return {{bx, by + bh - h}, content};
        case ContentMode::BottomRight: return {{bx + bw - w, by + bh - h}, content};
    }
    return b;
}

namespace {

// The weak reference tells whether the picture at the key's address is still the one this surface
// was made from; the cache owns the surface.
struct CachedSurface {
    base::Weak<Image> image;
    cairo_surface_t* surface;
};

std::unordered_map<const Image*, CachedSurface>& surfaceCache() {
    // Allocated once and not deleted, so no static destructor runs on it at exit.
    static auto* cache = new std::unordered_map<const Image*, CachedSurface>;
    return *cache;
}

cairo_surface_t* makeSurface(const Image& image) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
    // The failed surface is returned as it is, with its error status; it has no pixel memory to
    // fill.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
    cairo_surface_flush(s);
    const std::vector<uint8_t> rgba = image.premultipliedPixels();
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* src = rgba.data() + size_t(y) * image.width() * 4;
        // Rows are found by cairo's stride, which may exceed width * 4.
        auto* dst = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image.width(); ++x, src += 4) {
            // Written as a whole word, so the layout is right on either byte order: RGBA bytes 10,
            // 20, 30, 40 (hex) become 0x40102030.
            dst[x] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 | src[2];
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

cairo_surface_t* surfaceOfImage(const Image* image) {
    if (!image) return nullptr;
    auto& cache = surfaceCache();
    auto it = cache.find(image);
    // An address alone is not enough: a new image may be allocated where a dead one was, and then
    // the lock yields null and the stale surface is replaced.
    if (it != cache.end() && it->second.image.lock().get() == image) return it->second.surface;
    if (it != cache.end()) {
        cairo_surface_destroy(it->second.surface);
        cache.erase(it);
    }
    // Forget the surfaces of pictures that are gone.
    for (auto e = cache.begin(); e != cache.end();) {
        if (e->second.image.expired()) {
            cairo_surface_destroy(e->second.surface);
            e = cache.erase(e);
        } else {
            ++e;
        }
    }
    cairo_surface_t* surface = makeSurface(*image);
    cache.emplace(image, CachedSurface{base::Weak<Image>(const_cast<Image*>(image)), surface});
    return surface;
}

void drawPicture(cairo_t* cr, const Picture& picture, const Rect& rect) {
    if (picture.isResizable()) {
        drawResizablePicture(cr, picture, rect);
        return;
    }
    const Image* bitmap = picture.bitmap().get();
    cairo_surface_t* surface = surfaceOfImage(bitmap);
    // The surface is tested first, as it is null when the bitmap is. An empty rectangle would give
    // a matrix that cannot be inverted, which puts the cairo context into an error state.
    if (!surface || bitmap->width() <= 0 || bitmap->height() <= 0 || rect.isEmpty()) return;
    const double w = bitmap->width(), h = bitmap->height();
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    // Set before the transforms below, so the clip is in the caller's coordinates and intersects
    // any clip already there.
    cairo_clip(cr);
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    // Orientation: the unit square of the bitmap mapped onto the rectangle as the picture says.
    const double rw = rect.size.width, rh = rect.size.height;
    cairo_matrix_t m;
    // The arguments are xx, yx, xy, yy, x0, y0. For Right, the point (x, y) goes to (rw - rw * y,
    // rh * x): the bitmap's top-left corner lands at the top right, a clockwise quarter turn.
    switch (picture.orientation()) {
        case ImageOrientation::Up: cairo_matrix_init(&m, rw, 0, 0, rh, 0, 0); break;
        case ImageOrientation::Down: cairo_matrix_init(&m, -rw, 0, 0, -rh, rw, rh); break;
        case ImageOrientation::Left: cairo_matrix_init(&m, 0, -rh, rw, 0, 0, rh); break;
        case ImageOrientation::Right: cairo_matrix_init(&m, 0, rh, -rw, 0, rw, 0); break;
        case ImageOrientation::UpMirrored: cairo_matrix_init(&m, -rw, 0, 0, rh, rw, 0); break;
        case ImageOrientation::DownMirrored: cairo_matrix_init(&m, rw, 0, 0, -rh, 0, rh); break;
        case ImageOrientation::LeftMirrored: cairo_matrix_init(&m, 0, rh, rw, 0, 0, 0); break;
        case ImageOrientation::RightMirrored: cairo_matrix_init(&m, 0, -rh, -rw, 0, rw, rh); break;
    }
    cairo_transform(cr, &m);
    // Cairo applies the latest transform first: bitmap pixels shrink to the unit square, then the
    // orientation matrix stretches that over the rectangle.
    cairo_scale(cr, 1 / w, 1 / h);
    cairo_set_source_surface(cr, surface, 0, 0);
    // Padding repeats the edge pixels, so a scaled picture does not fade into transparency at its
    // borders.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
}

// The inverse of makeSurface(): words are unpacked into bytes and the stride's padding is dropped.
// Colours stay premultiplied, which the alpha info passed along records.
base::Ref<Image> imageOfSurface(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        uint8_t* dst = rgba.data() + size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, dst += 4) {
            const uint32_t p = src[x];
            dst[0] = uint8_t(p >> 16), dst[1] = uint8_t(p >> 8), dst[2] = uint8_t(p), dst[3] = uint8_t(p >> 24);
        }
    }
    return Image::imageWithPixels(w, h, std::move(rgba), ImageAlphaInfo::PremultipliedLast);
}

namespace {
// One box pass of width 2·r+1 along a line of n values spaced step apart; edges extend.
void boxPass(uint8_t* line, int n, int step, int r, std::vector<uint8_t>& tmp) {
    tmp.resize(size_t(n));
    // The line is overwritten in place, while the window still needs the old values behind it, so
    // they are read from this copy.
    for (int i = 0; i < n; ++i) tmp[size_t(i)] = line[size_t(i) * step];
    int sum = 0;
    auto at = [&](int i) { return int(tmp[size_t(std::clamp(i, 0, n - 1))]); };
    for (int i = -r; i <= r; ++i) sum += at(i);
    const int width = 2 * r + 1;
    for (int i = 0; i < n; ++i) {
        line[size_t(i) * step] = uint8_t((sum + width / 2) / width);
        // Slides the window one step: the value entering on the right is added and the one leaving
        // on the left is taken off.
        sum += at(i + r + 1) - at(i - r);
    }
}
}  // namespace

void blurSurfaceAlpha(cairo_surface_t* surface, float sigma) {
    if (sigma <= 0) return;
    cairo_surface_flush(surface);
    const bool a8 = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8;
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Box width for three passes that approximate the gaussian.
    int box = int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    // The width used is 2 * r + 1, always odd so the blur stays centred. A sigma of 2 gives box 4,
    // r = 2 and width 5; a tiny sigma still blurs by 3.
    const int r = std::max(box / 2, 1);
    const int px = a8 ? 1 : 4;
    const int alphaByte = a8 ? 0 : 3;  // ARGB32 native little-endian: alpha is the fourth byte
    std::vector<uint8_t> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxPass(data + size_t(y) * stride + alphaByte, w, px, r, tmp);
        // The same pass runs down a column by stepping a whole stride between values.
        for (int x = 0; x < w; ++x) boxPass(data + size_t(x) * px + alphaByte, h, stride, r, tmp);
    }
    if (!a8) {
        // Only the alpha was blurred: keep the colour channels premultiplied-valid (black).
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
            // Premultiplied colour may not exceed its alpha, and the old colours might where alpha
            // has dropped.
            for (int x = 0; x < w; ++x) row[x] &= 0xFF000000u;
        }
    }
    cairo_surface_mark_dirty(surface);
}

void boxBlurSurface(cairo_surface_t* surface, int boxSize) {
    if (boxSize <= 1 || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Sizes 4 and 5 both give r = 2, a width of 5.
    const int r = boxSize / 2;
    std::vector<uint8_t> tmp;
    for (int pass = 0; pass < 3; ++pass) {
        // Filtering the four channels alike keeps colour at or below alpha, so the result stays
        // valid premultiplied data, and the byte order does not matter.
        for (int channel = 0; channel < 4; ++channel) {
            for (int y = 0; y < h; ++y) boxPass(data + size_t(y) * stride + channel, w, 4, r, tmp);
            for (int x = 0; x < w; ++x) boxPass(data + size_t(x) * 4 + channel, h, stride, r, tmp);
        }
    }
    cairo_surface_mark_dirty(surface);
}

}  // namespace host
