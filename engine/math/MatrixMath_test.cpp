#include "engine/math/MatrixMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

mxMat4 fromRows(std::initializer_list<float> rowMajor) {
    mxMat4 m;
    int i = 0;
    for (float v : rowMajor) {
        m.mat[(i / 4) + 4 * (i % 4)] = v;
        ++i;
    }
    return m;
}

void expectNear(const mxMat4& a, const mxMat4& b, float eps = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.mat[i], b.mat[i], eps) << "element " << i;
}

mxMat4 identity() {
    mxMat4 m;
    return *mat4Identity(&m);
}

TEST(MatrixMath, MultiplyIsColumnMajorAndAllowsAliasing) {
    const mxMat4 a = fromRows({1, 2, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1});
    const mxMat4 b = fromRows({2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1});
    const mxMat4 expected = fromRows({2, 6, 0, 10, 0, 3, 0, 8, 0, 0, 4, 10, 0, 0, 0, 1});

    mxMat4 out;
    expectNear(*mat4Multiply(&out, &a, &b), expected);
    mxMat4 left = a;
    expectNear(*mat4Multiply(&left, &left, &b), expected);
    mxMat4 right = b;
    expectNear(*mat4Multiply(&right, &a, &right), expected);
    mxMat4 both = a;
    expectNear(*mat4Multiply(&both, &both, &both), *mat4Multiply(&out, &a, &a));
}

TEST(MatrixMath, TranslationMovesAPoint) {
    mxMat4 t;
    mat4Translation(&t, 3, -4, 5);
    EXPECT_EQ(t.mat[12], 3);
    EXPECT_EQ(t.mat[13], -4);
    EXPECT_EQ(t.mat[14], 5);
    mxVec4 p, out;
    fillVector4(&p, 1, 1, 1, 1);
    transformVector4(&out, &p, &t);
    EXPECT_FLOAT_EQ(out.x, 4);
    EXPECT_FLOAT_EQ(out.y, -3);
    EXPECT_FLOAT_EQ(out.z, 6);
    EXPECT_FLOAT_EQ(out.w, 1);
}

TEST(MatrixMath, OrthographicProjectionAndItsInverse) {
    mxMat4 ortho;
    mat4OrthographicProjection(&ortho, 0, 480, 0, 320, -1024, 1024);
    EXPECT_FLOAT_EQ(ortho.mat[0], 2.0f / 480);
    EXPECT_FLOAT_EQ(ortho.mat[5], 2.0f / 320);
    EXPECT_FLOAT_EQ(ortho.mat[10], -2.0f / 2048);
    EXPECT_FLOAT_EQ(ortho.mat[12], -1);
    EXPECT_FLOAT_EQ(ortho.mat[13], -1);
    EXPECT_FLOAT_EQ(ortho.mat[14], 0);
    EXPECT_FLOAT_EQ(ortho.mat[15], 1);

    mxMat4 inverse;
    ASSERT_EQ(mat4Inverse(&inverse, &ortho), &inverse);
    const mxMat4 expected = fromRows({240, 0, 0, 240, 0, 160, 0, 160, 0, 0, -1024, 0, 0, 0, 0, 1});
    expectNear(inverse, expected, 1e-3f);
    mxMat4 product;
    expectNear(*mat4Multiply(&product, &ortho, &inverse), identity());
}

TEST(MatrixMath, InverseOfGeneralMatrixAndInPlace) {
    // Needs row and column swaps: the largest entries sit off the diagonal.
    mxMat4 m = fromRows({0, 0, 2, 1, 3, 0, 0, 0, 0, 5, 0, 2, 0, 1, 0, 4});
    mxMat4 inverse;
    ASSERT_NE(mat4Inverse(&inverse, &m), nullptr);
    mxMat4 product;
    expectNear(*mat4Multiply(&product, &m, &inverse), identity());
    expectNear(*mat4Multiply(&product, &inverse, &m), identity());

    mxMat4 same = m;
    ASSERT_NE(mat4Inverse(&same, &same), nullptr);
    expectNear(same, inverse);
}

