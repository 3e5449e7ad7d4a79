// Drawing helpers over cairo for the generator: pictures as image surfaces sized in design
// points at a pixel scale, colours, rounded shapes, soft shadows, text, and the PNG/JPEG writers.
// Any thread; a Pixmap is drawn by one thread at a time.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace resgen {

struct Rgb {
    double r = 0;
    double g = 0;
    double b = 0;
};
// 0xRRGGBB.
constexpr Rgb hex(uint32_t v) { return {((v >> 16) & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0, (v & 0xFF) / 255.0}; }
// Mixes towards another colour: t = 0 gives a, 1 gives b.
Rgb mix(Rgb a, Rgb b, double t);
inline Rgb lighter(Rgb c, double t) { return mix(c, {1, 1, 1}, t); }
inline Rgb darker(Rgb c, double t) { return mix(c, {0, 0, 0}, t); }

// An ARGB32 picture (premultiplied, as cairo draws). Copies share the surface.
class Pixmap {
public:
    Pixmap() = default;
    Pixmap(int widthPixels, int heightPixels);
    // A picture of w x h design points at scale pixels per point (sizes rounded up).
    static Pixmap design(double w, double h, double scale);
    // Reads a PNG or JPEG file; empty when it cannot be read.
    static Pixmap load(const std::filesystem::path& file);

    [[nodiscard]] bool empty() const { return !_surface; }
    [[nodiscard]] int width() const;
    [[nodiscard]] int height() const;
    [[nodiscard]] cairo_surface_t* surface() const { return _surface.get(); }
    // Straight (not premultiplied) RGBA bytes, top row first.
    [[nodiscard]] uint32_t argbAt(int x, int y) const;

private:
    std::shared_ptr<cairo_surface_t> _surface;
};

// A cairo context on a pixmap, scaled to design points; destroyed with the object.
class Painter {
public:
    Painter(const Pixmap& target, double scale);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    operator cairo_t*() const { return _cr; }
    cairo_t* get() const { return _cr; }

private:
    cairo_t* _cr;
};

// Draws a picture of w x h design points with draw(cr) in design points (origin top left).
Pixmap render(double w, double h, double scale, const std::function<void(cairo_t*)>& draw);

void setColor(cairo_t* cr, Rgb c, double alpha = 1);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double radius);
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);
// A vertical linear gradient from top colour to bottom colour over [y0, y1].
void fillVertical(cairo_t* cr, double y0, Rgb top, double y1, Rgb bottom, double alpha = 1);
// A soft shadow of the shape that path(cr) outlines: darkest inside, fading over `radius`.
void softShadow(cairo_t* cr, const std::function<void(cairo_t*)>& path, double radius, double alpha,
                Rgb color = {0.15, 0.08, 0.02});
// Paints inside the shape that path(cr) outlines (paint(cr) runs clipped to it), then strokes the
// outline in `outline` when width > 0.
void clippedShape(cairo_t* cr, const std::function<void(cairo_t*)>& path, const std::function<void(cairo_t*)>& paint,
                  Rgb outline, double width);
// A soft round glow of colour c around (cx, cy).
void glow(cairo_t* cr, double cx, double cy, double radius, Rgb c, double alpha);
// Text centred on (cx, baseline y) in a bold rounded face, with an outline.
void outlinedText(cairo_t* cr, const std::string& text, double cx, double y, double size, Rgb fill, Rgb outline,
                  double outlineWidth);
// Draws a picture into the current user space with its top-left at (x, y), w x h design points.
void paintPixmap(cairo_t* cr, const Pixmap& p, double x, double y, double w, double h, double alpha = 1);

// A small deterministic pseudo-random sequence for scattered decoration.
class Scatter {
public:
    explicit Scatter(uint32_t seed) : _state(seed * 2654435761u + 1) {}
    double next();  // in [0, 1)
    double between(double a, double b) { return a + (b - a) * next(); }

private:
    uint32_t _state;
};

// Writers. They throw std::runtime_error naming the file when it cannot be written.
void writePng(const Pixmap& p, const std::filesystem::path& file);
void writeJpeg(const Pixmap& p, const std::filesystem::path& file);

}  // namespace resgen
