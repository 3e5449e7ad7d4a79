/*
 * Wraps cairo image surfaces for drawing pictures in design units and writing them to disk.
 * render() sizes a Pixmap from units and scale, opens a Painter that applies the same scale, and
 * hands its context to a callback; the shape, gradient and text helpers then work on that context.
 * Some helpers only add to the current path and leave painting to the caller, while others paint
 * and use the path up, so their order matters. Pixels stay premultiplied in the surface and are
 * turned into straight RGBA just before a file is written.
 */
#include "game/resources/Canvas.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/Image.h"

namespace resgen {

// t = 0 gives a and t = 1 gives b. There is no clamp, so a t outside that range runs past the two
// colours.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Sizes below 1 become 1, so this constructor never asks for an empty surface. New pixels are
// fully transparent.
Pixmap::Pixmap(int widthPixels, int heightPixels)
    : _surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, widthPixels), std::max(1, heightPixels)),
               cairo_surface_destroy) {}

Pixmap Pixmap::design(double w, double h, double scale) {
    // Rounds up so that a partial pixel at the edge still has room. The small subtraction absorbs
    // floating point noise: 100 * 0.55 comes out just above 55 and would otherwise give 56 pixels.
    return Pixmap(int(std::ceil(w * scale - 1e-6)), int(std::ceil(h * scale - 1e-6)));
}

Pixmap Pixmap::load(const std::filesystem::path& file) {
    const base::Ref<host::Image> image = host::Image::imageWithContentsOfFile(file.string());
    // An unreadable file gives an empty Pixmap instead of an exception, so callers have to check
    // for it.
    if (!image) return {};
    Pixmap p(image->width(), image->height());
    const std::vector<uint8_t> rgba = image->premultipliedPixels();
    // Cairo needs a flush before its pixels are touched directly and a mark_dirty afterwards;
    // without them it may work from stale data.
    cairo_surface_flush(p.surface());
    unsigned char* data = cairo_image_surface_get_data(p.surface());
    const int stride = cairo_image_surface_get_stride(p.surface());
    for (int y = 0; y < image->height(); ++y) {
        // Rows are found by the stride in bytes, which may be larger than four times the width.
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < image->width(); ++x) {
            const uint8_t* s = &rgba[(size_t(y) * image->width() + x) * 4];
            // Cairo wants one native 32-bit word with alpha on top. Shifting builds it on any byte
            // order: the bytes 80 40 20 FF become 0xFF804020.
            row[x] = uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 | uint32_t(s[1]) << 8 | s[2];
        }
    }
    cairo_surface_mark_dirty(p.surface());
    return p;
}

int Pixmap::width() const { return _surface ? cairo_image_surface_get_width(_surface.get()) : 0; }
int Pixmap::height() const { return _surface ? cairo_image_surface_get_height(_surface.get()) : 0; }

// Points outside the picture, and any point of an empty Pixmap, read as 0, the same as a
// transparent pixel. The colour returned is premultiplied.
uint32_t Pixmap::argbAt(int x, int y) const {
    if (!_surface || x < 0 || y < 0 || x >= width() || y >= height()) return 0;
    cairo_surface_flush(_surface.get());
    const unsigned char* data = cairo_image_surface_get_data(_surface.get());
    return reinterpret_cast<const uint32_t*>(data + size_t(y) * cairo_image_surface_get_stride(_surface.get()))[x];
}

// With the scale set here, callers draw in design units, and line widths grow along with the
// shapes.
Painter::Painter(const Pixmap& target, double scale) : _cr(cairo_create(target.surface())) {
    cairo_scale(_cr, scale, scale);
    cairo_set_antialias(_cr, CAIRO_ANTIALIAS_GOOD);
}

Painter::~Painter() { cairo_destroy(_cr); }

// The callback runs before this returns, so it may capture local variables by reference.
Pixmap render(double w, double h, double scale, const std::function<void(cairo_t*)>& draw) {
    Pixmap p = Pixmap::design(w, h, scale);
    Painter cr(p, scale);
    draw(cr);
    return p;
}

void setColor(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Keeps opposite corners from overlapping: a 100 by 26 box with radius 15 gets 13.
    r = std::min({r, w / 2, h / 2});
    // Starts a separate shape, so several can be gathered in one path without a line joining them.
    // The four arcs need no explicit edges, as cairo draws a line from one to the next.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // Stretches a unit circle. The scale is undone before the caller strokes, or the line would be
    // thicker along the longer axis. Neither radius may be zero, since cairo rejects such a scale
    // and the context then stays in an error state.
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}

// Fills the path the caller has built and leaves none behind. y0 and y1 place the gradient only;
// parts of the path beyond them take the nearer end colour.
void fillVertical(cairo_t* cr, double y0, Rgb top, double y1, Rgb bottom, double alpha) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(g, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    cairo_new_path(cr);
}

