/*
 * Checks the camera by its effect on the model-view matrix. A helper loads a known start matrix,
 * lets locate multiply onto it and returns the product. The tests compare that with the start
 * matrix for a restored camera, and with a look-at matrix built directly for a moved one.
 */
#include "engine/scene/GXCamera.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "engine/math/MatrixStack.h"

namespace {

// The push and pop keep the caller's model-view matrix intact, so the product has to be read
// before the pop.
mxMat4 locateOnto(GXCamera* camera, const mxMat4& start) {
    matrixMode(MX_MODELVIEW);
    matrixPush();
    matrixLoadIdentity();
    matrixMultiply(&start);
    camera->locate();
    mxMat4 out;
    matrixGet(MX_MODELVIEW, &out);
    matrixPop();
    return out;
}

}  // namespace

TEST(GXCamera, RestoredCameraLeavesModelViewUnchanged) {
    auto camera = GXCamera::camera();
    float x, y, z;
    camera->eye(&x, &y, &z);
    EXPECT_EQ(z, FLT_EPSILON);
    EXPECT_FALSE(camera->dirty());
    mxMat4 start;
    mat4Translation(&start, 1, 2, 3);
    const mxMat4 out = locateOnto(camera.get(), start);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out.mat[i], start.mat[i]) << i;
}

TEST(GXCamera, SettersMarkDirtyAndLocateBuildsLookAt) {
    auto camera = GXCamera::camera();
    float x, y, z;
    camera->eye(&x, &y, &z);
    camera->setEye(x, y, z);  // the same values still count as a change
    EXPECT_TRUE(camera->dirty());

    camera->setEye(0, 0, 10);
    camera->setCenter(0, 0, 0);
    camera->setUp(0, 1, 0);
    mxMat4 identity;
    mat4Identity(&identity);
    const mxMat4 out = locateOnto(camera.get(), identity);
    EXPECT_FALSE(camera->dirty());
    mxVec3 eye{0, 0, 10}, center{0, 0, 0}, up{0, 1, 0};
    mxMat4 want;
    mat4LookAt(&want, &eye, &center, &up);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out.mat[i], want.mat[i]) << i;
    // Element 14 is the z translation of a column-major matrix: an eye at z = 10 facing the origin
    // moves the world 10 away.
    EXPECT_FLOAT_EQ(out.mat[14], -10);

    camera->restore();
    EXPECT_FALSE(camera->dirty());
    camera->center(&x, &y, &z);
    EXPECT_EQ(x + y + z, 0);
    EXPECT_NE(camera->description().find("| center = (0.00,0.00,0.00)>"), std::string::npos);
}
