/*
 * Records paths as lists of drawing steps and shows one in a view, filled and then stroked. The
 * path builders append steps without touching cairo; addToContext replays them in order onto a
 * context's current path. ShapeView replays the same path twice for different ends: drawRect
 * paints it, and drawingExtent measures how far the paint reaches. Both test the fill's alpha and
 * strokes() in the same way, so a change to what one paints must be made in the other too.
 */
#include "host/ShapeView.h"

#include <cmath>

namespace host {

BezierPath BezierPath::pathWithRect(const Rect& rect) { return pathWithRoundedRect(rect, 0, 0); }

BezierPath BezierPath::pathWithRoundedRect(const Rect& rect, float radius, unsigned corners) {
    BezierPath path;
    Op op{Kind::RoundedRect};
    op.radius = radius;
    op.rect = rect;
    op.corners = corners;
    path._ops.push_back(op);
    return path;
}

BezierPath BezierPath::pathWithOvalInRect(const Rect& rect) {
    // Four curves with the usual circle constant, scaled to the rectangle.
    constexpr float k = 0.5522847f;
    const float cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    const float rx = rect.size.width / 2, ry = rect.size.height / 2;
    BezierPath path;
    path.moveToPoint({cx + rx, cy});
    // Starting at the rightmost point, the curves run through the bottom, left and top. For a 100
    // by 50 rectangle at the origin the first goes from (100, 25) to (50, 50), with control points
    // near (100, 38.8) and (77.6, 50).
    path.addCurveToPoint({cx, cy + ry}, {cx + rx, cy + k * ry}, {cx + k * rx, cy + ry});
    path.addCurveToPoint({cx - rx, cy}, {cx - k * rx, cy + ry}, {cx - rx, cy + k * ry});
    path.addCurveToPoint({cx, cy - ry}, {cx - rx, cy - k * ry}, {cx - k * rx, cy - ry});
    path.addCurveToPoint({cx + rx, cy}, {cx + k * rx, cy - ry}, {cx + rx, cy - k * ry});
    path.closePath();
    return path;
}

BezierPath BezierPath::pathWithArc(Point center, float radius, float startAngle, float endAngle, bool clockwise) {
    BezierPath path;
    path.addArc(center, radius, startAngle, endAngle, clockwise);
    return path;
}

void BezierPath::moveToPoint(Point p) {
    Op op{Kind::Move};
    op.p = p;
    _ops.push_back(op);
}

void BezierPath::addLineToPoint(Point p) {
    Op op{Kind::Line};
    op.p = p;
    _ops.push_back(op);
}

void BezierPath::addCurveToPoint(Point p, Point c1, Point c2) {
    Op op{Kind::Curve};
    op.p = p;
    op.c1 = c1;
    op.c2 = c2;
    _ops.push_back(op);
}

// Here p holds the centre, not an end point. When the path already has a current point, cairo
// joins it to the arc's start with a straight line; a moveToPoint to that start beforehand avoids
// the line.
void BezierPath::addArc(Point center, float radius, float start, float end, bool clockwise) {
    Op op{Kind::Arc};
    op.p = center;
    op.radius = radius;
    op.start = start;
    op.end = end;
    op.clockwise = clockwise;
    _ops.push_back(op);
}

void BezierPath::closePath() { _ops.push_back(Op{Kind::Close}); }
// Copies the steps, so later changes to other do not show here. Unless other begins with a step
// that sets its own start, it carries on from this path's current point.
void BezierPath::appendPath(const BezierPath& other) { _ops.insert(_ops.end(), other._ops.begin(), other._ops.end()); }

void BezierPath::addToContext(cairo_t* cr) const {
    for (const Op& op : _ops) {
        switch (op.kind) {
            case Kind::Move: cairo_move_to(cr, op.p.x, op.p.y); break;
            case Kind::Line: cairo_line_to(cr, op.p.x, op.p.y); break;
            case Kind::Curve: cairo_curve_to(cr, op.c1.x, op.c1.y, op.c2.x, op.c2.y, op.p.x, op.p.y); break;
            case Kind::Arc:
                // With y down, growing angles turn clockwise. From 0 to pi/2, cairo_arc draws the
                // quarter from right to bottom, while cairo_arc_negative goes the long way round,
                // through the top.
                if (op.clockwise) cairo_arc(cr, op.p.x, op.p.y, op.radius, op.start, op.end);
                else cairo_arc_negative(cr, op.p.x, op.p.y, op.radius, op.start, op.end);
                break;
            case Kind::RoundedRect: addRoundedRect(cr, op.rect, op.radius, op.corners); break;
            case Kind::Close: cairo_close_path(cr); break;
        }
    }
}

base::Ref<ShapeView> ShapeView::shapeWithFrame(Rect frame) {
    auto view = base::make<ShapeView>();
    view->initWithFrame(frame);
    return view;
}

void ShapeView::setPath(BezierPath path) {
    _path = std::move(path);
    setNeedsDisplay();
}

void ShapeView::setFillColor(Color color) {
    _fillColor = color;
    setNeedsDisplay();
}

void ShapeView::setStrokeColor(Color color) {
    _strokeColor = color;
    setNeedsDisplay();
}

void ShapeView::setLineWidth(float width) {
    _lineWidth = width;
    setNeedsDisplay();
}

// The stroke is painted after the fill and centred on the outline, so its inner half covers the
// fill's edge. The preserve calls keep the path on the context for the next step.
void ShapeView::drawRect(cairo_t* cr, Rect) {
    if (_path.isEmpty()) return;
    _path.addToContext(cr);
    if (_fillColor.alpha > 0) {
        setSourceColor(cr, _fillColor);
        cairo_fill_preserve(cr);
    }
    if (strokes()) {
        setSourceColor(cr, _strokeColor);
        cairo_set_line_width(cr, _lineWidth);
        cairo_stroke_preserve(cr);
    }
    // Since both painting calls keep the path, it has to be dropped here, or the next drawing on
    // this context would add to it.
    cairo_new_path(cr);
}

Rect ShapeView::drawingExtent(const Rect& rect) const {
    if (_path.isEmpty()) return rect;
    // The path measured on a context of its own, with the line width drawRect strokes it with.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    // The one-pixel surface does not limit the result: cairo's fill and stroke extents ignore the
    // surface's size. They also leave the path in place, so one replay serves both measurements.
    cairo_t* cr = cairo_create(scratch);
    _path.addToContext(cr);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Rect extent = rect;
    if (_fillColor.alpha > 0) {
        cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
        extent = extent.unionWith({{float(x0), float(y0)}, {float(x1 - x0), float(y1 - y0)}});
    }
    if (strokes()) {
        cairo_set_line_width(cr, _lineWidth);
        cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
        extent = extent.unionWith({{float(x0), float(y0)}, {float(x1 - x0), float(y1 - y0)}});
    }
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return extent;
}

}  // namespace host