TEST(MatrixMath, InverseOfSingularMatrixLeavesOutputUntouched) {
    const mxMat4 singular[] = {
        mxMat4{},
        fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}),
    };
    for (const mxMat4& m : singular) {
        mxMat4 out = fromRows({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        const mxMat4 before = out;
        EXPECT_EQ(mat4Inverse(&out, &m), nullptr);
        expectNear(out, before, 0);
    }
}

TEST(MatrixMath, PerspectiveRefusesDegenerateInput) {
    struct Case {
        float fov, aspect, zNear, zFar;
    };
    for (const Case c : {Case{60, 1.5f, 10, 10}, Case{0, 1.5f, 0.1f, 100}, Case{60, 0, 0.1f, 100}}) {
        mxMat4 out = identity();
        EXPECT_EQ(mat4Perspective(&out, c.fov, c.aspect, c.zNear, c.zFar), nullptr);
        expectNear(out, identity(), 0);
    }

    mxMat4 p;
    ASSERT_EQ(mat4Perspective(&p, 60, 1.5f, 0.5f, 1500), &p);
    const float r = 30 * 0.017453f;
    const float cot = std::cos(r) / std::sin(r);
    EXPECT_FLOAT_EQ(p.mat[0], cot / 1.5f);
    EXPECT_FLOAT_EQ(p.mat[5], cot);
    EXPECT_FLOAT_EQ(p.mat[10], -1500.5f / 1499.5f);
    EXPECT_FLOAT_EQ(p.mat[11], -1);
    EXPECT_FLOAT_EQ(p.mat[14], -2 * 0.5f * 1500 / 1499.5f);
    EXPECT_FLOAT_EQ(p.mat[15], 0);
}

TEST(MatrixMath, LookAtMapsEyeToOriginAndCentreDownNegativeZ) {
    mxVec3 eye{240, 160, 400}, centre{240, 160, 0}, up{0, 1, 0};
    mxMat4 view;
    mat4LookAt(&view, &eye, &centre, &up);
    mxVec3 out;
    vec3TransformCoord(&out, &eye, &view);
    EXPECT_NEAR(out.x, 0, 1e-4f);
    EXPECT_NEAR(out.y, 0, 1e-4f);
    EXPECT_NEAR(out.z, 0, 1e-4f);
    vec3TransformCoord(&out, &centre, &view);
    EXPECT_NEAR(out.z, -400, 1e-3f);
    mxVec3 right{250, 160, 0};
    vec3TransformCoord(&out, &right, &view);
    EXPECT_NEAR(out.x, 10, 1e-4f);
}

TEST(MatrixMath, VectorRoutines) {
    mxVec3 a{1, 2, 3}, b{4, 5, 6}, out;
    vec3Cross(&out, &a, &b);
    EXPECT_FLOAT_EQ(out.x, -3);
    EXPECT_FLOAT_EQ(out.y, 6);
    EXPECT_FLOAT_EQ(out.z, -3);
    vec3Subtract(&out, &b, &a);
    EXPECT_FLOAT_EQ(out.x, 3);
    mxVec3 v{3, 0, 4};
    EXPECT_FLOAT_EQ(vec3Length(&v), 5);
    vec3Normalize(&v, &v);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);

    mxVec3 zero{0, 0, 0};
    vec3Normalize(&out, &zero);
    EXPECT_FALSE(std::isfinite(out.x));

    // Homogeneous divide by w.
    mxMat4 m = identity();
    m.mat[15] = 2;
    mxVec3 p{2, 4, 6};
    vec3TransformCoord(&out, &p, &m);
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.z, 3);
}

TEST(MatrixMath, ScalarsAndAffineConversion) {
    EXPECT_EQ(degreesToRadians(180), 180 * 0.017453f);
    EXPECT_NE(degreesToRadians(180), static_cast<float>(M_PI));
    EXPECT_EQ(squareOf(-3), 9);
    EXPECT_EQ(maxOfFloats(1, 2), 2);
    EXPECT_EQ(maxOfFloats(2, 1), 2);

    const CGAffineTransform t{1, 2, 3, 4, 5, 6};
    mxMat4 m;
    affineToMat4(&t, &m);
    const mxMat4 expected = fromRows({1, 3, 0, 5, 2, 4, 0, 6, 0, 0, 1, 0, 0, 0, 0, 1});
    expectNear(m, expected, 0);
}

}  // namespace
