/*
 * Evaluates a cubic curve for each update and moves the node by the resulting offset from its
 * start. GXBezierBy works on relative points in _config; GXBezierTo keeps its absolute points in
 * _toConfig and derives _config from them at each start, then reuses the same update.
 */
#include "engine/actions/GXBezierBy.h"

#include <cmath>

#include "engine/actions/detail/StackedMove.h"

namespace {

// Weighs the four values by the Bernstein polynomials, one axis at a time. At t = 0.5 the weights
// are 0.125, 0.375, 0.375 and 0.125, so 0, 10, 20, 30 give 15. At 0 and 1 the result is exactly a
// and d.
float bezierAt(float a, float b, float c, float d, float t) {
    return powf(1 - t, 3.0f) * a + 3 * t * powf(1 - t, 2.0f) * b + 3 * powf(t, 2.0f) * (1 - t) * c +
           powf(t, 3.0f) * d;
}

}  // namespace

base::Ref<GXBezierBy> GXBezierBy::actionWithDuration(float duration, const gxBezierConfig& config) {
    auto a = base::make<GXBezierBy>();
    return a->initWithDuration(duration, config) ? a : nullptr;
}

bool GXBezierBy::initWithDuration(float duration, const gxBezierConfig& config) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _config = config;
    return true;
}

base::Ref<GXAction> GXBezierBy::copy() const { return actionWithDuration(_duration, _config); }

void GXBezierBy::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    // A target that is no node leaves both positions untouched, and update then does nothing.
    if (auto* node = _node.reset(target)) _previousPosition = _startPosition = node->position();
}

void GXBezierBy::update(float time) {
    auto* node = _node(_target);
    if (!node) return;
    const float x = bezierAt(0, _config.controlPoint_1.x, _config.controlPoint_2.x, _config.endPosition.x, time);
    const float y = bezierAt(0, _config.controlPoint_1.y, _config.controlPoint_2.y, _config.endPosition.y, time);
    gx::detail::moveStacked(node, _startPosition, _previousPosition, {x, y});
}

// The old end becomes the origin, so it is subtracted from the control points, which also swap
// places. With end (100, 0) and controls (20, 50) and (80, 50), the result has end (-100, 0) and
// controls (-20, 50) and (-80, 50).
base::Ref<GXAction> GXBezierBy::reverse() const {
    gxBezierConfig r;
    r.endPosition = pointNeg(_config.endPosition);
    r.controlPoint_1 = pointSub(_config.controlPoint_2, _config.endPosition);
    r.controlPoint_2 = pointSub(_config.controlPoint_1, _config.endPosition);
    return actionWithDuration(_duration, r);
}

base::Ref<GXBezierTo> GXBezierTo::actionWithDuration(float duration, const gxBezierConfig& config) {
    auto a = base::make<GXBezierTo>();
    return a->initWithDuration(duration, config) ? a : nullptr;
}

bool GXBezierTo::initWithDuration(float duration, const gxBezierConfig& config) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _toConfig = config;
    return true;
}

base::Ref<GXAction> GXBezierTo::copy() const { return actionWithDuration(_duration, _toConfig); }

void GXBezierTo::startWithTarget(base::Object* target) {
    // Must come first, since it records the _startPosition subtracted below. From a start of (10,
    // 10), an end of (110, 60) becomes the offset (100, 50).
    GXBezierBy::startWithTarget(target);
    _config.endPosition = pointSub(_toConfig.endPosition, _startPosition);
    _config.controlPoint_1 = pointSub(_toConfig.controlPoint_1, _startPosition);
    _config.controlPoint_2 = pointSub(_toConfig.controlPoint_2, _startPosition);
}
