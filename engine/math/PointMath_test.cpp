#include "engine/math/PointMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PointMath, ClampAcceptsBoundsInEitherOrder) {
    struct Case {
        float value, bound1, bound2, expected;
    };
    for (const Case c : {Case{5, 10, 0, 5}, Case{-1, 10, 0, 0}, Case{11, 0, 10, 10}, Case{10, 0, 10, 10},
                         Case{0, 0, 10, 0}, Case{3, 3, 3, 3}}) {
        EXPECT_EQ(clampBetween(c.value, c.bound1, c.bound2), c.expected)
            << c.value << " in " << c.bound1 << ".." << c.bound2;
    }
    EXPECT_EQ(clampPointBetween({-5, 50}, {10, 0}, {0, 20}), (CGPoint{0, 20}));
}

TEST(PointMath, LengthNormalizeInterpolateRotate) {
    EXPECT_FLOAT_EQ(lengthOfPoint({3, 4}), 5);
    const CGPoint n = normalizedPoint({3, 4});
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    EXPECT_FALSE(std::isfinite(normalizedPoint({0, 0}).x));

    EXPECT_EQ(interpolatePoints({0, 10}, {10, 20}, 0.25f), (CGPoint{2.5f, 12.5f}));

    const CGPoint r = rotatePointAboutPivot({2, 1}, {1, 1}, static_cast<float>(M_PI / 2));
    EXPECT_NEAR(r.x, 1, 1e-6f);
    EXPECT_NEAR(r.y, 2, 1e-6f);
}

TEST(PointMath, IntersectLines) {
    float s = -9, t = -9;
    ASSERT_TRUE(intersectLines({0, 0}, {2, 2}, {0, 2}, {2, 0}, &s, &t));
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Parallel and distinct.
    EXPECT_FALSE(intersectLines({0, 0}, {1, 0}, {0, 1}, {1, 1}, &s, &t));
    // Coincident.
    EXPECT_TRUE(intersectLines({0, 0}, {1, 0}, {2, 0}, {3, 0}, &s, &t));

    // Degenerate segments leave s and t alone.
    s = t = -9;
    EXPECT_FALSE(intersectLines({1, 1}, {1, 1}, {0, 0}, {1, 0}, &s, &t));
    EXPECT_FALSE(intersectLines({0, 0}, {1, 0}, {2, 2}, {2, 2}, &s, &t));
    EXPECT_EQ(s, -9);
    EXPECT_EQ(t, -9);
}

TEST(CGGeometry, AffineTransformsConcatInvertAndBoundRects) {
    const CGAffineTransform scale = CGAffineTransformMakeScale(2, 3);
    const CGAffineTransform move = CGAffineTransformMakeTranslation(10, 20);
    // Scale first, then move.
    const CGAffineTransform both = CGAffineTransformConcat(scale, move);
    EXPECT_EQ(CGPointApplyAffineTransform({1, 1}, both), (CGPoint{12, 23}));
    const CGAffineTransform inverse = CGAffineTransformInvert(both);
    const CGPoint back = CGPointApplyAffineTransform({12, 23}, inverse);
    EXPECT_FLOAT_EQ(back.x, 1);
    EXPECT_FLOAT_EQ(back.y, 1);
    // In t's own space: translate first, then t.
    EXPECT_EQ(CGPointApplyAffineTransform({0, 0}, CGAffineTransformTranslate(scale, 1, 1)), (CGPoint{2, 3}));

    const CGRect box = CGRectApplyAffineTransform(CGRectMake(0, 0, 10, 20), CGAffineTransformMakeRotation(M_PI / 2));
    EXPECT_NEAR(box.origin.x, -20, 1e-4f);
    EXPECT_NEAR(box.origin.y, 0, 1e-4f);
    EXPECT_NEAR(box.size.width, 20, 1e-4f);
    EXPECT_NEAR(box.size.height, 10, 1e-4f);

    const CGRect r = CGRectMake(0, 0, 10, 10);
    EXPECT_TRUE(CGRectContainsPoint(r, {0, 0}));
    EXPECT_FALSE(CGRectContainsPoint(r, {10, 5}));
    EXPECT_FALSE(CGRectContainsPoint(r, {5, 10}));
}

}  // namespace
