// An optional view transform of one node: eye, centre and up, turned into a
// look-at matrix multiplied onto the model-view matrix. Main thread only. Owned by its node.
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "engine/math/MatrixMath.h"

class GXCamera : public base::Object {
public:
    static base::Ref<GXCamera> camera();
    GXCamera() { restore(); }

    // The default eye distance: the float epsilon, not 0.
    static float getZEye();
    // Eye (0, 0, getZEye), centre (0, 0, 0), up (0, 1, 0), identity matrix, clean.
    void restore();

    // Each setter marks the matrix for rebuilding, even with unchanged values.
    void setEye(float x, float y, float z);
    void setCenter(float x, float y, float z);
    void setUp(float x, float y, float z);
    void eye(float* x, float* y, float* z) const;
    void center(float* x, float* y, float* z) const;
    void up(float* x, float* y, float* z) const;
    [[nodiscard]] bool dirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    // Rebuilds the look-at matrix when dirty and multiplies it onto the current matrix.
    void locate();
    std::string description() const override;

private:
    float _eyeX = 0, _eyeY = 0, _eyeZ = 0;
    float _centerX = 0, _centerY = 0, _centerZ = 0;
    float _upX = 0, _upY = 1, _upZ = 0;
    bool _dirty = false;
    mxMat4 _lookupMatrix{};
};
