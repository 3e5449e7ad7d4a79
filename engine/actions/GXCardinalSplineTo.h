// Actions that move a node along a cardinal spline through control points: through absolute
// positions (To) or offsets from where the node was at start (By). Catmull-Rom is the cardinal
// spline of tension 0.5. Main thread only; owned like every action, the node is borrowed.
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Ref.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/math/CGGeometry.h"

// A list of control points. Copies are deep; actions and their copies share one list.
class GXPointArray : public base::Object {
public:
    static base::Ref<GXPointArray> arrayWithCapacity(uint32_t capacity);
    static base::Ref<GXPointArray> arrayWithPoints(std::vector<CGPoint> points);

    void addControlPoint(CGPoint point) { _points.push_back(point); }
    // Out-of-range indexes change nothing (an insert may append at count).
    void insertControlPoint(CGPoint point, uint32_t index);
    void replaceControlPoint(CGPoint point, uint32_t index);
    void removeControlPointAtIndex(uint32_t index);
    [[nodiscard]] uint32_t count() const { return static_cast<uint32_t>(_points.size()); }
    // The index is clamped to the list: below 0 gives the first point, beyond the end the last;
    // (0, 0) when the list is empty.
    [[nodiscard]] CGPoint getControlPointAtIndex(int64_t index) const;
    [[nodiscard]] const std::vector<CGPoint>& controlPoints() const { return _points; }
    void setControlPoints(std::vector<CGPoint> points) { _points = std::move(points); }

    // A new list of the points in reverse order.
    [[nodiscard]] base::Ref<GXPointArray> reverse() const;
    void reverseInline();
    [[nodiscard]] base::Ref<GXPointArray> copy() const { return arrayWithPoints(_points); }

private:
    std::vector<CGPoint> _points;
};

// The spline point between p1 and p2 at local time t (0..1), p0 and p3 giving the tangents.
CGPoint gxCardinalSplineAt(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, float tension, float t);

class GXCardinalSplineTo : public GXActionInterval {
public:
    static base::Ref<GXCardinalSplineTo> actionWithDuration(float duration, GXPointArray* points, float tension);
    using GXActionInterval::initWithDuration;
    // False without points.
    virtual bool initWithDuration(float duration, GXPointArray* points, float tension);
    // Shares the point list.
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // Moves made by others since the last update stay in effect.
    void update(float time) override;
    virtual void updatePosition(CGPoint position);
    // The same spline run through the points in reverse order.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] GXPointArray* points() const { return _points.get(); }
    void setPoints(GXPointArray* points) { _points = points; }
    [[nodiscard]] float tension() const { return _tension; }

protected:
    base::Ref<GXPointArray> _points;
    float _deltaT = 0;
    float _tension = 0;
    CGPoint _previousPosition{};
    CGPoint _accumulatedDiff{};
};

class GXCardinalSplineBy : public GXCardinalSplineTo {
public:
    static base::Ref<GXCardinalSplineBy> actionWithDuration(float duration, GXPointArray* points, float tension);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void updatePosition(CGPoint position) override;
    // Offsets that run back over the same positions when started where this one ended.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    CGPoint _startPosition{};
};

class GXCatmullRomTo : public GXCardinalSplineTo {
public:
    static base::Ref<GXCatmullRomTo> actionWithDuration(float duration, GXPointArray* points);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXCatmullRomBy : public GXCardinalSplineBy {
public:
    static base::Ref<GXCatmullRomBy> actionWithDuration(float duration, GXPointArray* points);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
