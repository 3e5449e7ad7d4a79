/*
 * Paints a linear or radial blend of colours over the rect it is given, using a cairo pattern.
 * Each setter stores its value and asks for a redraw, so a change shows at the next drawRect,
 * which builds the pattern anew from the fields and frees it before returning.
 */
#include "host/GradientView.h"

#include <cmath>

namespace host {

base::Ref<GradientView> GradientView::gradientWithFrame(Rect frame) {
    auto view = base::make<GradientView>();
    view->initWithFrame(frame);
    return view;
}

void GradientView::setColors(std::vector<Color> colors) {
    _colors = std::move(colors);
    setNeedsDisplay();
}

void GradientView::setLocations(std::vector<float> locations) {
    _locations = std::move(locations);
    setNeedsDisplay();
}

void GradientView::setStartPoint(Point point) {
    _start = point;
    setNeedsDisplay();
}

void GradientView::setEndPoint(Point point) {
    _end = point;
    setNeedsDisplay();
}

void GradientView::setType(Type type) {
    _type = type;
    setNeedsDisplay();
}

void GradientView::drawRect(cairo_t* cr, Rect rect) {
    if (_colors.empty()) return;
    // In a 200 x 100 rect at (10, 20), the unit point (0.5, 1) lands on (110, 120).
    const auto at = [&](Point unit) {
        return Point{rect.origin.x + unit.x * rect.size.width, rect.origin.y + unit.y * rect.size.height};
    };
    const Point s = at(_start), e = at(_end);
    cairo_pattern_t* pattern =
        _type == Type::Axial ? cairo_pattern_create_linear(s.x, s.y, e.x, e.y)
                             : cairo_pattern_create_radial(s.x, s.y, 0, s.x, s.y, std::hypot(e.x - s.x, e.y - s.y));
    // Locations that do not match the colours one to one are ignored, as the platform does.
    const bool given = _locations.size() == _colors.size();
    for (size_t i = 0; i < _colors.size(); ++i) {
        // Three colours without locations sit at 0, 0.5 and 1; a lone colour is handled apart
        // because the spacing would divide by zero.
        const double offset = given ? _locations[i] : (_colors.size() == 1 ? 0.0 : double(i) / (_colors.size() - 1));
        const Color& c = _colors[i];
        cairo_pattern_add_color_stop_rgba(pattern, offset, c.red, c.green, c.blue, c.alpha);
    }
    // Beyond the end points the first and last colours continue, so the whole rect is painted.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

}  // namespace host
