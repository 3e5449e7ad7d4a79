/*
 * Holds the control point list, the spline formula and the actions that move a node along it. On
 * each update the action turns the overall time into a segment and a local time, takes the four
 * points around that segment, blends them and hands the result to the virtual updatePosition().
 * The To actions set that result as the position, while the By actions add it to the position
 * recorded at start. startWithTarget() has to run before update(), because it sets the segment
 * length and the recorded positions. The Catmull-Rom classes only fix the tension and keep their
 * own type in copies and reverses.
 */
#include "engine/actions/GXCardinalSplineTo.h"

#include <algorithm>

#include "engine/scene/GXNode.h"

base::Ref<GXPointArray> GXPointArray::arrayWithCapacity(uint32_t capacity) {
    // Only reserves room: the count is still 0, and an action refuses the list until a point is
    // added.
    auto array = base::make<GXPointArray>();
    array->_points.reserve(capacity);
    return array;
}

base::Ref<GXPointArray> GXPointArray::arrayWithPoints(std::vector<CGPoint> points) {
    auto array = base::make<GXPointArray>();
    array->_points = std::move(points);
    return array;
}

void GXPointArray::insertControlPoint(CGPoint point, uint32_t index) {
    // An index equal to the count is let through and appends; the other edits need an existing
    // point and so test with a strict less-than.
    if (index > _points.size()) return;
    _points.insert(_points.begin() + index, point);
}

void GXPointArray::replaceControlPoint(CGPoint point, uint32_t index) {
    if (index < _points.size()) _points[index] = point;
}

void GXPointArray::removeControlPointAtIndex(uint32_t index) {
    if (index < _points.size()) _points.erase(_points.begin() + index);
}

CGPoint GXPointArray::getControlPointAtIndex(int64_t index) const {
    // Has to come first: with no points the upper bound below would be -1, under the lower bound,
    // which std::clamp does not allow.
    if (_points.empty()) return CGPointZero;
    return _points[static_cast<size_t>(std::clamp<int64_t>(index, 0, int64_t(_points.size()) - 1))];
}

base::Ref<GXPointArray> GXPointArray::reverse() const {
    return arrayWithPoints(std::vector<CGPoint>(_points.rbegin(), _points.rend()));
}

void GXPointArray::reverseInline() { std::reverse(_points.begin(), _points.end()); }

// The four weights add up to 1. At t = 0 only p1 counts and at t = 1 only p2, so neighbouring
// segments meet at the control points. Tension 1 makes s zero and drops p0 and p3. With tension
// 0.5 and t = 0.5, s is 0.25 and the weights are -0.03125, 0.53125, 0.53125 and -0.03125.
CGPoint gxCardinalSplineAt(CGPoint p0, CGPoint p1, CGPoint p2, CGPoint p3, float tension, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float s = (1 - tension) / 2;
    const float b1 = s * ((-t3 + (2 * t2)) - t);
    const float b2 = s * (-t3 + t2) + (2 * t3 - 3 * t2 + 1);
    const float b3 = s * (t3 - 2 * t2 + t) + (-2 * t3 + 3 * t2);
    const float b4 = s * (t3 - t2);
    return CGPoint{p0.x * b1 + p1.x * b2 + p2.x * b3 + p3.x * b4, p0.y * b1 + p1.y * b2 + p2.y * b3 + p3.y * b4};
}

base::Ref<GXCardinalSplineTo> GXCardinalSplineTo::actionWithDuration(float duration, GXPointArray* points,
                                                                     float tension) {
    auto a = base::make<GXCardinalSplineTo>();
    return a->initWithDuration(duration, points, tension) ? a : nullptr;
}

bool GXCardinalSplineTo::initWithDuration(float duration, GXPointArray* points, float tension) {
    // The null test must stay first, as count() is called on the pointer. Empty lists are refused
    // only here; the shared list can still be emptied later.
    if (!points || points->count() == 0 || !GXActionInterval::initWithDuration(duration)) return false;
    _points = points;
    _tension = tension;
    return true;
}

base::Ref<GXAction> GXCardinalSplineTo::copy() const { return actionWithDuration(_duration, _points.get(), _tension); }

void GXCardinalSplineTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    // One point is a path that stays there: the whole time is its one segment.
    _deltaT = _points->count() > 1 ? 1.0f / float(_points->count() - 1) : 1.0f;
    auto* node = dynamic_cast<GXNode*>(target);
    _previousPosition = node ? node->position() : CGPointZero;
    _accumulatedDiff = CGPointZero;
}

