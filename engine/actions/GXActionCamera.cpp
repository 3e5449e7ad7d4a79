/*
 * Computes the camera's eye afresh from the normalised time on each update, so no error builds up
 * between frames. Starting records the centre and converts the start angles, and update depends on
 * both. Targets that are not nodes are ignored. Reversal wraps a copy of the action in
 * GXReverseTime instead of negating the deltas.
 */
#include "engine/actions/GXActionCamera.h"

#include <cfloat>
#include <cmath>

#include "engine/actions/GXReverseTime.h"
#include "engine/scene/GXCamera.h"
#include "engine/scene/GXNode.h"

namespace {
constexpr float kRadiansPerDegree = 0.017453292f;
}

void GXActionCamera::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    auto* node = dynamic_cast<GXNode*>(target);
    if (!node) return;
    const GXCamera* camera = node->camera();
    camera->center(&_centerXOrig, &_centerYOrig, &_centerZOrig);
    camera->eye(&_eyeXOrig, &_eyeYOrig, &_eyeZOrig);
    camera->up(&_upXOrig, &_upYOrig, &_upZOrig);
}

base::Ref<GXAction> GXActionCamera::reverse() const {
    // The reverse holds a copy: an action is never shared between two runners.
    auto forward = base::dynamic_ref_cast<GXFiniteTimeAction>(copy());
    return forward ? GXReverseTime::actionWithAction(forward.get()) : nullptr;
}

base::Ref<GXOrbitCamera> GXOrbitCamera::actionWithDuration(float duration, float radius, float deltaRadius,
                                                           float angleZ, float deltaAngleZ, float angleX,
                                                           float deltaAngleX) {
    auto a = base::make<GXOrbitCamera>();
    return a->initWithDuration(duration, radius, deltaRadius, angleZ, deltaAngleZ, angleX, deltaAngleX) ? a : nullptr;
}

bool GXOrbitCamera::initWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                     float deltaAngleZ, float angleX, float deltaAngleX) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _radius = radius;
    _deltaRadius = deltaRadius;
    _angleZ = angleZ;
    _deltaAngleZ = deltaAngleZ;
    _angleX = angleX;
    _deltaAngleX = deltaAngleX;
    // The angle deltas are converted once here; the start angles are converted in startWithTarget.
    _radDeltaZ = deltaAngleZ * kRadiansPerDegree;
    _radDeltaX = deltaAngleX * kRadiansPerDegree;
    return true;
}

base::Ref<GXAction> GXOrbitCamera::copy() const {
    return actionWithDuration(_duration, _radius, _deltaRadius, _angleZ, _deltaAngleZ, _angleX, _deltaAngleX);
}

void GXOrbitCamera::startWithTarget(base::Object* target) {
    GXActionCamera::startWithTarget(target);
    _radZ = _angleZ * kRadiansPerDegree;
    _radX = _angleX * kRadiansPerDegree;
}

void GXOrbitCamera::update(float time) {
    auto* node = dynamic_cast<GXNode*>(_target);
    if (!node) return;
    // The radius is a multiple of getZEye(). With radius 1 and angleZ going from 0 to 90 at
    // azimuth 0, the eye moves from r along z at time 0 to r along x at time 1, both measured from
    // the recorded centre.
    const float r = (_radius + _deltaRadius * time) * GXCamera::getZEye();
    const float za = _radZ + _radDeltaZ * time;
    const float xa = _radX + _radDeltaX * time;
    node->camera()->setEye(std::sin(za) * std::cos(xa) * r + _centerXOrig,
                           std::sin(za) * std::sin(xa) * r + _centerYOrig, std::cos(za) * r + _centerZOrig);
}

void GXOrbitCamera::sphericalRadius(float* radius, float* zenith, float* azimuth) const {
    auto* node = dynamic_cast<GXNode*>(_target);
    // Nothing is written without a node as target, which includes the time after stop, so callers
    // should set the outputs beforehand.
    if (!node) return;
    float ex = 0, ey = 0, ez = 0, cx = 0, cy = 0, cz = 0;
    node->camera()->eye(&ex, &ey, &ez);
    node->camera()->center(&cx, &cy, &cz);
    const float x = ex - cx, y = ey - cy, z = ez - cz;
    float r = std::sqrt(x * x + y * y + z * z);
    float s = std::sqrt(x * x + y * y);
    // An eye straight along z has s = 0, and y / s would be 0 / 0. The epsilon makes the azimuth
    // 0; likewise r = 0 gives a zenith of pi/2.
    if (s == 0) s = FLT_EPSILON;
    if (r == 0) r = FLT_EPSILON;
    if (zenith) *zenith = std::acos(z / r);
    // asin covers only -pi/2 to pi/2, so a negative x is mirrored: x = -1, y = 0 gives pi, and x =
    // -1, y = -1 gives 5pi/4. Both angles are in radians and need converting before they go to
    // actionWithDuration, which takes degrees.
    if (azimuth) *azimuth = x < 0 ? float(M_PI) - std::asin(y / s) : std::asin(y / s);
    if (radius) *radius = r / GXCamera::getZEye();
}
