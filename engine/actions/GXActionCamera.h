// Actions that move the camera of their target node: the base records the camera's eye, centre
// and up at start; the orbit moves the eye over a sphere around the recorded centre.
// Main thread only; owned like every action, the node is borrowed.
#pragma once

#include "engine/actions/GXActionInterval.h"

class GXActionCamera : public GXActionInterval {
public:
    // Records the node's camera (made on first request); other targets leave the fields at 0.
    void startWithTarget(base::Object* target) override;
    // Runs this action backwards in time.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    float _centerXOrig = 0, _centerYOrig = 0, _centerZOrig = 0;
    float _eyeXOrig = 0, _eyeYOrig = 0, _eyeZOrig = 0;
    float _upXOrig = 0, _upYOrig = 0, _upZOrig = 0;
};

class GXOrbitCamera : public GXActionCamera {
public:
    // Angles in degrees: angleZ from the z axis (the zenith), angleX around it (the azimuth).
    static base::Ref<GXOrbitCamera> actionWithDuration(float duration, float radius, float deltaRadius, float angleZ,
                                                       float deltaAngleZ, float angleX, float deltaAngleX);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, float radius, float deltaRadius, float angleZ, float deltaAngleZ,
                                  float angleX, float deltaAngleX);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // The target camera's eye relative to its centre: radius (in units of the eye distance),
    // zenith and azimuth in radians.
    void sphericalRadius(float* radius, float* zenith, float* azimuth) const;

protected:
    float _radius = 0, _deltaRadius = 0;
    float _angleZ = 0, _deltaAngleZ = 0;
    float _angleX = 0, _deltaAngleX = 0;
    float _radZ = 0, _radDeltaZ = 0;
    float _radX = 0, _radDeltaX = 0;
};