void GXCardinalSplineTo::update(float time) {
    auto* node = dynamic_cast<GXNode*>(_target);
    if (!node) return;
    int64_t p = 0;
    float lt = 0;
    // The end is set directly, so rounding in the division cannot leave the node short of it. With
    // five points p is 4, and p + 1 clamps back to the last point, which has the full weight at lt
    // = 1.
    if (time == 1) {
        p = int64_t(_points->count()) - 1;
        lt = 1;
    } else {
        // With five points _deltaT is 0.25, so time 0.6 gives 2.4, cut to segment 2, and lt = (0.6
        // - 0.5) / 0.25 = 0.4.
        p = static_cast<int64_t>(time / _deltaT);
        lt = (time - _deltaT * float(p)) / _deltaT;
    }
    // Relies on index clamping at both ends: in the first segment p - 1 is -1 and repeats the
    // first point, and in the last one p + 2 repeats the last.
    CGPoint position = gxCardinalSplineAt(_points->getControlPointAtIndex(p - 1), _points->getControlPointAtIndex(p),
                                          _points->getControlPointAtIndex(p + 1),
                                          _points->getControlPointAtIndex(p + 2), _tension, lt);
    const CGPoint diff{node->position().x - _previousPosition.x, node->position().y - _previousPosition.y};
    if (diff.x != 0 || diff.y != 0) {
        _accumulatedDiff.x += diff.x;
        _accumulatedDiff.y += diff.y;
        position.x += _accumulatedDiff.x;
        position.y += _accumulatedDiff.y;
    }
    updatePosition(position);
}

void GXCardinalSplineTo::updatePosition(CGPoint position) {
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setPosition(position);
    _previousPosition = position;
}

// Gives null when the shared list has been emptied, since the factory refuses a list without
// points.
base::Ref<GXAction> GXCardinalSplineTo::reverse() const {
    return actionWithDuration(_duration, _points->reverse().get(), _tension);
}

base::Ref<GXCardinalSplineBy> GXCardinalSplineBy::actionWithDuration(float duration, GXPointArray* points,
                                                                     float tension) {
    auto a = base::make<GXCardinalSplineBy>();
    return a->initWithDuration(duration, points, tension) ? a : nullptr;
}

base::Ref<GXAction> GXCardinalSplineBy::copy() const { return actionWithDuration(_duration, _points.get(), _tension); }

void GXCardinalSplineBy::startWithTarget(base::Object* target) {
    GXCardinalSplineTo::startWithTarget(target);
    // Must follow the base call, which has just stored the node's position in _previousPosition.
    _startPosition = _previousPosition;
}

void GXCardinalSplineBy::updatePosition(CGPoint position) {
    const CGPoint moved{_startPosition.x + position.x, _startPosition.y + position.y};
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setPosition(moved);
    // Stores the absolute position and not the offset, because update() compares this field with
    // the node's own position.
    _previousPosition = moved;
}

namespace {

// Offsets of a relative path run backwards: the differences between points reversed and
// summed up again from the negated end point. A list emptied since the action was made gives none.
base::Ref<GXPointArray> reversedOffsets(const GXPointArray& points) {
    std::vector<CGPoint> steps = points.controlPoints();
    // Besides giving an empty result, this guards the code below: size() - 1 would wrap around and
    // back() would have no element.
    if (steps.empty()) return GXPointArray::arrayWithPoints({});
    // Goes from the end down so that each difference still reads an unchanged predecessor. The
    // first entry stays as it was: (0,0), (100,0), (100,100) becomes (0,0), (100,0), (0,100).
    for (size_t i = steps.size() - 1; i >= 1; --i) {
        steps[i] = CGPoint{steps[i].x - steps[i - 1].x, steps[i].y - steps[i - 1].y};
    }
    std::reverse(steps.begin(), steps.end());
    // After the reversal the last entry is the original first point; negated, it moves to the
    // front as the starting offset.
    CGPoint p{-steps.back().x, -steps.back().y};
    steps.pop_back();
    steps.insert(steps.begin(), p);
    // Subtracts each step from the running sum. The example now holds (0,0), (0,100), (100,0) and
    // ends as (0,0), (0,-100), (-100,-100).
    for (size_t i = 1; i < steps.size(); ++i) {
        p = CGPoint{p.x - steps[i].x, p.y - steps[i].y};
        steps[i] = p;
    }
    return GXPointArray::arrayWithPoints(std::move(steps));
}

}  // namespace

base::Ref<GXAction> GXCardinalSplineBy::reverse() const {
    return actionWithDuration(_duration, reversedOffsets(*_points).get(), _tension);
}

base::Ref<GXCatmullRomTo> GXCatmullRomTo::actionWithDuration(float duration, GXPointArray* points) {
    auto a = base::make<GXCatmullRomTo>();
    return a->initWithDuration(duration, points, 0.5f) ? a : nullptr;
}

base::Ref<GXAction> GXCatmullRomTo::copy() const { return actionWithDuration(_duration, _points.get()); }

base::Ref<GXAction> GXCatmullRomTo::reverse() const { return actionWithDuration(_duration, _points->reverse().get()); }

base::Ref<GXCatmullRomBy> GXCatmullRomBy::actionWithDuration(float duration, GXPointArray* points) {
    auto a = base::make<GXCatmullRomBy>();
    return a->initWithDuration(duration, points, 0.5f) ? a : nullptr;
}

base::Ref<GXAction> GXCatmullRomBy::copy() const { return actionWithDuration(_duration, _points.get()); }

// Overridden so that the result is again a GXCatmullRomBy; the inherited version would build a
// GXCardinalSplineBy.
base::Ref<GXAction> GXCatmullRomBy::reverse() const {
    return actionWithDuration(_duration, reversedOffsets(*_points).get());
}
