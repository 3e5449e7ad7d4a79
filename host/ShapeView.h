// Paths and the view that shows one, as the platform's Bézier paths and shape layers: lines,
// curves, arcs, rectangles (rounded at chosen corners) and ovals, filled and stroked in the view's
// coordinates. Main thread only.
#pragma once

#include <cairo.h>

#include <vector>

#include "host/Drawing.h"
#include "host/View.h"

namespace host {

class BezierPath {
public:
    [[nodiscard]] static BezierPath pathWithRect(const Rect& rect);
    [[nodiscard]] static BezierPath pathWithRoundedRect(const Rect& rect, float radius,
                                                        unsigned corners = RectCornerAllCorners);
    [[nodiscard]] static BezierPath pathWithOvalInRect(const Rect& rect);
    // Angles in radians; clockwise on the screen (y down) when clockwise is true.
    [[nodiscard]] static BezierPath pathWithArc(Point center, float radius, float startAngle, float endAngle,
                                                bool clockwise);

    void moveToPoint(Point p);
    void addLineToPoint(Point p);
    void addCurveToPoint(Point p, Point control1, Point control2);
    void addArc(Point center, float radius, float startAngle, float endAngle, bool clockwise);
    void closePath();
    void appendPath(const BezierPath& other);
    [[nodiscard]] bool isEmpty() const { return _ops.empty(); }

    // Adds the path to cr's current path.
    void addToContext(cairo_t* cr) const;

private:
    enum class Kind { Move, Line, Curve, Arc, RoundedRect, Close };
    struct Op {
        explicit Op(Kind k) : kind(k) {}
        Kind kind;
        Point p, c1, c2;
        float radius = 0, start = 0, end = 0;
        bool clockwise = true;
        Rect rect;
        unsigned corners = 0;
    };
    std::vector<Op> _ops;
};

class ShapeView : public View {
public:
    [[nodiscard]] static base::Ref<ShapeView> shapeWithFrame(Rect frame);

    [[nodiscard]] const BezierPath& path() const { return _path; }
    void setPath(BezierPath path);
    // Black fill and no stroke by default.
    [[nodiscard]] Color fillColor() const { return _fillColor; }
    void setFillColor(Color color);
    [[nodiscard]] Color strokeColor() const { return _strokeColor; }
    void setStrokeColor(Color color);
    [[nodiscard]] float lineWidth() const { return _lineWidth; }
    void setLineWidth(float width);

    void drawRect(cairo_t* cr, Rect rect) override;
    // The path's fill and stroke, wherever they lie.
    [[nodiscard]] Rect drawingExtent(const Rect& rect) const override;
    [[nodiscard]] bool hasContent() const override { return !_path.isEmpty() || View::hasContent(); }

private:
    [[nodiscard]] bool strokes() const { return _strokeColor.alpha > 0 && _lineWidth > 0; }

    BezierPath _path;
    Color _fillColor = Color::blackColor();
    Color _strokeColor = Color::clearColor();
    float _lineWidth = 1;
};

}  // namespace host