void softShadow(cairo_t* cr, const std::function<void(cairo_t*)>& path, double radius, double alpha, Rgb color) {
    // Strokes of growing width over the filled shape add up to a soft edge.
    constexpr int kSteps = 8;
    cairo_save(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Eight layers of this strength combine to alpha in the part the strokes do not reach: for 0.5
    // each layer is about 0.083.
    const double each = 1 - std::pow(1 - alpha, 1.0 / kSteps);
    for (int i = kSteps; i >= 1; --i) {
        cairo_new_path(cr);
        path(cr);
        setColor(cr, color, each);
        // Half of a stroke lies outside the shape, so the doubled width makes the widest pass
        // reach exactly radius, where it is the sole layer.
        cairo_set_line_width(cr, 2 * radius * i / kSteps);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// path is called twice because clipping uses the path up, so it must build the same shape both
// times. The outline is drawn after the clip is lifted, which keeps its outer half; a width of
// zero or less leaves it out.
void clippedShape(cairo_t* cr, const std::function<void(cairo_t*)>& path, const std::function<void(cairo_t*)>& paint,
                  Rgb outline, double width) {
    cairo_save(cr);
    cairo_new_path(cr);
    path(cr);
    cairo_clip(cr);
    paint(cr);
    cairo_restore(cr);
    if (width <= 0) return;
    cairo_new_path(cr);
    path(cr);
    setColor(cr, outline);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Alpha drops to 40 percent at half the radius and to nothing at the rim, so the circle shows no
// edge. An alpha of 0.6 is 0.24 halfway out.
void glow(cairo_t* cr, double cx, double cy, double radius, Rgb c, double alpha) {
    cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(g, 0, c.r, c.g, c.b, alpha);
    cairo_pattern_add_color_stop_rgba(g, 0.5, c.r, c.g, c.b, alpha * 0.4);
    cairo_pattern_add_color_stop_rgba(g, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, g);
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
}

void outlinedText(cairo_t* cr, const std::string& text, double cx, double y, double size, Rgb fill, Rgb outline,
                  double outlineWidth) {
    cairo_save(cr);
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_new_path(cr);
    // Centres the visible ink, not the advance width; y is the baseline. With cx = 100, a width of
    // 60 and a bearing of 4, the text starts at 66 and its ink spans 70 to 130.
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, y);
    cairo_text_path(cr, text.c_str());
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColor(cr, outline);
    cairo_set_line_width(cr, outlineWidth);
    // Stroked before the fill, which then covers the inner half, so about half of outlineWidth
    // stays visible.
    cairo_stroke_preserve(cr);
    setColor(cr, fill);
    cairo_fill(cr);
    cairo_restore(cr);
}

void paintPixmap(cairo_t* cr, const Pixmap& p, double x, double y, double w, double h, double alpha) {
    // Also guards the divisions by width and height below.
    if (p.empty()) return;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / p.width(), h / p.height());
    cairo_set_source_surface(cr, p.surface(), 0, 0);
    // The filter belongs to the source pattern, so it has to be set after the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// A xorshift step: the same starting state gives the same sequence, and a state of zero would stay
// zero. The low 24 bits are divided by 2 to the 24th, so the result is at least 0 and below 1.
// From state 1 the next is 270369, which gives about 0.016.
double Scatter::next() {
    _state ^= _state << 13;
    _state ^= _state >> 17;
    _state ^= _state << 5;
    return (_state & 0xFFFFFF) / double(0x1000000);
}

namespace {

// Straight RGBA rows from cairo's premultiplied native-endian ARGB.
std::vector<uint8_t> straightRgba(const Pixmap& p) {
    cairo_surface_flush(p.surface());
    const unsigned char* data = cairo_image_surface_get_data(p.surface());
    const int stride = cairo_image_surface_get_stride(p.surface());
    std::vector<uint8_t> out(size_t(p.width()) * p.height() * 4);
    uint8_t* o = out.data();
    for (int y = 0; y < p.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * stride);
        for (int x = 0; x < p.width(); ++x, o += 4) {
            const uint32_t v = row[x];
            const uint32_t a = v >> 24;
            uint32_t r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
            // Alpha 0 would divide by zero, and at 255 the values are already straight. Otherwise
            // a / 2 rounds to nearest: 64 at alpha 128 becomes 128.
            if (a != 0 && a != 255) {
                r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
                g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
                b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
            }
            o[0] = uint8_t(r);
            o[1] = uint8_t(g);
            o[2] = uint8_t(b);
            o[3] = uint8_t(a);
        }
    }
    return out;
}

base::Ref<host::Image> toImage(const Pixmap& p) {
    return host::Image::imageWithPixels(p.width(), p.height(), straightRgba(p), host::ImageAlphaInfo::Last);
}

}  // namespace

// Creates the target folders first and throws if no image can be made or written. In the former
// case error is still empty, so the message ends after the colon.
void writePng(const Pixmap& p, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::string error;
    const base::Ref<host::Image> image = toImage(p);
    if (!image || !image->writePNG(file.string(), &error)) {
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
    }
}

// Fails the same way as writePng(). JPEG stores no transparency, so it suits pictures that cover
// their whole canvas.
void writeJpeg(const Pixmap& p, const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::string error;
    const base::Ref<host::Image> image = toImage(p);
    if (!image || !image->writeJPEG(file.string(), 0.9f, &error)) {
        throw std::runtime_error("cannot write " + file.string() + ": " + error);
    }
}

}  // namespace resgen
