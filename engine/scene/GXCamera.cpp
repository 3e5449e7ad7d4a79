/*
 * Keeps an eye, a centre and an up vector and turns them into a look-at matrix only when one is
 * needed. The setters store values and raise the dirty flag; locate rebuilds the cached matrix if
 * the flag is up, then multiplies it onto the current matrix. restore pairs the default pose with
 * an identity matrix, so an untouched camera changes nothing.
 */
#include "engine/scene/GXCamera.h"

#include <cfloat>
#include <cstdio>

#include "engine/math/MatrixStack.h"

base::Ref<GXCamera> GXCamera::camera() { return base::make<GXCamera>(); }

// Not zero, so that eye and centre stay apart and a rebuild from the default pose still has a
// viewing direction.
float GXCamera::getZEye() { return FLT_EPSILON; }

void GXCamera::restore() {
    _eyeX = _eyeY = 0;
    _eyeZ = getZEye();
    _centerX = _centerY = _centerZ = 0;
    _upX = 0;
    _upY = 1;
    _upZ = 0;
    mat4Identity(&_lookupMatrix);
    _dirty = false;
}

void GXCamera::setEye(float x, float y, float z) {
    _eyeX = x;
    _eyeY = y;
    _eyeZ = z;
    _dirty = true;
}

void GXCamera::setCenter(float x, float y, float z) {
    _centerX = x;
    _centerY = y;
    _centerZ = z;
    _dirty = true;
}

void GXCamera::setUp(float x, float y, float z) {
    _upX = x;
    _upY = y;
    _upZ = z;
    _dirty = true;
}

void GXCamera::eye(float* x, float* y, float* z) const {
    *x = _eyeX;
    *y = _eyeY;
    *z = _eyeZ;
}

void GXCamera::center(float* x, float* y, float* z) const {
    *x = _centerX;
    *y = _centerY;
    *z = _centerZ;
}

void GXCamera::up(float* x, float* y, float* z) const {
    *x = _upX;
    *y = _upY;
    *z = _upZ;
}

void GXCamera::locate() {
    if (_dirty) {
        mxVec3 eye, center, up;
        vec3Fill(&eye, _eyeX, _eyeY, _eyeZ);
        vec3Fill(&center, _centerX, _centerY, _centerZ);
        vec3Fill(&up, _upX, _upY, _upZ);
        mat4LookAt(&_lookupMatrix, &eye, &center, &up);
        _dirty = false;
    }
    // Done on each call, clean or not: the flag guards only the rebuild.
    matrixMultiply(&_lookupMatrix);
}

std::string GXCamera::description() const {
    char buf[160];
    // snprintf cuts the text at 159 characters, so a long class name shortens the result instead
    // of overrunning the buffer.
    std::snprintf(buf, sizeof buf, "<%s = %p | center = (%.2f,%.2f,%.2f)>", className().c_str(),
                  static_cast<const void*>(this), _centerX, _centerY, _centerZ);
    return buf;
}
